// Field kinds <-> MDB column types, and values between the component's text forms and the
// MDB layer's bytes. MDB dates are days since 1899-12-30 with the time of day as the
// fraction; before that day the integer part goes negative while the fraction still counts
// forward from midnight.
#include "operations/mdb_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/value_text.h"
#include "mdb/jet_text.h"

namespace zelvo::ops {
namespace {

using K = ClientFieldKind;
using mdb::ColumnType;
using mdb::MdbError;

// Milliseconds in a day: the fraction of an MDB date times this gives the time of day, so 0.25 is
// 21600000 ms, 06:00:00.
constexpr std::int64_t kMsPerDay = 86400000;
// Largest size a Text or Binary column can have; larger string fields become memos, larger
// variable byte fields Long Binary, and larger fixed byte fields are refused.
constexpr std::uint32_t kTextMax = 255;

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysOfCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  // Floors the division for negative years, so each 400-year era starts on the same weekday and
  // the era arithmetic stays exact.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1: (153 * months + 2) / 5 gives the days of the months
  // before, which follow a 31/30 pattern repeating every five months.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilOfDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  // Inverse of DaysOfCivil; the same flooring keeps days before the era start mapped to the
  // previous era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Day offset of the MDB epoch in the 1970-based count; an MDB day n is civil day n + kEpochDays.
const std::int64_t kEpochDays = DaysOfCivil(1899, 12, 30);

template <typename T>
T Load(const std::string& bytes) {
  // Reads the first sizeof(T) bytes, so the value must hold at least that many, as the MDB layer's
  // fixed-size columns do.
  T v{};
  std::memcpy(&v, bytes.data(), sizeof v);  // little-endian host, as the build requires
  return v;
}

template <typename T>
mdb::Value Store(T v) {
  mdb::Value out;
  out.null = false;
  // The bytes are the host's own representation of v, which matches the MDB layout on a
  // little-endian host.
  out.bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}

// Field name and text are Windows-1252, so both are converted to UTF-8 before going into the
// message.
[[noreturn]] void Misfit(const std::string& field, const std::string& text, const char* what) {
  throw MdbError("Value '" + client::Cp1252ToUtf8(text) + "' of field '" +
                 client::Cp1252ToUtf8(field) + "' does not fit " + what + ".");
}

// "123.4567" -> 1234567 (scaled by 10^4); false when the text has more than four decimals
// that are not zero, or is out of range.
bool ParseCurrency(const std::string& text, std::int64_t* out) {
  std::string t = text;
  int exponent = 0;
  // An exponent is split off first; "1.5e2" gives t = "1.5" and exponent 2.
  const std::size_t e = t.find_first_of("eE");
  if (e != std::string::npos) {
    const char* first = t.data() + e + 1;
    if (first < t.data() + t.size() && *first == '+') ++first;
    const auto r = std::from_chars(first, t.data() + t.size(), exponent);
    // The whole rest must be the exponent, and bounding it to ±40 keeps the scaling loops below
    // short.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || exponent > 40 || exponent < -40) {
      return false;
    }
    t.resize(e);
  }
  bool negative = false;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  std::string digits;
  int decimals = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    // A second point is not accepted here and falls through to the refusal below.
    if (t[i] == '.' && !point) {
      point = true;
    } else if (t[i] >= '0' && t[i] <= '9') {
      digits += t[i];
      if (point) ++decimals;
    } else {
      return false;
    }
  }
  // Refuses text without digits, such as "", "-" or ".".
  if (digits.empty()) return false;
  decimals -= exponent;  // the value is digits * 10^-decimals
  __int128 v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // The 2^100 cap stops the __int128 from overflowing while still lying above the int64 range,
    // so such values fail the range check at the end.
    if (v > (static_cast<__int128>(1) << 100)) return false;
  }
  // Pads to four decimals: "1.5e2" has digits 15 and decimals 1 - 2 = -1, so five steps give
  // 1500000, which is 150.0000.
  for (; decimals < 4; ++decimals) {
    v *= 10;
    if (v > (static_cast<__int128>(1) << 100)) return false;
  }
  // Drops only zero decimals: "0.12340" becomes 1234, while "0.12345" is refused.
  for (; decimals > 4; --decimals) {
    if (v % 10 != 0) return false;
    v /= 10;
  }
  if (negative) v = -v;
  if (v > INT64_MAX || v < INT64_MIN) return false;
  *out = static_cast<std::int64_t>(v);
  return true;
}

