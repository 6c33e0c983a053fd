#pragma once

#include <cstddef>
#include <string>

namespace shell {

/// `bytes` random bytes from the kernel as lower-case hex; the process ends if none can be read.
std::string random_hex(std::size_t bytes);

}  // namespace shell
