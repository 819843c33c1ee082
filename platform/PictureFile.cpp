#include "platform/PictureFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/Messages.h"
#include "platform/TemporaryFile.h"

namespace {

// Links followed before a chain counts as a loop, as the kernel counts them.
constexpr int kMaxLinkHops = 40;

// Writes all bytes or raises "Stream write error".
void WriteAll(int fd, const uint8_t* bytes, size_t size) {
  if (!WriteAllBytes(fd, bytes, size)) RaiseError(kStreamWriteError);
}

// A descriptor's sink: bytes gathered into blocks, so an encoder may write a row or a
// byte at a time.
class TDescriptorSink final : public TByteSink {
 public:
  explicit TDescriptorSink(int fd) : fd_(fd) { buffer_.reserve(kBlockSize); }
  void Write(const void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > kBlockSize) Flush();
    if (size >= kBlockSize) {
      WriteAll(fd_, bytes, size);
    } else {
      buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
  }
  void Flush() {
    WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr size_t kBlockSize = size_t{256} << 10;
  int fd_;
  std::vector<uint8_t> buffer_;
};

// A whole picture in memory, in blocks: no block is ever copied to grow another, so the
// memory stays at the picture's size while it is encoded.
class TBlockMemorySink final : public TByteSink {
 public:
  void Write(const void* data, size_t size) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
        blocks_.emplace_back();
        blocks_.back().reserve(kBlockSize);
      }
      std::vector<uint8_t>& block = blocks_.back();
      const size_t part = std::min(size, kBlockSize - block.size());
      block.insert(block.end(), bytes, bytes + part);
      bytes += part;
      size -= part;
    }
  }
  void WriteTo(int fd) const {
    for (const std::vector<uint8_t>& block : blocks_) WriteAll(fd, block.data(), block.size());
  }

 private:
  static constexpr size_t kBlockSize = size_t{4} << 20;
  std::vector<std::vector<uint8_t>> blocks_;
};

// While a save runs, a reader that goes away and a file size limit become write errors
// (EPIPE, EFBIG) instead of signals that end the process.
class TWriteSignalsIgnored {
 public:
  TWriteSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &pipe_);
    ::sigaction(SIGXFSZ, &ignore, &fileSize_);
  }
  ~TWriteSignalsIgnored() {
    ::sigaction(SIGPIPE, &pipe_, nullptr);
    ::sigaction(SIGXFSZ, &fileSize_, nullptr);
  }
  TWriteSignalsIgnored(const TWriteSignalsIgnored&) = delete;
  TWriteSignalsIgnored& operator=(const TWriteSignalsIgnored&) = delete;

 private:
  struct sigaction pipe_ {};
  struct sigaction fileSize_ {};
};

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name a chain of symbolic links finally leads to (path itself when it is no link),
// which need not exist: a dangling link leads to the file it would create. False when the
// links loop.
bool FinalName(const std::string& path, std::string& name) {
  name = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 2);
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size()) return false;
    const std::string next(target.data(), static_cast<size_t>(length));
    name = next.front() == '/' ? next : FolderOf(name) + "/" + next;
  }
  return false;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool Writable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The replacement keeps the replaced file's owner where the process may give it (root, or
// a group of the user's own), then its permission bits (a change of owner clears set-id
// bits, so the mode comes second).
void TakeOverModeAndOwner(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  ::fchmod(fd, replaced.st_mode & 07777);
}

void SyncFolder(const std::string& path) {
  // Makes the rename durable; a folder that refuses fsync changes nothing of the file.
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

// The file stays the same file (its links, its place): the whole picture is in memory
// first, so the file is open only while it is written and an encoder's failure leaves it
// untouched.
void WriteInPlace(const std::string& target, const TPictureEncoder& encode, TPictureBytes bytes,
                  const std::string& cannotCreate) {
  TBlockMemorySink gathered;
  if (bytes == TPictureBytes::Computed) encode(gathered);
  TFileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) RaiseError(cannotCreate);
  if (bytes == TPictureBytes::Computed) {
    gathered.WriteTo(file.Get());
  } else {
    TDescriptorSink sink(file.Get());
    encode(sink);
    sink.Flush();
  }
  if (::fsync(file.Get()) != 0 || !file.Close()) RaiseError(kStreamWriteError);
}

void ReplaceThroughTemporary(const std::string& target, const struct stat* replaced,
                             const TPictureEncoder& encode, TPictureBytes bytes,
                             const std::string& cannotCreate) {
  TTemporaryFile temporary(target);
  if (!temporary.Created()) {
    // A folder that takes no new file: a writable file in it is still written, in place.
    if (replaced != nullptr) return WriteInPlace(target, encode, bytes, cannotCreate);
    RaiseError(cannotCreate);
  }
  if (replaced != nullptr) {
    TakeOverModeAndOwner(temporary.Fd(), *replaced);
  } else {
    ::fchmod(temporary.Fd(), NewFileMode());
  }
  TDescriptorSink sink(temporary.Fd());
  encode(sink);
  sink.Flush();
  if (::fsync(temporary.Fd()) != 0 || !temporary.Close()) RaiseError(kStreamWriteError);
  if (!temporary.RenameTo(target)) RaiseError(cannotCreate);
  SyncFolder(target);
}

