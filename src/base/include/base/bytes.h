// A length-counted buffer of any byte values: response bodies, images.
#pragma once

#include <vector>

namespace eq {

using Bytes = std::vector<unsigned char>;

}  // namespace eq