// "YYYY-MM-DD", "HH:MM:SS[.mmm]" or both, as the component writes them.
bool ParseDateTime(const std::string& text, double* out) {
  // Defaults to the epoch day, so a time alone such as "12:00:00" gives 0.5.
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, ms = 0;
  const char* p = text.c_str();
  int used = 0;
  bool any = false;
  int yy = 0, mm = 0, dd = 0;
  // The hyphen search starts after the first character; only text with a hyphen there is tried as
  // a date.
  if (text.find('-', 1) != std::string::npos &&
      std::sscanf(p, "%d-%d-%d%n", &yy, &mm, &dd, &used) == 3) {
    y = yy, mo = mm, d = dd;
    p += used;
    any = true;
    if (*p == ' ') ++p;
  }
  if (*p != '\0') {
    used = 0;
    // Anything left after the date, or the whole text when there is no date, must be a time with
    // hours, minutes and seconds.
    if (std::sscanf(p, "%d:%d:%d%n", &h, &mi, &s, &used) != 3) return false;
    p += used;
    if (*p == '.') {
      used = 0;
      // Milliseconds must be exactly three digits: ".5" is refused, ".500" accepted.
      if (std::sscanf(p + 1, "%d%n", &ms, &used) != 1 || used != 3) return false;
      p += 1 + used;
    }
    any = true;
  }
  // Also refuses text with characters left over, such as a trailing "Z".
  if (!any || *p != '\0' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
    return false;
  }
  const std::int64_t days = DaysOfCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpochDays;
  const double fraction = static_cast<double>(((h * 60 + mi) * 60 + s) * 1000 + ms) / kMsPerDay;
  // Before the epoch the fraction is added to the magnitude: -1.25 is 1899-12-29 06:00.
  *out = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
  return true;
}

std::string DateTimeText(double value, K kind) {
  // The bound keeps the day count and the millisecond conversions well inside int64.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
    throw MdbError("A date value lies outside the years a field can hold.");
  }
  // Truncation toward zero matches the storage rule: -1.25 gives days -1 and a fraction of 0.25,
  // 06:00 on 1899-12-29.
  auto days = static_cast<std::int64_t>(std::trunc(value));
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - static_cast<double>(days)) * kMsPerDay));
  // Rounding can reach a full day, as for 0.99999999999; that is the next midnight, so the day
  // moves on and the time becomes 00:00:00.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += 1;
  }
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilOfDays(days + kEpochDays, &y, &m, &d);
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  const auto secs = ms / 1000;
  // Milliseconds are written only when present, so whole seconds give "HH:MM:SS", the form
  // ParseDateTime also reads.
  if (ms % 1000 != 0) {
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                  static_cast<long long>(ms % 1000));
  } else {
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  }
  // The field kind picks the part: a date field gets "YYYY-MM-DD", a time field "HH:MM:SS", others
  // both joined by a space.
  if (kind == K::kDate) return date;
  if (kind == K::kTime) return time;
  return std::string(date) + " " + time;
}

// Writes a scaled integer as decimal text: magnitude 5 with scale 4 pads to "00005" and gives
// "0.0005"; scale 0 gives the plain integer.
std::string DecimalText(unsigned __int128 magnitude, bool negative, int scale) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (scale > 0) {
    while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.end() - scale, '.');
  }
  return (negative ? "-" : "") + digits;
}

// MDB text arrives as UTF-8; the field holds Windows-1252, and a character outside it stops the
// import with the character named.
std::string Utf8ToField(const std::string& utf8, const mdb::Column& column) {
  std::string out, bad;
  if (!client::Utf8ToCp1252(utf8, &out, &bad)) {
    throw MdbError("Column '" + column.name + "' holds the character " + bad +
                   ", which the table's 8-bit text cannot hold.");
  }
  return out;
}

// Binary field text is hexadecimal, as TextOfMdbValue writes it with HexOf, and is turned back
// into bytes here.
mdb::Value BytesOfHex(const std::string& field, const std::string& text) {
  mdb::Value v;
  v.null = false;
  if (!client::BytesOfHex(text, &v.bytes)) Misfit(field, text, "binary data");
  return v;
}

}  // namespace

