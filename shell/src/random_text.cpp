/*
 * Turns kernel random bytes into hex text, two digits per byte.
 */
#include "random_text.hpp"

#include <sys/random.h>

#include <vector>

#include "shell/app.hpp"

namespace shell {

std::string random_hex(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // One call may fill only part of the buffer, so the loop asks again for what is still missing.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got <= 0) fatal("unable to read random bytes for the command bridge");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (unsigned char byte : bytes) {
    // High half first: 0x3f gives "3f".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace shell
