// Linux only: a whole buffer through write(2), which may take it in parts.
#pragma once

#include <cstddef>

namespace eq::cli {

enum class Written {
  All,
  Refused,  // the descriptor refused the bytes; errno says why
  GivenUp,  // held up after GiveUpBlockedWrites (blocked_write.h)
};

Written WriteAll(int fd, const void* data, std::size_t size);

}  // namespace eq::cli
