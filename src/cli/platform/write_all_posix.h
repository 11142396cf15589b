// Linux only: a whole buffer through write(2), which may take it in parts.
#pragma once

#include <cstddef>

#include "blocked_write.h"

namespace eq::cli {

Written WriteAll(int fd, const void* data, std::size_t size);

}  // namespace eq::cli
