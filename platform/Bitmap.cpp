#include "platform/Bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Messages.h"

TBitmap CreateBitmap(int width, int height) {
  TBitmap bitmap;
  bitmap.Width = std::max(width, 0);
  bitmap.Height = std::max(height, 0);
  bitmap.Pixels.assign(static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height),
                       kWhite);
  return bitmap;
}

void CopyCanvasToBitmap(const TRasterCanvas& canvas, TBitmap& bitmap) {
  const int width = std::min(bitmap.Width, canvas.Width());
  const int height = std::min(bitmap.Height, canvas.Height());
  for (int y = 0; y < height; ++y) {
    const TColor* from = canvas.Pixels().data() + static_cast<size_t>(y) * canvas.Width();
    std::copy(from, from + width, bitmap.Pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap.Width);
  }
}

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t GetU16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap) {
  const uint32_t rowBytes = static_cast<uint32_t>(bitmap.Width) * 4;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(bitmap.Height);
  std::vector<uint8_t> out;
  out.reserve(kPixelOffset + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, kPixelOffset + pixelBytes);
  PutU16(out, 0);
  PutU16(out, 0);
  PutU32(out, kPixelOffset);
  PutU32(out, kInfoHeaderSize);
  PutU32(out, static_cast<uint32_t>(bitmap.Width));
  PutU32(out, static_cast<uint32_t>(bitmap.Height));  // positive: rows stored bottom-up
  PutU16(out, 1);                                     // planes
  PutU16(out, 32);                                    // bits per pixel
  PutU32(out, 0);                                     // no compression
  PutU32(out, pixelBytes);
  PutU32(out, 0);  // horizontal resolution
  PutU32(out, 0);  // vertical resolution
  PutU32(out, 0);  // colours in the table
  PutU32(out, 0);  // important colours
  for (int y = bitmap.Height - 1; y >= 0; --y) {
    const TColor* row = bitmap.Pixels.data() + static_cast<size_t>(y) * bitmap.Width;
    for (int x = 0; x < bitmap.Width; ++x) {
      const TColor c = row[x];
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
      out.push_back(0);
    }
  }
  return out;
}

bool DecodeBmp(const std::vector<uint8_t>& bytes, TBitmap& bitmap) {
  if (bytes.size() < kPixelOffset || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t offset = GetU32(bytes, 10);
  const uint32_t headerSize = GetU32(bytes, 14);
  if (headerSize < kInfoHeaderSize || kFileHeaderSize + uint64_t{headerSize} > bytes.size()) {
    return false;
  }
  const int32_t width = static_cast<int32_t>(GetU32(bytes, 18));
  const int32_t height = static_cast<int32_t>(GetU32(bytes, 22));
  const uint16_t planes = GetU16(bytes, 26);
  const uint16_t bits = GetU16(bytes, 28);
  const uint32_t compression = GetU32(bytes, 30);
  if (planes != 1 || (bits != 32 && bits != 24) || compression != 0) return false;
  if (width < 0 || height == INT32_MIN) return false;
  const bool bottomUp = height > 0;
  const int64_t rows = bottomUp ? height : -int64_t{height};
  const uint64_t rowBytes = (uint64_t{static_cast<uint32_t>(width)} * (bits / 8) + 3) / 4 * 4;
  if (offset < kFileHeaderSize + headerSize || offset + rowBytes * rows > bytes.size()) {
    return false;
  }
  TBitmap decoded = CreateBitmap(width, static_cast<int>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t y = bottomUp ? rows - 1 - r : r;
    const uint8_t* from = bytes.data() + offset + r * rowBytes;
    for (int32_t x = 0; x < width; ++x, from += bits / 8) {
      decoded.Pixels[static_cast<size_t>(y) * width + x] = static_cast<TColor>(from[0]) |
                                                           static_cast<TColor>(from[1]) << 8 |
                                                           static_cast<TColor>(from[2]) << 16;
    }
  }
  bitmap = std::move(decoded);
  return true;
}

namespace {

// Removes the temporary file unless the save went through.
class TTemporaryFile {
 public:
  TTemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~TTemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the descriptor; false when the close reports a write failure.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

// The file a save replaces: a symbolic link is followed, so the link stays and its target
// gets the new picture.
std::string ResolveTarget(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseError(kStreamWriteError);
    written += static_cast<size_t>(n);
  }
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void SaveBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string cannotCreate = CannotCreateFileMessage(path);
  if (path.empty()) RaiseError(cannotCreate);
  const std::string target = ResolveTarget(path);

  // A file that could not be opened for writing in place is not replaced either.
  mode_t mode = NewFileMode();
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0) {
      RaiseError(cannotCreate);
    }
    mode = existing.st_mode & 07777;
  }

  std::string pattern = target + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  // A folder that takes no new file is refused, also when it holds a writable file of that
  // name: writing that file in place could leave half a picture where a whole one was.
  if (fd < 0) RaiseError(cannotCreate);
  TTemporaryFile temporary(pattern, fd);
  ::fchmod(fd, mode);
  WriteAll(fd, bytes);
  if (::fsync(fd) != 0 || !temporary.Close()) RaiseError(kStreamWriteError);
  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) RaiseError(cannotCreate);
  temporary.Keep();

  // Make the rename itself durable; a folder that refuses fsync changes nothing of the file.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}
