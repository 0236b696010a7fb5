// Jet 4 text encoding and decoding, and the Windows-1252 reading of Jet 3 text.
#include "mdb/jet_text.h"

#include <vector>

namespace zelvo::mdb {
namespace {

// Writes one code point as UTF-8 in one to four bytes chosen by its range; for example U+20AC is
// below 0x10000, so it takes three bytes: E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate joins the following low surrogate into one code point; D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), &out);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(0xFFFD, &out);
    } else {
      AppendUtf8(u, &out);
    }
  }
  return out;
}

// Decodes UTF-8 into code points; false when malformed (overlong, surrogates, truncated).
bool DecodeUtf8(std::string_view s, std::vector<char32_t>* out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    // The lead byte gives the top payload bits and the number of continuation bytes; a stray
    // continuation byte or a lead of F8 or above is rejected.
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      const auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    // kMin is indexed by the continuation count and rejects overlong forms, such as C0 80, which
    // decodes to 0 but needs only one byte.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out->push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Jet4TextToUtf8(const std::uint8_t* data, std::size_t size) {
  std::vector<char16_t> units;
  // Text starting FF FE is in compressed form: bytes are one-byte characters until a zero byte
  // switches to two-byte little-endian units, and the next zero switches back. For example, FF FE
  // 41 00 3A 26 gives 'A' then U+263A.
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    units.reserve(size);
    bool compressed = true;
    for (std::size_t i = 2; i < size;) {
      if (data[i] == 0) {  // switches between one and two bytes a character
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units.push_back(data[i++]);
      } else {
        // A lone last byte in two-byte mode is dropped.
        if (i + 1 >= size) break;
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        i += 2;
      }
    }
  } else {
    // Without the marker the text is plain UTF-16LE, and an odd trailing byte is ignored.
    units.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
  }
  return Utf16ToUtf8(units);
}

bool Utf8ToJet4Text(std::string_view utf8, bool compress, std::string* out) {
  std::vector<char32_t> points;
  // On malformed input this returns false before out is cleared, so out keeps its old content.
  if (!DecodeUtf8(utf8, &points)) return false;
  out->clear();
  // Compression needs at least one character, and every code point must be 1..0xFF, because a zero
  // byte would read back as a mode switch.
  bool narrow = compress && !points.empty();
  for (char32_t c : points) narrow = narrow && c >= 1 && c <= 0xFF;
  if (narrow) {
    out->reserve(points.size() + 2);
    out->push_back('\xFF');
    out->push_back('\xFE');
    for (char32_t c : points) out->push_back(static_cast<char>(c));
    return true;
  }
  out->reserve(points.size() * 2);
  auto put = [out](char32_t u) {
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
  };
  for (char32_t c : points) {
    if (c >= 0x10000) {
      // U+1F600 becomes 0xF600 after the subtraction, so it is written as D83D DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return true;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) {
    // Counts UTF-16 units from lead bytes alone: continuation bytes are skipped, and a four-byte
    // lead (F0 or above) counts two because it needs a surrogate pair.
    if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

std::string Cp1252TextToUtf8(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    // Only bytes 0x80..0x9F go through the table; every other byte stands for the code point of
    // the same value.
    AppendUtf8(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b, &out);
  }
  return out;
}

}  // namespace zelvo::mdb