std::optional<mdb::Column> MdbColumnOf(const client::TFieldDef& def) {
  mdb::Column c;
  c.name = client::Cp1252ToUtf8(def.name);
  c.required = def.required;
  switch (def.kind) {
    case K::kString:
    case K::kGuid:
      // Text holds at most 255 characters; a longer string keeps its values as a memo.
      c.type = def.size <= kTextMax ? ColumnType::kText : ColumnType::kMemo;
      c.size = def.size <= kTextMax ? def.size : 0;
      break;
    case K::kSmallint: c.type = ColumnType::kInteger; c.size = 2; break;
    // A Word reaches 65535, beyond an MDB Integer, so it takes a Long.
    case K::kInteger: case K::kWord: c.type = ColumnType::kLong; c.size = 4; break;
    case K::kAutoInc: c.type = ColumnType::kLong; c.size = 4; c.auto_increment = true; break;
    case K::kBoolean: c.type = ColumnType::kBoolean; c.size = 1; break;
    // A double, not a single: a single would silently lose most of every value's digits.
    case K::kFloat: c.type = ColumnType::kDouble; c.size = 8; break;
    case K::kCurrency: case K::kBcd: c.type = ColumnType::kCurrency; c.size = 8; break;
    case K::kDate: case K::kTime: case K::kDateTime: c.type = ColumnType::kDateTime; c.size = 8; break;
    case K::kBytes:
      // A GUID column holds exactly 16 bytes; other sizes keep theirs as binary.
      c.type = def.size == 16 ? ColumnType::kGuid : ColumnType::kBinary;
      c.size = def.size;
      // A fixed byte field of size zero or above 255 has no column to go to.
      if (def.size == 0 || def.size > kTextMax) return std::nullopt;
      break;
    case K::kVarBytes:
      // Bytes stay bytes: Binary up to 255, Long Binary beyond (a memo would hold them as
      // hexadecimal text).
      c.type = def.size >= 1 && def.size <= kTextMax ? ColumnType::kBinary
                                                      : ColumnType::kLongBinary;
      c.size = c.type == ColumnType::kBinary ? def.size : 0;
      break;
    // Memos and long binaries keep the default size, as their values have no fixed length.
    case K::kMemo: case K::kFmtMemo: c.type = ColumnType::kMemo; break;
    case K::kBlob: case K::kGraphic: case K::kParadoxOle: case K::kDBaseOle: case K::kTypedBinary:
      c.type = ColumnType::kLongBinary;
      break;
    default:
      return std::nullopt;
  }
  return c;
}

std::optional<client::TFieldDef> FieldDefOf(const mdb::Column& column) {
  client::TFieldDef def;
  std::string bad;
  if (!client::Utf8ToCp1252(column.name, &def.name, &bad)) {
    throw MdbError("Column name '" + column.name + "' holds the character " + bad +
                   ", which a field name cannot hold.");
  }
  def.required = column.required;
  switch (column.type) {
    case ColumnType::kBoolean: def.kind = K::kBoolean; break;
    // A Byte column's 0 to 255 fits a Smallint field.
    case ColumnType::kByte: case ColumnType::kInteger: def.kind = K::kSmallint; break;
    case ColumnType::kLong: def.kind = column.auto_increment ? K::kAutoInc : K::kInteger; break;
    case ColumnType::kCurrency: def.kind = K::kCurrency; break;
    // Single, Double and Numeric columns all become Float fields; Numeric keeps its scale only in
    // the text TextOfMdbValue writes.
    case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kNumeric:
      def.kind = K::kFloat;
      break;
    case ColumnType::kDateTime:
      // The column's display format picks the field kind: time formats give a time field, no
      // format or "General Date" a date-time field, any other format a date field.
      if (column.format == "Long Time" || column.format == "Medium Time" || column.format == "Short Time") {
        def.kind = K::kTime;
      } else if (column.format.empty() || column.format == "General Date") {
        def.kind = K::kDateTime;
      } else {
        def.kind = K::kDate;
      }
      break;
    case ColumnType::kBinary:
      // A Binary column holds up to its size, each value its own length.
      def.kind = K::kVarBytes;
      def.size = column.size;
      break;
    case ColumnType::kGuid:
      def.kind = K::kBytes;
      def.size = column.size;
      break;
    case ColumnType::kText:
      def.kind = K::kString;
      // A Text column without a size is read as the 255-character maximum.
      def.size = column.size == 0 ? 255 : column.size;
      break;
    case ColumnType::kLongBinary: def.kind = K::kBlob; break;
    case ColumnType::kMemo: def.kind = K::kMemo; break;
    default: return std::nullopt;
  }
  return def;
}

