// Packet files on disk.
#include "packet/packet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "large_block.h"

namespace zelvo {

namespace {

constexpr std::size_t kMapFileThreshold = std::size_t{1} << 20;

std::string Failure(const char* what, const std::string& path) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

bool ReadPacketFile(const std::string& path, PacketBytes* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Failure("Cannot open file", path);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (errno == 0) errno = EISDIR;
    *error = Failure("Cannot read file", path);
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  // Mapped rather than read: no copy, and no fresh memory to clear for it, which on these
  // machines costs more than the copy. Small files are read; so is a file that cannot be
  // mapped.
  if (size >= kMapFileThreshold) {
    if (const void* mapped = MapFile(fd, size)) {
      ::close(fd);
      *bytes = PacketBytes::OfFileMapping(static_cast<const std::uint8_t*>(mapped), size);
      return true;
    }
  }
  auto* data = static_cast<std::uint8_t*>(LargeAlloc(size));
  if (data == nullptr) {
    errno = ENOMEM;
    *error = Failure("Cannot read file", path);
    ::close(fd);
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file shrank while it was read
      *error = Failure("Cannot read file", path);
      LargeFree(data, size);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  *bytes = PacketBytes(data, size, size);
  return true;
}

PacketFileWriter::PacketFileWriter(std::string path)
    : path_(std::move(path)), temp_(path_ + ".saving") {}

PacketFileWriter::~PacketFileWriter() { Discard(); }

bool PacketFileWriter::Open(std::string* error) {
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ >= 0) return true;
  *error = Failure("Unable to write to", path_);
  return false;
}

void PacketFileWriter::Fail() {
  if (failure_ == 0) failure_ = errno != 0 ? errno : EIO;
}

bool PacketFileWriter::WriteAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const auto at = static_cast<off_t>(offset + done);
    const ssize_t n = ::pwrite(fd_, data + done, size - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void PacketFileWriter::Append(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0 || failure_ != 0 || !WriteAt(data, size, written_)) return;
  written_ += size;
  // Starts the disk writing of what has arrived, so that it runs while the rest is built
  // and the sync at the end waits for little. Only a hint: the sync does the real work.
  constexpr std::size_t kWriteBackStep = std::size_t{1} << 20;
  if (written_ - synced_to_ >= kWriteBackStep) {
#ifdef SYNC_FILE_RANGE_WRITE
    (void)::sync_file_range(fd_, static_cast<off_t>(synced_to_),
                            static_cast<off_t>(written_ - synced_to_), SYNC_FILE_RANGE_WRITE);
#endif
    synced_to_ = written_;
  }
}

void PacketFileWriter::Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0 || failure_ != 0) return;
  if (offset + size > written_) {
    errno = EINVAL;
    Fail();
    return;
  }
  (void)WriteAt(data, size, offset);
}

bool PacketFileWriter::Commit(std::string* error) {
  if (fd_ < 0) {
    errno = EBADF;
    Fail();
  }
  if (failure_ == 0 && ::fsync(fd_) != 0) Fail();
  if (fd_ >= 0 && ::close(fd_) != 0) Fail();
  fd_ = -1;
  if (failure_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) Fail();
  if (failure_ == 0) {
    temp_.clear();  // nothing left to remove
    return true;
  }
  // The first failing step's errno: a later one would name the wrong reason.
  errno = failure_;
  *error = Failure("Unable to write to", path_);
  Discard();
  return false;
}

void PacketFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WritePacketFile(const std::string& path, const void* data, std::size_t size,
                     std::string* error) {
  PacketFileWriter file(path);
  if (!file.Open(error)) return false;
  file.Append(static_cast<const std::uint8_t*>(data), size);
  return file.Commit(error);
}

}  // namespace zelvo
