/*
 * Installs a downloaded release from a gzip-compressed tar held in memory and makes it the current
 * one. install_release unpacks into a hidden staging folder through unpack_release, renames that
 * folder to its final name, and then swaps the `current` link. unpack_release inflates the whole
 * archive first, then walks its 512-byte blocks and writes files and folders, refusing links and
 * paths that lead outside. Data is synced before the step that makes it visible, so that order
 * must be kept. A failure before the link swap leaves `current` as it was, and the new files are
 * discarded.
 */
#include "plugins/update_install.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "shell/data_dir.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxUnpacked = std::size_t(1) << 30;

Result<std::string> gunzip(std::span<const std::uint8_t> input) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib accept only the gzip wrapper, so raw or zlib-wrapped
  // data fails in inflate.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return make_error("failed to start decompression");
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return make_error("the update archive is not a valid gzip file");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after every chunk of at most 64 KiB, so a small archive that expands enormously is
    // stopped just past the limit instead of filling memory.
    if (out.size() > kMaxUnpacked) {
      inflateEnd(&stream);
      return make_error("the update archive unpacks to more than 1 GiB");
    }
    // All input is used and inflate still left room in the buffer, so it is waiting for bytes that
    // do not exist. A full buffer proves nothing, as more output may be pending, so the loop goes
    // round again.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return make_error("the update archive is truncated");
    }
  }
  inflateEnd(&stream);
  return out;
}

// Reads a tar number field. Leading blanks and NULs are skipped, and the first one after a
// non-zero value ends it: "0000644" gives 6*64 + 4*8 + 4 = 420. A blank field gives 0, and any
// other character gives UINT64_MAX, which callers test for. The widest field used has 12 digits,
// or 36 bits, so the value cannot overflow.
std::uint64_t octal(std::string_view field) {
  std::uint64_t value = 0;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (value) break;
      continue;
    }
    if (c < '0' || c > '7') return UINT64_MAX;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A name that fills its field has no terminating NUL, so the length must be bounded by the field
// size.
std::string field(const char* data, std::size_t size) { return std::string(data, strnlen(data, size)); }

// The entry's path inside the release, or an error when it would leave it.
Result<fs::path> relative_entry(const std::string& name) {
  if (name.empty()) return make_error("the update archive has an entry without a name");
  if (name.front() == '/') return make_error("the update archive has an absolute path: " + name);
  fs::path path;
  std::size_t start = 0;
  // Empty and "." parts are dropped, so "./a//b/" becomes a/b and "./" becomes an empty path,
  // which the caller has to handle. Any ".." is refused, even in "a/../b", which would stay
  // inside.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") return make_error("the update archive has a path outside the install folder: " + name);
    if (!part.empty() && part != ".") path /= part;
    start = end + 1;
  }
  return path;
}

// "x" records: "<length> <key>=<value>\n"; only the path matters here.
std::string pax_path(std::string_view records) {
  std::string path;
  while (!records.empty()) {
    std::size_t space = records.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return path;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length <= space || length > records.size()) break;
    // The length counts the whole record, including its own digits, the space and the newline. For
    // "18 path=dir/f.txt\n" the space is at 2, so 18 - 2 - 2 = 14 characters from position 3 give
    // "path=dir/f.txt".
    std::string_view record = records.substr(space + 1, length - space - 2);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return path;
}

Result<void> write_file(const fs::path& path, std::string_view content, std::uint64_t mode) {
  // The release lives in the user's private data: the owner's bits only, executable as packed.
  mode_t permissions = (mode & 0111) ? 0700 : 0600;
  // O_EXCL makes an existing file an error, so an archive that names the same file twice fails
  // instead of overwriting the first copy.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd < 0) return make_error("failed to write " + path.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return make_error("failed to write " + path.string() + ": " + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  // Contents must reach the disk before install_release points `current` at them, so a failed sync
  // counts as a failed write.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return make_error("failed to write " + path.string());
  return {};
}

