// Reading and splitting the card reference text file.
#include "operations/card_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvo::ops {

std::string ReadCardFile(const std::string& path) {
  // The message reads errno, so each error is built before close can change errno.
  const auto fail = [&path](const char* what) {
    return CardFileError(std::string(what) + " \"" + path + "\": " + std::strerror(errno));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail("Cannot open file");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // fstat may succeed on a non-regular file; a zero errno then gets EISDIR so the message still
    // names a reason.
    if (errno == 0) errno = EISDIR;
    const CardFileError error = fail("Cannot read file");
    ::close(fd);
    throw error;
  }
  std::string bytes;
  // The size is only a reservation hint: reading goes on until read returns 0.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const CardFileError error = fail("Cannot read file");
      ::close(fd);
      throw error;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::vector<std::string_view> SplitCardLines(std::string_view text) {
  const std::size_t zero = text.find('\0');
  // Everything from the first zero byte on is ignored.
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop ends at the text's end, so nothing empty is added after a final line end.
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF is one line end; LF CR is two.
    start = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
  }
  return lines;
}

}  // namespace zelvo::ops
