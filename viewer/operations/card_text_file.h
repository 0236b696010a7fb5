// The card reference text file ("Oracle-All.txt") as the viewer reads it: 8-bit text, byte
// for byte, split into lines. The card parser works on these lines.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ops {

// A card file that cannot be read. The message names the file and the system's reason, as
// the engine's file errors do: Cannot open file "PATH": REASON
class CardFileError : public std::runtime_error {
 public:
  explicit CardFileError(const std::string& message) : std::runtime_error(message) {}
};

// The whole file's bytes. Throws CardFileError when it cannot be opened or read (a missing
// file included: callers that treat a missing file as "nothing to do" test for it first).
std::string ReadCardFile(const std::string& path);

// The lines of `text`: a zero byte ends the text; CR LF, a lone LF and a lone CR each end a
// line (so LF CR is two line ends); a final line without a line end still counts, an empty
// one after the last line end does not. A blank line is one of length zero; a line of blanks
// is not blank. The views point into `text`.
std::vector<std::string_view> SplitCardLines(std::string_view text);

}  // namespace zelvo::ops
