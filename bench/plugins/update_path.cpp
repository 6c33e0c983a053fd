// Costs on the shell's plugin paths: the permission check every plugin call makes, the opener's
// scope check, and an update's signature check ("ED" and "Ed") and installation for a release
// archive of a realistic size. Prints median and range over the runs.
//
//   bench_update_path [runs] [archive MiB]

#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "plugins/update_install.hpp"
#include "plugins/update_signature.hpp"
#include "plugins/url_scope.hpp"
#include "shell/permissions.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Samples are kept in milliseconds. The unit is just a label, so a caller that names another one
// must pass the matching scale, such as 1000 for "us". print sorts in place and needs at least one
// sample.
struct Figure {
  std::vector<double> samples;
  void print(const char* name, const char* unit = "ms", double scale = 1) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-34s median %9.3f %s (%.3f-%.3f)\n", name, samples[samples.size() / 2] * scale, unit,
                samples.front() * scale, samples.back() * scale);
  }
};

void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
  }
}

// sodium_base64_encoded_len counts the terminating NUL, so the string is cut back to its text
// afterwards: 3 bytes reserve 5 characters and end as 4.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A ustar archive of `files` files sharing `total` bytes of incompressible content, gzip-compressed.
std::string make_archive(std::size_t files, std::size_t total) {
  // A fixed seed gives the same content in each process, so figures from separate runs compare.
  std::mt19937_64 random(42);
  std::string tar;
  // Writes width - 1 octal digits from the right, padded with zeros, and a closing NUL. For width
  // 8 and 0644 it puts 4, 4 and 6 at indexes 6, 5 and 4, giving "0000644".
  auto octal = [](char* field, std::size_t width, std::uint64_t value) {
    for (std::size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
    field[width - 1] = '\0';
  };
  for (std::size_t i = 0; i < files; ++i) {
    // The division drops the remainder: 64 MiB over 200 files is 335,544 bytes each, 64 bytes
    // short of the total.
    std::size_t size = total / files;
    char header[512] = {};
    std::snprintf(header, 100, "lib/part-%04zu.bin", i);
    octal(header + 100, 8, 0644);
    octal(header + 108, 8, 0);
    octal(header + 116, 8, 0);
    octal(header + 124, 12, size);
    octal(header + 136, 12, 0);
    header[156] = '0';
    // The literal is in two pieces because "\000" would be read as a single octal escape. Together
    // they are the 6-byte magic and the 2-byte version.
    std::memcpy(header + 257, "ustar\0" "00", 8);
    // The checksum is defined over the header with its own field read as spaces, so this comes
    // after the other fields are set and before the sum.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    // Six digits and a NUL fill seven bytes; the eighth keeps its space, as the format has it. The
    // largest possible sum, 512 * 255, still fits in six octal digits.
    std::snprintf(header + 148, 8, "%06o", sum);
    tar.append(header, 512);
    std::string content(size, '\0');
    // Random words leave deflate nothing to shrink, so the compressed archive stays near its
    // unpacked size. A tail shorter than 8 bytes stays zero.
    for (std::size_t j = 0; j + 8 <= size; j += 8) {
      std::uint64_t word = random();
      std::memcpy(content.data() + j, &word, 8);
    }
    tar += content;
    // Pads the content to a whole 512-byte block: 335,544 bytes leave 184 in the last block and
    // get 328 more. The outer remainder turns a full 512 into 0 when the size already fits.
    tar.append((512 - size % 512) % 512, '\0');
  }
  // Two zero blocks mark the end of a tar archive.
  tar.append(1024, '\0');
  z_stream stream{};
  // Adding 16 to the window bits selects a gzip wrapper in place of the zlib one.
  deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Asked after deflateInit2, since the bound depends on the stream's settings. A buffer of this
  // size lets the single Z_FINISH call below complete.
  std::string out(deflateBound(&stream, tar.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(tar.data());
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  must(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The four-line signature file minisign writes, for `message` under the given key pair.
std::string sign(const std::string& message, bool prehashed, const unsigned char* key_id, const unsigned char* secret) {
  // Two bytes of algorithm tag, eight of key id and 64 of signature.
  unsigned char raw[74];
  std::memcpy(raw, prehashed ? "ED" : "Ed", 2);
  std::memcpy(raw + 2, key_id, 8);
  // "ED" signs a 64-byte BLAKE2b digest of the message, "Ed" the message itself, so the tag
  // written above has to agree with the branch taken here.
  if (prehashed) {
    unsigned char digest[64];
    crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
    crypto_sign_detached(raw + 10, nullptr, digest, 64, secret);
  } else {
    crypto_sign_detached(raw + 10, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret);
  }
  std::string trusted = "timestamp:0\tfile:release.tar.gz";
  // The second signature covers the first one's 64 bytes followed by the trusted comment, which
  // ties the comment to this signature. The text signed must be exactly what follows "trusted
  // comment: " in the file.
  std::string global_message(reinterpret_cast<char*>(raw + 10), 64);
  global_message += trusted;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret);
  return "untrusted comment: bench\n" + base64(raw, sizeof raw) + "\ntrusted comment: " + trusted + "\n" +
         base64(global, sizeof global) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 64;
  // sodium_init gives 1 when the library is already initialised, so only a negative result is a
  // failure. It has to precede the key and random calls below.
  must(sodium_init() >= 0, "sodium");

  // Permission check: the shipped table's shape (128 keys, three label globs), mixed calls.
  std::vector<shell::PermissionEntry> table;
  for (int i = 0; i < 128; ++i)
    table.push_back({"plugin:group" + std::to_string(i % 14) + "|command" + std::to_string(i), {{{"main", "note-*", "quick-add"}, std::nullopt}}});
  // The calls below pick their keys by position in this sorted order, not in the order of
  // insertion.
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  const std::vector<std::pair<std::string, std::string>> calls{
      {table[5].key, "main"}, {table[77].key, "note-0190a1b2-c3d4-7e5f-8a6b-000000000001"}, {table[127].key, "quick-add"},
      {"plugin:window|set_size", "main"}, {table[40].key, "stranger"}};
  Figure check;
  for (int run = 0; run < runs; ++run) {
    constexpr int kCalls = 200000;
    auto start = Clock::now();
    std::size_t allowed = 0;
    for (int i = 0; i < kCalls; ++i) {
      const auto& [key, label] = calls[i % calls.size()];
      allowed += shell::check_permission(table, key, label, true).allowed;
    }
    check.samples.push_back(ms_since(start) / kCalls);
    // Of the five calls, the first three match a key and a label glob; the fourth's key is not in
    // the table and the fifth's label fits no glob. That makes 120,000 of 200,000 allowed, and
    // checking it also puts the loop's result to use.
    must(allowed == kCalls / 5 * 3, "permission results");
  }

  const std::vector<std::string> scope{"https://api.orbalune.app/auth/oauth/*", "https://orbalune.app/*",
                                       "http://127.0.0.1:3010/auth/oauth/*"};
  Figure opener;
  for (int run = 0; run < runs; ++run) {
    constexpr int kUrls = 100000;
    auto start = Clock::now();
    std::size_t admitted = 0;
    for (int i = 0; i < kUrls; ++i)
      admitted += shell::url_in_scope(i % 2 ? "https://api.orbalune.app/auth/oauth/google/start?client=desktop"
                                            : "https://api.orbalune.app.evil.example/auth/oauth/x",
                                      scope);
    opener.samples.push_back(ms_since(start) / kUrls);
    // Odd turns use an address inside the scope, even ones a host that merely begins with the
    // permitted name, so exactly half must be admitted.
    must(admitted == kUrls / 2, "scope results");
  }

  // An update: keys, archive and signatures made here.
  unsigned char public_key[32], secret[64], key_id[8];
  crypto_sign_keypair(public_key, secret);
  randombytes_buf(key_id, sizeof key_id);
  // Tag, key id and public key: 2 + 8 + 32 bytes. The same key id goes into both signatures.
  unsigned char key_line[42];
  std::memcpy(key_line, "Ed", 2);
  std::memcpy(key_line + 2, key_id, 8);
  std::memcpy(key_line + 10, public_key, 32);
  std::string pub_file = "untrusted comment: bench key\n" + base64(key_line, sizeof key_line) + "\n";
  // The setting is base64 twice over: the key line is encoded inside the key file's text, and that
  // whole text is encoded again.
  auto key = shell::parse_minisign_key_setting(base64(reinterpret_cast<const unsigned char*>(pub_file.data()), pub_file.size()));
  must(key.ok(), key.ok() ? "" : key.error());

  std::string archive = make_archive(200, mib << 20);
  // A view into archive, which must stay alive and unchanged while the runs use it.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
  std::string prehashed = sign(archive, true, key_id, secret);
  std::string legacy = sign(archive, false, key_id, secret);

  fs::path dir = fs::temp_directory_path() / ("bench-update-path-" + std::to_string(getpid()));
  Figure verify_ed, verify_legacy, install;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    must(shell::verify_minisign(key.value(), prehashed, bytes).ok(), "ED verify");
    verify_ed.samples.push_back(ms_since(start));
    start = Clock::now();
    must(shell::verify_minisign(key.value(), legacy, bytes).ok(), "Ed verify");
    verify_legacy.samples.push_back(ms_since(start));
    // Removes the previous run's installation before the clock is restarted, so each run installs
    // the same version into a directory that does not exist yet.
    fs::remove_all(dir);
    start = Clock::now();
    auto installed = shell::install_release(shell::InstallLayout{dir}, "9.9.9", bytes);
    install.samples.push_back(ms_since(start));
    must(installed.ok(), installed.ok() ? "" : installed.error());
  }
  fs::remove_all(dir);

  std::printf("runs %d, archive %.1f MiB (%zu MiB unpacked in 200 files)\n", runs, archive.size() / 1048576.0, mib);
  check.print("permission check per call", "us", 1000);
  opener.print("opener scope per address", "us", 1000);
  verify_ed.print("verify \"ED\" (prehashed)");
  verify_legacy.print("verify \"Ed\" (whole file)");
  install.print("unpack + install + switch");
  return 0;
}
