// Text as MDB files store it: Jet 4 keeps UCS-2 (little-endian), optionally in the compressed
// form that drops the zero high bytes; Jet 3 keeps 8-bit code-page text (Windows-1252 here).
// Everything above this layer speaks UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::mdb {

// Stored Jet 4 text (plain UCS-2, or compressed when it begins FF FE) to UTF-8. An odd trailing
// byte is dropped; unpaired surrogates become U+FFFD.
std::string Jet4TextToUtf8(const std::uint8_t* data, std::size_t size);

// UTF-8 to stored Jet 4 text. With `compress`, text whose every character is U+0001..U+00FF is
// written in the compressed form (FF FE and one byte a character), as Access does for columns
// with Unicode compression. Returns false for malformed UTF-8.
bool Utf8ToJet4Text(std::string_view utf8, bool compress, std::string* out);

// The bytes a text value contributes to an ascending index key under the General sort order
// (after the key's 0x7F flag): primary codes that ignore letter case and accents, then the
// accents, then the characters that sort as if absent. Returns false for malformed UTF-8 and
// for text holding a character outside U+0001..U+00FF, whose codes are not established.
bool Jet4GeneralSortKey(std::string_view utf8, std::string* out);

// The number of UTF-16 code units of valid UTF-8 text (what Access counts as characters).
std::size_t Utf16Length(std::string_view utf8);

// Windows-1252 bytes to UTF-8 (the five undefined bytes map to the C1 controls, as Windows does).
std::string Cp1252TextToUtf8(const std::uint8_t* data, std::size_t size);

}  // namespace zelvo::mdb
