// Whole-file reading and atomic writing of packet bytes: a database file is read into one
// block (mapped, for large files) and written through a synced temporary file renamed
// over the target, so a failed save never leaves a partial file in place of a good one.
#pragma once

#include <string>

#include "packet/byte_buffer.h"
#include "packet/data_packet.h"

namespace zelvo {

// Reads the whole file; a large one is mapped read-only instead, so it must not be
// truncated while `bytes` lives (another program doing so would fault the reader).
// On failure returns false with a message naming the file.
bool ReadPacketFile(const std::string& path, PacketBytes* bytes, std::string* error);

// A packet file written atomically as its bytes arrive: they go to a temporary file beside
// the target, and Commit syncs it to disk and renames it over the target. Until Commit
// succeeds the target is untouched; an uncommitted temporary file is removed when the
// object goes.
class PacketFileWriter final : public PacketSink {
 public:
  explicit PacketFileWriter(std::string path);
  ~PacketFileWriter() override;
  PacketFileWriter(const PacketFileWriter&) = delete;
  PacketFileWriter& operator=(const PacketFileWriter&) = delete;

  // Creates the temporary file. On failure returns false with a message naming the file.
  bool Open(std::string* error);
  // A failure is kept and reported by Commit; later bytes are dropped.
  void Append(const std::uint8_t* data, std::size_t size) override;
  void Overwrite(std::size_t offset, const std::uint8_t* data, std::size_t size) override;
  // Syncs and renames. On failure (of this step or of any write before) returns false with
  // a message naming the file, and the temporary file is removed.
  bool Commit(std::string* error);

 private:
  void Fail();
  void Discard();
  // Writes all `size` bytes at `offset`; false (the failure kept) when that fails.
  bool WriteAt(const std::uint8_t* data, std::size_t size, std::size_t offset);

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int failure_ = 0;            // errno of the first failed step, 0 while all went well
  std::size_t written_ = 0;    // bytes appended
  std::size_t synced_to_ = 0;  // bytes whose write-back has been started
};

// Writes `size` bytes to `path` atomically, through a PacketFileWriter. On failure the target
// is untouched and false returned with a message naming the file.
bool WritePacketFile(const std::string& path, const void* data, std::size_t size,
                     std::string* error);

}  // namespace zelvo