// Six bytes become twelve hex digits; a byte 0xa7 gives "a7".
std::string random_suffix() {
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (auto& b : bytes) b = static_cast<unsigned char>(std::rand());
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Flushes the directory's own entries, so that new names and renames in it survive a crash. Best
// effort: failures are not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// On failure, whatever was already written stays in `into`; removing it is the caller's job.
Result<void> unpack_release(std::span<const std::uint8_t> archive, const fs::path& into) {
  auto unpacked = gunzip(archive);
  if (!unpacked) return Error{unpacked.error()};
  const std::string& tar = unpacked.value();
  if (auto created = create_private_directories(into); !created)
    return make_error("failed to create " + into.string() + ": " + created.error());

  std::string long_name;
  std::size_t files = 0;
  for (std::size_t offset = 0;;) {
    if (offset + kBlock > tar.size()) return make_error("the update archive is truncated");
    const char* header = tar.data() + offset;
    if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) break;  // end of archive
    std::uint64_t size = octal(std::string_view(header + 124, 12));
    // Bounding the size by the archive length also keeps the rounding below from overflowing.
    if (size == UINT64_MAX || size > tar.size()) return make_error("the update archive has a malformed entry");
    std::size_t data_offset = offset + kBlock;
    // Data is padded to whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, so the next
    // header comes 1024 bytes further on.
    std::size_t padded = static_cast<std::size_t>((size + kBlock - 1) / kBlock * kBlock);
    if (data_offset + padded > tar.size()) return make_error("the update archive is truncated");
    std::string_view data(tar.data() + data_offset, static_cast<std::size_t>(size));
    offset = data_offset + padded;

    char type = header[156];
    if (type == 'g') continue;  // global attributes: nothing here depends on them
    if (type == 'x') {
      // An 'x' or 'L' entry carries the name for the entry that follows it, so the name is held
      // until that header is read.
      long_name = pax_path(data);
      continue;
    }
    if (type == 'L') {
      long_name = std::string(data.substr(0, strnlen(data.data(), data.size())));
      continue;
    }
    std::string name = field(header, 100);
    if (std::string_view(header + 257, 5) == "ustar") {
      std::string prefix = field(header + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // The held name wins over the header's short one. It is cleared for each real entry so that it
    // cannot leak into the next.
    if (!long_name.empty()) name = std::move(long_name);
    long_name.clear();
    auto relative = relative_entry(name);
    if (!relative) return Error{relative.error()};
    fs::path target = into / relative.value();
    std::uint64_t mode = octal(std::string_view(header + 100, 8));
    if (type == '5') {
      // An entry such as "./" stands for the release folder itself, which already exists.
      if (relative.value().empty()) continue;
      if (auto created = create_private_directories(target); !created)
        return make_error("failed to create " + target.string() + ": " + created.error());
    } else if (type == '0' || type == '\0' || type == '7') {
      if (relative.value().empty()) return make_error("the update archive has a file without a name");
      if (auto created = create_private_directories(target.parent_path()); !created)
        return make_error("failed to create " + target.parent_path().string() + ": " + created.error());
      if (auto written = write_file(target, data, mode == UINT64_MAX ? 0644 : mode); !written) return written;
      ++files;
    } else {
      // Refusing links also keeps a later entry from being written through one to a place outside
      // `into`.
      return make_error("the update archive has an entry that is neither a file nor a folder: " + name);
    }
  }
  if (files == 0) return make_error("the update archive holds no files");
  return {};
}

Result<fs::path> install_release(const InstallLayout& layout, const std::string& version,
                                 std::span<const std::uint8_t> archive) {
  if (auto created = create_private_directories(layout.versions()); !created)
    return make_error("failed to create " + layout.versions().string() + ": " + created.error());
  std::error_code error;
  std::string suffix = random_suffix();
  // Staging sits beside the final folder so that the rename needs no copying and a half-unpacked
  // release never bears a release name.
  fs::path staging = layout.versions() / (".incoming-" + suffix);
  auto discard = [&](const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  };
  if (auto unpacked = unpack_release(archive, staging); !unpacked) {
    discard(staging);
    return Error{unpacked.error()};
  }
  sync_dir(staging);
  // The suffix lets the same version be installed again without colliding with its earlier folder.
  fs::path release = layout.versions() / (version + "-" + suffix);
  fs::rename(staging, release, error);
  if (error) {
    discard(staging);
    return make_error("failed to install the update: " + error.message());
  }
  sync_dir(layout.versions());
  // A new link beside `current`, renamed over it: a start sees the old release or the new one.
  fs::path link = layout.root / (".current-" + suffix);
  // The target is relative and resolved from layout.root, so the link still works if the whole
  // root is moved.
  fs::create_symlink(fs::path("versions") / release.filename(), link, error);
  // Rename replaces the `current` link itself and does not follow it, so the previous release
  // folder is untouched and stays on disk.
  if (!error) fs::rename(link, layout.current(), error);
  if (error) {
    std::error_code ignored;
    // Harmless when the link was never created. The release can go too, since `current` does not
    // point to it.
    fs::remove(link, ignored);
    discard(release);
    return make_error("failed to install the update: " + error.message());
  }
  sync_dir(layout.root);
  return release;
}

}  // namespace shell
