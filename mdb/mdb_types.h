// The MDB layer's vocabulary: column types as Access stores them, what a table of an MDB file
// looks like (columns, indexes) and how one value travels (raw bytes or UTF-8 text).
// Shared by the reader (libmdb) and our Jet 4 writer; no Qt, no engine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::mdb {

// Column type codes of a table definition (docs/mdb-format.md, "Column types"). Access's data
// access layer numbers its field types the same way up to kMemo and for kGuid; kNumeric is
// its Decimal.
enum class ColumnType : std::uint8_t {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,   // 16-bit
  kLong = 0x04,      // 32-bit
  kCurrency = 0x05,  // 64-bit, scaled by 10,000
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,  // double: days since 1899-12-30, the fraction the time of day
  kBinary = 0x09,    // up to 255 bytes, variable
  kText = 0x0A,      // up to 255 characters, variable
  kLongBinary = 0x0B,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kNumeric = 0x10,   // 17 bytes: sign, 4 little-endian 32-bit words, most significant first
  kComplex = 0x12,
};

// The data access layer's field type codes, as the viewer's type mappings name them.
enum DaoType : int {
  kDaoBoolean = 1, kDaoByte = 2, kDaoInteger = 3, kDaoLong = 4, kDaoCurrency = 5,
  kDaoSingle = 6, kDaoDouble = 7, kDaoDate = 8, kDaoBinary = 9, kDaoText = 10,
  kDaoLongBinary = 11, kDaoMemo = 12, kDaoGuid = 15, kDaoBigInt = 16, kDaoVarBinary = 17,
  kDaoChar = 18, kDaoNumeric = 19, kDaoDecimal = 20, kDaoFloat = 21, kDaoTime = 22,
  kDaoTimeStamp = 23,
};

// The data access type of a stored column type; 0 for a type it has no name for.
int DaoTypeOf(ColumnType type);

struct Column {
  std::string name;  // UTF-8
  ColumnType type = ColumnType::kText;
  // Characters for text, bytes for binary and GUID, the stored width of fixed types, 0 for
  // memo and long binary.
  std::uint32_t size = 0;
  bool auto_increment = false;
  bool required = false;
  std::string format;  // the "Format" property, empty when absent
  std::uint8_t precision = 0;  // numeric only
  std::uint8_t scale = 0;
};

struct Index {
  std::string name;
  std::vector<int> columns;  // 0-based positions in Table::columns, in key order
  std::vector<bool> descending;
  bool primary = false;
  bool unique = false;
  bool ignore_nulls = false;
  bool required = false;  // every key column must hold a value (Access sets it on primary keys)
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Index> indexes;
};

// One value of a row. Fixed types carry their stored little-endian bytes (a boolean one byte
// 0 or 1); text and memo carry UTF-8; binary, GUID and long binary their bytes.
struct Value {
  bool null = true;
  std::string bytes;
};

using Row = std::vector<Value>;

// Every failure of the MDB layer: unreadable or damaged files, missing tables, values that do
// not fit a column, files that cannot be written. The message is for the user.
class MdbError : public std::runtime_error {
 public:
  explicit MdbError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zelvo::mdb