void SaveRegularFile(const std::string& path, const TPictureEncoder& encode, TPictureBytes bytes,
                     const std::string& cannotCreate) {
  std::string target;
  if (!FinalName(path, target)) RaiseError(cannotCreate);
  struct stat replaced;
  if (::stat(target.c_str(), &replaced) != 0) {
    return ReplaceThroughTemporary(target, nullptr, encode, bytes, cannotCreate);
  }
  if (!S_ISREG(replaced.st_mode)) RaiseError(cannotCreate);  // changed under our feet
  // A file that could not be written in place is not replaced by a rename either.
  if (!Writable(target)) RaiseError(cannotCreate);
  // A rename would split the links: the other names would keep the old picture.
  if (replaced.st_nlink > 1) return WriteInPlace(target, encode, bytes, cannotCreate);
  ReplaceThroughTemporary(target, &replaced, encode, bytes, cannotCreate);
}

// A device or a FIFO takes the bytes as they come; there is nothing to replace.
void WriteToStream(const std::string& path, const TPictureEncoder& encode,
                   const std::string& cannotCreate) {
  // Not blocking: a FIFO with no reader fails at once (ENXIO) instead of waiting for one.
  TFileDescriptor stream(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (stream.Get() < 0) RaiseError(cannotCreate);
  struct stat info;
  if (::fstat(stream.Get(), &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
    RaiseError(cannotCreate);
  }
  const int flags = ::fcntl(stream.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(stream.Get(), F_SETFL, flags & ~O_NONBLOCK);
  TDescriptorSink sink(stream.Get());
  encode(sink);
  sink.Flush();
  if (!stream.Close()) RaiseError(kStreamWriteError);
}

// Writes all bytes at offset 0 onward, then cuts the file there.
void WriteWholeFile(int fd, const std::vector<uint8_t>& bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) RaiseError(kStreamWriteError);
  WriteAll(fd, bytes.data(), bytes.size());
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) RaiseError(kStreamWriteError);
}

// The bytes of the regular file at path as they are; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> BytesOf(const std::string& path) {
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.Get(), block, sizeof block);
    if (n == 0) return bytes;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    bytes.insert(bytes.end(), block, block + n);
  }
}

}  // namespace

void SavePictureInPlace(const std::string& path, const std::vector<uint8_t>& picture) {
  const std::string cannotCreate = CannotCreateFileMessage(path);
  if (path.empty()) RaiseError(cannotCreate);
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) RaiseError(cannotCreate);
  const auto byTheRules = [&] {
    SavePictureFile(
        path, [&picture](TByteSink& sink) { sink.Write(picture.data(), picture.size()); },
        TPictureBytes::FromMemory);
  };
  if (exists && !S_ISREG(info.st_mode)) return byTheRules();
  TWriteSignalsIgnored ignored;
  const std::optional<std::vector<uint8_t>> before =
      exists ? BytesOf(path) : std::optional<std::vector<uint8_t>>();
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
  TFileDescriptor file(::open(path.c_str(), flags, 0666));
  // A dangling link, or a name that came into being meanwhile: the general rules.
  if (file.Get() < 0 && !exists && errno == EEXIST) return byTheRules();
  if (file.Get() < 0) RaiseError(cannotCreate);
  try {
    WriteWholeFile(file.Get(), picture);
    if (::fsync(file.Get()) != 0 || !file.Close()) RaiseError(kStreamWriteError);
  } catch (...) {
    if (!exists) {
      ::unlink(path.c_str());
    } else if (before && file.Get() >= 0) {
      try {
        WriteWholeFile(file.Get(), *before);
      } catch (const EError&) {
        // The old bytes could not be written back either: the fault below says so.
      }
    }
    throw;
  }
}

void SavePictureFile(const std::string& path, const TPictureEncoder& encode, TPictureBytes bytes) {
  const std::string cannotCreate = CannotCreateFileMessage(path);
  if (path.empty()) RaiseError(cannotCreate);
  TWriteSignalsIgnored ignored;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there, or a dangling link: a new file.
    if (errno != ENOENT) RaiseError(cannotCreate);
    return SaveRegularFile(path, encode, bytes, cannotCreate);
  }
  if (S_ISREG(info.st_mode)) return SaveRegularFile(path, encode, bytes, cannotCreate);
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    return WriteToStream(path, encode, cannotCreate);
  }
  RaiseError(cannotCreate);
}

void WritePictureToStandardOutput(const TPictureEncoder& encode) {
  TWriteSignalsIgnored ignored;
  TDescriptorSink sink(STDOUT_FILENO);
  encode(sink);
  sink.Flush();
}