mdb::Value MdbValueOfText(const mdb::Column& column, const std::string& field,
                          const std::string& text) {
  switch (column.type) {
    case ColumnType::kBoolean: {
      // Only the exact texts "True" and "False" are accepted, in that letter case.
      if (text != "True" && text != "False") Misfit(field, text, "a Yes/No column");
      mdb::Value v;
      v.null = false;
      v.bytes.assign(1, text == "True" ? '\1' : '\0');
      return v;
    }
    case ColumnType::kInteger: case ColumnType::kLong: {
      std::int64_t n = 0;
      // Parsed into 64 bits first, so the range checks below can name a value such as "40000" that
      // is too large for an Integer column.
      const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) Misfit(field, text, "an integer column");
      if (column.type == ColumnType::kInteger) {
        if (n < INT16_MIN || n > INT16_MAX) Misfit(field, text, "an Integer column");
        return Store(static_cast<std::int16_t>(n));
      }
      if (n < INT32_MIN || n > INT32_MAX) Misfit(field, text, "a Long Integer column");
      return Store(static_cast<std::int32_t>(n));
    }
    case ColumnType::kDouble: {
      double d = 0;
      // from_chars accepts no leading '+' or spaces, and the whole text must be the number.
      const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) Misfit(field, text, "a Double column");
      return Store(d);
    }
    case ColumnType::kCurrency: {
      std::int64_t units = 0;
      if (!ParseCurrency(text, &units)) Misfit(field, text, "a Currency column (four decimals)");
      return Store(units);
    }
    case ColumnType::kDateTime: {
      double d = 0;
      if (!ParseDateTime(text, &d)) Misfit(field, text, "a Date/Time column");
      return Store(d);
    }
    case ColumnType::kGuid: case ColumnType::kBinary: case ColumnType::kLongBinary:
      return BytesOfHex(field, text);
    case ColumnType::kText: case ColumnType::kMemo: {
      mdb::Value v;
      v.null = false;
      // The field's Windows-1252 text is written as UTF-8, the form TextOfMdbValue reads back.
      v.bytes = client::Cp1252ToUtf8(text);
      return v;
    }
    default:
      // Byte, Single and Numeric columns, which MdbColumnOf never gives, end here.
      Misfit(field, text, "its column");
  }
}

std::string TextOfMdbValue(const mdb::Column& column, const mdb::Value& value, ClientFieldKind kind) {
  const std::string& b = value.bytes;
  switch (column.type) {
    // Any non-zero byte reads as True.
    case ColumnType::kBoolean: return b[0] != 0 ? "True" : "False";
    // Widened to unsigned so a byte such as 200 prints as "200" rather than as a character.
    case ColumnType::kByte: return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(b[0])));
    case ColumnType::kInteger: return std::to_string(Load<std::int16_t>(b));
    case ColumnType::kLong: return std::to_string(Load<std::int32_t>(b));
    case ColumnType::kCurrency: {
      const auto units = Load<std::int64_t>(b);
      const bool negative = units < 0;
      // The negation is done in 128 bits, so the smallest int64 amount still has a magnitude.
      const auto magnitude = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(units))
                                      : static_cast<unsigned __int128>(units);
      std::string t = DecimalText(magnitude, negative, 4);
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
      return t;
    }
    case ColumnType::kSingle: {
      // The single's own shortest text: what Access shows, and what the field reads back.
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, Load<float>(b));
      return std::string(buf, r.ptr);
    }
    case ColumnType::kDouble: return client::DoubleText(Load<double>(b));
    case ColumnType::kDateTime: return DateTimeText(Load<double>(b), kind);
    case ColumnType::kNumeric: {
      // Sign byte, then four 32-bit little-endian words, the most significant first.
      unsigned __int128 v = 0;
      // Each word is shifted in below the ones before, so the first word ends most significant:
      // words 0, 0, 0, 12345 with scale 2 give "123.45".
      for (int w = 0; w < 4; ++w) {
        std::uint32_t word = 0;
        std::memcpy(&word, b.data() + 1 + 4 * w, 4);
        v = (v << 32) | word;
      }
      // Only the top bit of the sign byte marks a negative value.
      return DecimalText(v, (static_cast<unsigned char>(b[0]) & 0x80) != 0, column.scale);
    }
    case ColumnType::kText: case ColumnType::kMemo: return Utf8ToField(b, column);
    case ColumnType::kBinary: case ColumnType::kGuid: case ColumnType::kLongBinary:
      // Bytes become hexadecimal text, which BytesOfHex turns back on export.
      return client::HexOf(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    default:
      // Column types FieldDefOf does not map also end here.
      throw MdbError("Column '" + column.name + "' has a type that cannot be imported.");
  }
}

}  // namespace zelvo::ops
