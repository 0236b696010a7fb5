// The Jet 4 writer. Pages are written as soon as they are full, so memory stays flat however
// many rows come; the pages whose content depends on the whole table (header, catalog, table
// definitions, usage maps) are reserved at the start or appended at the end and written by
// Commit.
#include "mdb/jet4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "mdb/jet4_format.h"
#include "mdb/jet4_index.h"
#include "mdb/jet_text.h"

namespace zelvo::mdb {
namespace {

using namespace jet4;
using Bytes = std::vector<std::uint8_t>;

void Append8(Bytes* b, std::uint32_t v) { b->push_back(static_cast<std::uint8_t>(v)); }
void Append16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(Bytes* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendBytes(Bytes* b, const std::string& s) { b->insert(b->end(), s.begin(), s.end()); }

// Names in definitions and properties: UCS-2, never compressed.
std::string Ucs2(const std::string& utf8) {
  std::string out;
  // Passing false asks for the uncompressed form, as names always take it. A name that is not
  // valid UTF-8 stops the whole write with MdbError.
  if (!Utf8ToJet4Text(utf8, false, &out)) throw MdbError("The name '" + utf8 + "' is not valid text.");
  return out;
}

// The page number fills the upper 24 bits and the row number the low byte. For example, page 7,
// row 3 gives 0x703. Row numbers must stay below 256, which RowPages ensures with kMaxRowsPerPage.
std::uint32_t PgRow(std::uint32_t page, std::uint32_t row) { return (page << 8) | row; }

// Fixed storage width of a column type; 0 for variable ones and booleans (kept in the null mask).
std::uint32_t FixedSize(ColumnType type) {
  switch (type) {
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: case ColumnType::kSingle: return 4;
    case ColumnType::kCurrency: case ColumnType::kDouble: case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    default: return 0;
  }
}
// Booleans count as fixed columns that take no bytes of the fixed area. Their value is the row's
// null-mask bit (see Encode).
bool IsFixed(ColumnType type) { return type == ColumnType::kBoolean || FixedSize(type) != 0; }
bool IsLong(ColumnType type) { return type == ColumnType::kMemo || type == ColumnType::kLongBinary; }
bool IsTextual(ColumnType type) { return type == ColumnType::kText || type == ColumnType::kMemo; }

double OleDateNow() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
  // The result is days as a double, with the time of day as the fraction. For example, 0 seconds
  // gives 25569.0 and 43200 seconds gives 25569.5.
  return 25569.0 + static_cast<double>(secs) / 86400.0;  // 25569: 1970-01-01
}

// ---- The file ----

class PageFile {
 public:
  // Writes go to a hidden temporary in the target's directory ("." for a bare name), so Finish can
  // rename it onto the target. For example, "out/db.mdb" is written as "out/.db.mdb.XXXXXX" until
  // then.
  PageFile(const std::string& target) {
    const std::filesystem::path t(target);
    const std::filesystem::path dir = t.parent_path().empty() ? "." : t.parent_path();
    std::string pattern = (dir / ("." + t.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the XXXXXX in place, which is why the pattern is a mutable string that is
    // then kept as temp_.
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
      throw MdbError("Cannot create file \"" + target + "\": " + std::strerror(errno) + ".");
    }
    // mkstemp makes the file private; an MDB file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    // temp_ is set only once the file exists, so the destructor removes only a file this object
    // made.
    temp_ = pattern;
    target_ = target;
  }
  // Without a successful Finish (an exception, or a writer dropped before Commit), the temporary
  // is closed and removed, and an existing file at the target path is left as it was.
  ~PageFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  // Numbers count pages, not bytes, and are handed out in increasing order. A count above 1 yields
  // consecutive numbers, which chained long values and definition continuations rely on. Nothing
  // is written here.
  std::uint32_t Allocate(std::uint32_t count = 1) {
    const std::uint32_t first = pages_;
    pages_ += count;
    return first;
  }
  std::uint32_t Pages() const { return pages_; }
  void Write(std::uint32_t page, const Bytes& bytes) {
    // REQUIRES: bytes holds at least kPageSize bytes. Exactly one page goes to page * 4096; for
    // example, page 3 starts at byte 12288.
    const auto offset = static_cast<off_t>(page) * static_cast<off_t>(kPageSize);
    std::size_t done = 0;
    while (done < kPageSize) {
      // pwrite may write less than asked, so the loop resumes at the first byte not yet written.
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, kPageSize - done, offset + static_cast<off_t>(done));
      if (n <= 0) Fail();
      done += static_cast<std::size_t>(n);
    }
  }
  void Finish() {
    // fsync comes before close and rename so that the contents are on disk before the file takes
    // the target's name.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      // fd_ is reset before Fail throws, so the destructor does not close the descriptor a second
      // time.
      fd_ = -1;
      Fail();
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail();
    // Cleared so that the destructor does not try to unlink the name, which now belongs to the
    // target.
    temp_.clear();
  }

 private:
  [[noreturn]] void Fail() const {
    throw MdbError("Cannot write file \"" + target_ + "\": " + std::strerror(errno) + ".");
  }
  int fd_ = -1;
  std::string temp_, target_;
  std::uint32_t pages_ = 0;
};

// Rows packed from the end of a page towards its row-offset table: data pages of one table, or
// long-value pages (owner "LVAL").
class RowPages {
 public:
  // owner goes into each page at offset 4. It is the table definition's page for data pages, and
  // kLongValueOwner for long values.
  RowPages(PageFile* file, std::uint32_t owner) : file_(file), owner_(owner) {}

  // Where the row went, as a page/row pointer.
  std::uint32_t Add(const std::uint8_t* data, std::size_t size) {
    // A page/row pointer keeps the row in one byte, and Access takes no more than 255 rows
    // to a page.
    if (page_ == 0 || Free() < size + 2 || rows_ == kMaxRowsPerPage) Start();
    // Rows grow down from the page end while the offset table grows up from kDataRowTable. Entry i
    // holds the offset where row i starts.
    top_ -= size;
    std::memcpy(buf_.data() + top_, data, size);
    Put16(&buf_, kDataRowTable + 2 * rows_, static_cast<std::uint32_t>(top_));
    ++rows_;
    return PgRow(page_, rows_ - 1);
  }
  // Takes a whole page of its own for one row.
  std::uint32_t AddAlone(std::uint32_t page, const std::uint8_t* data, std::size_t size) {
    Bytes saved;
    saved.swap(buf_);
    const std::uint32_t saved_page = page_, saved_rows = rows_;
    const std::size_t saved_top = top_;
    Begin(page);
    const std::uint32_t where = Add(data, size);
    Flush();
    buf_.swap(saved);
    page_ = saved_page, rows_ = saved_rows, top_ = saved_top;
    return where;
  }
  // A page is written once, when it is closed, with its free-space count at 2, owner at 4 and row
  // count at kDataRowCount. Pages() lists closed pages only, so callers flush before reading it.
  void Flush() {
    if (page_ == 0) return;
    buf_[0] = kPageData;
    buf_[1] = 0x01;
    Put16(&buf_, 2, static_cast<std::uint32_t>(Free()));
    Put32(&buf_, 4, owner_);
    Put16(&buf_, kDataRowCount, rows_);
    file_->Write(page_, buf_);
    pages_.push_back(page_);
    page_ = 0;
  }
  const std::vector<std::uint32_t>& Pages() const { return pages_; }

 private:
  // The gap between the end of the row-offset table and the lowest row stored so far.
  std::size_t Free() const { return top_ - (kDataRowTable + 2 * rows_); }
  void Start() {
    Flush();
    Begin(file_->Allocate());
  }
  void Begin(std::uint32_t page) {
    buf_.assign(kPageSize, 0);
    page_ = page;
    rows_ = 0;
    top_ = kPageSize;
  }

  PageFile* file_;
  std::uint32_t owner_;
  Bytes buf_;
  std::uint32_t page_ = 0;
  std::uint32_t rows_ = 0;
  std::size_t top_ = 0;
  std::vector<std::uint32_t> pages_;
};

// Memo and long binary values that do not stay in their row.
class LongValues {
 public:
  explicit LongValues(PageFile* file) : file_(file), pages_(file, kLongValueOwner) {}

  // The 12-byte reference to `bytes` stored on long-value pages.
  std::string Store(const std::string& bytes) {
    // Each chain page gives 4 bytes of its row to the next-chunk pointer. kMaxRowSize is 4096 - 14
    // - 2 = 4080, so kChunk is 4076.
    static constexpr std::size_t kChunk = kMaxRowSize - 4;  // after the next-chunk pointer
    // The 32-bit word carries the length in its low bits plus a form flag. The page/row pointer
    // and 4 zero bytes follow it.
    std::uint32_t word = static_cast<std::uint32_t>(bytes.size());
    std::uint32_t where = 0;
    // Values of up to 4080 bytes become one row that may share a long-value page with others,
    // marked kLongValueSinglePage.
    if (bytes.size() <= kMaxRowSize) {
      word |= kLongValueSinglePage;
      where = pages_.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } else {
      // A chain of whole pages, each row holding the pointer to the next.
      const auto count = static_cast<std::uint32_t>((bytes.size() + kChunk - 1) / kChunk);
      // For example, 10000 bytes gives count = ceil(10000 / 4076) = 3 consecutive pages holding
      // 4076, 4076 and 1848 bytes. Each row begins with a pointer to row 0 of the next page, or 0
      // on the last. The word then carries no form flag.
      const std::uint32_t first = file_->Allocate(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = i * kChunk;
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        Bytes row;
        Append32(&row, i + 1 < count ? PgRow(first + i + 1, 0) : 0);
        row.insert(row.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        pages_.AddAlone(first + i, row.data(), row.size());
      }
      where = PgRow(first, 0);
    }
    Bytes ref;
    Append32(&ref, word);
    Append32(&ref, where);
    Append32(&ref, 0);
    return std::string(ref.begin(), ref.end());
  }
  void Flush() { pages_.Flush(); }
  const std::vector<std::uint32_t>& Pages() const { return pages_.Pages(); }

 private:
  PageFile* file_;
  RowPages pages_;
};

// ---- Tables ----

struct Layout {
  std::vector<std::uint32_t> fixed_offset;  // per column, fixed ones
  std::vector<std::uint32_t> var_index;     // per column, variable ones
  std::vector<int> var_columns;             // column positions in variable order
  std::uint32_t fixed_size = 0;
};

// For example, with columns Long, Text, Boolean, Double, the fixed offsets are Long 0, Boolean 4
// (no bytes) and Double 4, and fixed_size is 12. Text gets var_index 0 and var_columns is {1}.
// Entries that do not apply to a column stay 0.
Layout LayoutOf(const Table& t) {
  Layout l;
  l.fixed_offset.assign(t.columns.size(), 0);
  l.var_index.assign(t.columns.size(), 0);
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnType type = t.columns[i].type;
    if (IsFixed(type)) {
      l.fixed_offset[i] = l.fixed_size;
      l.fixed_size += FixedSize(type);
    } else {
      l.var_index[i] = static_cast<std::uint32_t>(l.var_columns.size());
      l.var_columns.push_back(static_cast<int>(i));
    }
  }
  return l;
}

// The column's stored length in the definition.
std::uint32_t StoredLength(const Column& c) {
  switch (c.type) {
    // Text is stored as UCS-2, two bytes per character, so a Text(50) column is declared 100 bytes
    // long.
    case ColumnType::kText: return c.size * 2;
    case ColumnType::kBinary: return c.size;
    case ColumnType::kMemo: case ColumnType::kLongBinary: case ColumnType::kBoolean: return 0;
    default: return FixedSize(c.type);
  }
}

// Declared ahead because TableOut::BuildIndexes calls it; it is defined under "Usage maps".
Bytes UsageMap(PageFile* file, const std::vector<std::uint32_t>& pages);

// One index of a table being written: its keys as rows arrive, then its pages.
struct IndexOut {
  Index def;
  // Set at construction by UnkeyableReason, or later by the first row whose key cannot be written.
  // Once set it never clears, and the index's entries are dropped.
  std::string skipped;  // why the index is not written; empty while it is
  std::vector<IndexEntry> entries;
  std::uint32_t root = 0;      // set by TableOut::BuildIndexes
  std::uint32_t map = 0;       // page/row pointer of the usage map of its pages
  // Counted by BuildIndexes and written into the index's 12-byte count entry of the definition.
  std::uint32_t distinct = 0;  // distinct keys
};

// Names compare as Access orders an object's indexes in its definition: ASCII letter case
// ignored.
bool NameBefore(const std::string& a, const std::string& b) {
  // Names equal but for letter case compare equal, so the stable sort in Definition keeps them in
  // physical order.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// One table being written: its layout, rows, data pages, indexes and usage.
class TableOut {
 public:
  // layout_ is computed from table_ after the move, which works because table_ is declared first.
  // Data pages carry tdef_page as their owner.
  TableOut(PageFile* file, LongValues* longs, Table table, std::uint32_t tdef_page, bool system)
      : table_(std::move(table)), layout_(LayoutOf(table_)), longs_(longs),
        tdef_page_(tdef_page), system_(system), data_(file, tdef_page) {
    // Every index gets an IndexOut, writable or not, so indexes_ matches table_.indexes position
    // for position.
    for (const Index& x : table_.indexes) {
      indexes_.push_back(IndexOut{x, UnkeyableReason(table_.columns, x), {}, 0, 0, 0});
    }
  }

  void Add(const Row& row) {
    if (row.size() != table_.columns.size()) throw MdbError("A row does not match its table.");
    // Encode runs first and throws on a bad value before any key is taken.
    const Bytes bytes = Encode(row);
    // Keys before the row goes to its page, so that a refused row leaves no trace.
    std::vector<std::string> keys(indexes_.size());
    std::vector<bool> keep(indexes_.size(), false);
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
      IndexOut& x = indexes_[i];
      if (!x.skipped.empty()) continue;
      std::size_t nulls = 0;
      std::string why;
      // A row that cannot be keyed demotes the whole index to skipped rather than refusing the
      // row. The swap also releases the entries already collected.
      if (!RowKey(table_.columns, x.def, row, &keys[i], &nulls, &why)) {
        x.skipped = why;
        std::vector<IndexEntry>().swap(x.entries);
        continue;
      }
      // Primary and required indexes refuse any key column without a value; a Yes/No column never
      // counts as one. The throw comes before the row is placed.
      if (nulls > 0 && (x.def.primary || x.def.required)) {
        throw MdbError("A record of table '" + table_.name + "' has no value for a column of index '" +
                       x.def.name + "', which requires one.");
      }
      // ignore_nulls drops the entry only when every key column lacks a value. A two-column key
      // with one null is still indexed.
      keep[i] = !(x.def.ignore_nulls && nulls == x.def.columns.size());
    }
    // The row's page/row pointer is known only once the row is placed, so keys wait in `keys`
    // until now.
    const std::uint32_t where = data_.Add(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
      if (keep[i]) indexes_[i].entries.push_back({std::move(keys[i]), where});
    }
    ++rows_;
  }
  void Flush() { data_.Flush(); }

  const Table& table() const { return table_; }
  std::uint32_t tdef_page() const { return tdef_page_; }
  std::uint32_t rows() const { return rows_; }
  const std::vector<std::uint32_t>& DataPages() const { return data_.Pages(); }
  const std::vector<IndexOut>& indexes() const { return indexes_; }

  // Sorts each index's entries, checks unique ones, and writes their pages; `map_row` stores
  // the usage map of an index's pages and returns its page/row pointer.
  void BuildIndexes(PageFile* file, const std::function<std::uint32_t(const Bytes&)>& map_row) {
    // Index pages take fresh numbers at the file's end as WriteIndexPages needs them.
    const PageSink sink{[file] { return file->Allocate(); },
                        [file](std::uint32_t page, const Bytes& bytes) { file->Write(page, bytes); }};
    for (IndexOut& x : indexes_) {
      if (!x.skipped.empty()) continue;
      // Ties are broken by row pointer, giving the key-then-row order WriteIndexPages requires.
      std::sort(x.entries.begin(), x.entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return a.key != b.key ? a.key < b.key : a.row < b.row;
      });
      // A key of nothing but empty columns may repeat even in a unique index, as in Access.
      const std::string empty(x.def.columns.size(), '\0');
      // Equal neighbours in the sorted list are duplicates; each new key adds one to distinct. For
      // example, keys A, A, B give distinct = 2. A unique index throws at the second A, unless the
      // key is `empty`: one 0x00 flag per column, as RowKey makes when no key column has a value.
      for (std::size_t i = 0; i < x.entries.size(); ++i) {
        if (i > 0 && x.entries[i].key == x.entries[i - 1].key) {
          if ((x.def.unique || x.def.primary) && x.entries[i].key != empty) {
            throw MdbError("Records of table '" + table_.name + "' repeat a key of unique index '" +
                           x.def.name + "' (Access compares text keys without regard to letter case).");
          }
        } else {
          ++x.distinct;
        }
      }
      std::vector<std::uint32_t> pages;
      x.root = WriteIndexPages(x.entries, tdef_page_, sink, &pages);
      // Entries are freed once the pages exist. Page numbers are sorted because UsageMap expects
      // them in order.
      std::vector<IndexEntry>().swap(x.entries);
      std::sort(pages.begin(), pages.end());
      // The map row goes through map_row, and its pointer is kept for Definition.
      x.map = map_row(UsageMap(file, pages));
    }
  }

  // The definition's bytes after the 8-byte page header, with the given usage-map pointers.
  // REQUIRES: BuildIndexes ran (else the indexes are described with root page 0).
  Bytes Definition(std::uint32_t used_map, std::uint32_t free_map, std::uint32_t long_used,
                   std::uint32_t long_free) const {
    const std::vector<Column>& cols = table_.columns;
    std::vector<const IndexOut*> written;
    for (const IndexOut& x : indexes_) {
      if (x.skipped.empty()) written.push_back(&x);
    }
    Bytes d;
    // d holds the block from page offset 8 up to 63. at() turns a page offset into an offset in d;
    // for example, at(12) is 4.
    d.resize(kTdefBlock - kTdefHeader, 0);
    auto at = [](std::size_t page_offset) { return page_offset - kTdefHeader; };
    Put32(&d, at(12), 0x0659);  // as the Access engine writes it
    Put32(&d, at(16), rows_);
    bool auto_long = false;
    for (const Column& c : cols) auto_long = auto_long || c.auto_increment;
    // The highest auto-increment value seen, with flag byte 24 set, is written only when some
    // column is auto-increment.
    Put32(&d, at(20), auto_long ? last_auto_ : 0);
    d[at(24)] = auto_long ? 1 : 0;
    d[at(40)] = system_ ? kSystemTable : kUserTable;
    Put16(&d, at(41), static_cast<std::uint32_t>(cols.size()));
    Put16(&d, at(43), static_cast<std::uint32_t>(layout_.var_columns.size()));
    Put16(&d, at(45), static_cast<std::uint32_t>(cols.size()));
    // The same count goes in both places, since each written index yields one logical and one
    // physical entry.
    Put32(&d, at(47), static_cast<std::uint32_t>(written.size()));  // logical indexes
    Put32(&d, at(51), static_cast<std::uint32_t>(written.size()));  // physical indexes
    Put32(&d, at(55), used_map);
    Put32(&d, at(59), free_map);
    for (const IndexOut* x : written) {
      // Each written index gets a 12-byte entry before the columns, with its distinct-key count at
      // offset 4.
      const std::size_t base = d.size();
      d.resize(base + kTdefIndexCount, 0);
      Put32(&d, base + 4, x->distinct);
    }
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const Column& c = cols[i];
      // Each column entry takes 25 bytes. It holds the type at 0, the column number at 5 and 9,
      // the variable index at 7, the sort order or precision and scale at 11, the flags at 15 and
      // 16, the fixed offset at 21 and the length at 23.
      const std::size_t base = d.size();
      d.resize(base + kTdefColumn, 0);
      d[base] = static_cast<std::uint8_t>(c.type);
      Put16(&d, base + 5, static_cast<std::uint32_t>(i));
      Put16(&d, base + 7, IsFixed(c.type) ? 0 : layout_.var_index[i]);
      Put16(&d, base + 9, static_cast<std::uint32_t>(i));
      if (IsTextual(c.type)) {
        Put16(&d, base + 11, kGeneralSortOrder);
      } else if (c.type == ColumnType::kNumeric) {
        d[base + 11] = c.precision;
        d[base + 12] = c.scale;
      }
      std::uint8_t flags = kColumnUpdatable;
      if (IsFixed(c.type)) flags |= kColumnFixed;
      if (c.auto_increment) flags |= kColumnAutoLong;
      d[base + 15] = flags;
      d[base + 16] = IsTextual(c.type) ? kColumnCompressedText : 0;
      Put16(&d, base + 21, IsFixed(c.type) ? layout_.fixed_offset[i] : 0);
      Put16(&d, base + 23, StoredLength(c));
    }
    for (const Column& c : cols) {
      // Names follow in column order, each as a 2-byte byte count then UCS-2.
      const std::string name = Ucs2(c.name);
      Append16(&d, static_cast<std::uint32_t>(name.size()));
      AppendBytes(&d, name);
    }
    // Physical indexes in their order, then the logical ones in name order, each backed by
    // the physical index of its own number, then their names.
    for (const IndexOut* x : written) {
      const std::size_t base = d.size();
      d.resize(base + kTdefRealIndex, 0);
      Put32(&d, base, kRealIndexMark);
      // There are ten key-column slots of 3 bytes each: a column number (0xFFFF when unused) and
      // an order flag. UnkeyableReason caps keys at 10 columns.
      for (std::size_t k = 0; k < 10; ++k) {
        const bool used = k < x->def.columns.size();
        Put16(&d, base + 4 + 3 * k, used ? static_cast<std::uint32_t>(x->def.columns[k]) : 0xFFFF);
        d[base + 6 + 3 * k] = used ? kIndexAscending : 0;
      }
      Put32(&d, base + 34, x->map);
      Put32(&d, base + 38, x->root);
      // The unique bit is set for primary indexes too, matching BuildIndexes, which enforces
      // uniqueness for both.
      d[base + 46] = static_cast<std::uint8_t>(kIndexAlways | (x->def.unique || x->def.primary ? kIndexUnique : 0) |
                                               (x->def.ignore_nulls ? kIndexIgnoreNulls : 0) |
                                               (x->def.required ? kIndexRequired : 0));
    }
    std::vector<std::size_t> by_name(written.size());
    for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    // A stable sort keeps names that are equal ignoring case in their physical order.
    std::stable_sort(by_name.begin(), by_name.end(), [&written](std::size_t a, std::size_t b) {
      return NameBefore(written[a]->def.name, written[b]->def.name);
    });
    for (const std::size_t i : by_name) {
      const std::size_t base = d.size();
      d.resize(base + kTdefLogicalIndex, 0);
      Put32(&d, base, kLogicalIndexMark);
      // Logical entry i names physical index i by its position in `written`, not by its rank by
      // name.
      Put32(&d, base + 4, static_cast<std::uint32_t>(i));
      Put32(&d, base + 8, static_cast<std::uint32_t>(i));
      Put32(&d, base + 13, 0xFFFFFFFF);  // no related index
      d[base + 21] = kNoRelationship;
      d[base + 22] = kNoRelationship;
      d[base + 23] = written[i]->def.primary ? kLogicalPrimary : 0;
    }
    // Names follow in the same name order as the logical entries.
    for (const std::size_t i : by_name) {
      const std::string name = Ucs2(written[i]->def.name);
      Append16(&d, static_cast<std::uint32_t>(name.size()));
      AppendBytes(&d, name);
    }
    // The long-value columns' own usage maps.
    for (std::size_t i = 0; i < cols.size(); ++i) {
      // Every long column points at the same two shared maps, long_used and long_free.
      if (!IsLong(cols[i].type)) continue;
      Append16(&d, static_cast<std::uint32_t>(i));
      Append32(&d, long_used);
      Append32(&d, long_free);
    }
    // 0xFFFF ends the list. The total length then goes into d's first 4 bytes, which is page
    // offset 8.
    Append16(&d, 0xFFFF);
    Put32(&d, 0, static_cast<std::uint32_t>(d.size()));
    return d;
  }

 private:
  // A row is laid out as the 2-byte column count, the fixed area, the variable data, then the
  // end-of-data offset, the variable offsets in reverse, their count, and finally the null mask.
  Bytes Encode(const Row& row) {
    const std::vector<Column>& cols = table_.columns;
    const std::size_t count = cols.size();
    // The mask has one bit per column; for example, 9 columns need 2 bytes.
    const std::size_t mask_size = (count + 7) / 8;
    Bytes out;
    out.reserve(64);
    Append16(&out, static_cast<std::uint32_t>(count));
    out.resize(2 + layout_.fixed_size, 0);
    Bytes mask(mask_size, 0);
    std::vector<std::string> var_data(layout_.var_columns.size());
    std::size_t var_total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Column& c = cols[i];
      const Value& v = row[i];
      bool present = !v.null;
      if (c.type == ColumnType::kBoolean) {
        // A Yes/No value lives only in its mask bit: Yes sets it, while No or no value leaves it
        // clear.
        present = !v.null && !v.bytes.empty() && v.bytes[0] != 0;
      } else if (present && IsFixed(c.type)) {
        // Fixed values are copied verbatim at their offset and must be exactly FixedSize bytes
        // long.
        if (v.bytes.size() != FixedSize(c.type)) Refuse(c, "has the wrong size");
        std::memcpy(out.data() + 2 + layout_.fixed_offset[i], v.bytes.data(), v.bytes.size());
        if (c.auto_increment) {
          std::int32_t n = 0;
          // The first 4 bytes are read as a signed number, with negatives counted as 0; the
          // highest value seen is kept for Definition.
          std::memcpy(&n, v.bytes.data(), 4);
          last_auto_ = std::max(last_auto_, static_cast<std::uint32_t>(std::max(n, 0)));
        }
      } else if (present) {
        std::string& data = var_data[layout_.var_index[i]];
        if (c.type == ColumnType::kText || c.type == ColumnType::kMemo) {
          // The Text limit is in characters as Utf16Length counts them, not in bytes.
          const std::size_t chars = Utf16Length(v.bytes);
          if (c.type == ColumnType::kText && chars > c.size) Refuse(c, "is longer than the column");
          // Access compresses memos of up to 1,024 characters only.
          if (!Utf8ToJet4Text(v.bytes, c.type == ColumnType::kText || chars <= 1024, &data)) {
            Refuse(c, "is not valid text");
          }
        } else {
          if (c.type == ColumnType::kBinary && v.bytes.size() > c.size) Refuse(c, "is longer than the column");
          data = v.bytes;
        }
        var_total += data.size();
      }
      // Each present value sets its column's mask bit.
      if (present) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    // Long values stay in the row while it has room, as Access keeps short ones.
    const std::size_t tail = layout_.var_columns.empty() ? mask_size : 2 * (layout_.var_columns.size() + 2) + mask_size;
    std::size_t size = out.size() + tail;
    for (std::size_t k = 0; k < var_data.size(); ++k) {
      const Column& c = cols[static_cast<std::size_t>(layout_.var_columns[k])];
      // This first estimate counts every long value with a value as its 12-byte reference.
      size += IsLong(c.type) && !row[static_cast<std::size_t>(layout_.var_columns[k])].null ? kLongValueRef : var_data[k].size();
    }
    for (std::size_t k = 0; k < var_data.size(); ++k) {
      const auto col = static_cast<std::size_t>(layout_.var_columns[k]);
      if (!IsLong(cols[col].type) || row[col].null) continue;
      std::string& data = var_data[k];
      // A long value stays in the row when it is at most 256 bytes and the row still fits 4080
      // bytes with it. A 12-byte header flagged kLongValueInline is then put before it, and size
      // grows so that later long columns see less room. For example, a 200-byte memo in a row
      // estimated at 500 bytes stays inline, making 700.
      if (data.size() <= 256 && size + data.size() <= kMaxRowSize) {
        Bytes ref;
        Append32(&ref, static_cast<std::uint32_t>(data.size()) | kLongValueInline);
        Append32(&ref, 0);
        Append32(&ref, 0);
        size += data.size();
        data.insert(0, std::string(ref.begin(), ref.end()));
      } else {
        // Otherwise the value moves to long-value pages and only its 12-byte reference stays in
        // the row.
        data = longs_->Store(data);
      }
    }
    if (size > kMaxRowSize) {
      throw MdbError("A record of table '" + table_.name + "' is too large for a page (" +
                     std::to_string(size) + " bytes).");
    }
    if (!layout_.var_columns.empty()) {
      std::vector<std::uint32_t> offsets;
      for (const std::string& data : var_data) {
        // Offsets count from the row's start, including its 2-byte column count. A variable column
        // without a value adds no bytes, so its offset equals the next one's.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        AppendBytes(&out, data);
      }
      Append16(&out, static_cast<std::uint32_t>(out.size()));  // end of the variable data
      // Offsets are stored last column first, followed by their count.
      for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) Append16(&out, *it);
      Append16(&out, static_cast<std::uint32_t>(offsets.size()));
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
  }

  [[noreturn]] void Refuse(const Column& c, const char* why) const {
    throw MdbError("A value of column '" + c.name + "' " + why + ".");
  }

  Table table_;
  Layout layout_;
  LongValues* longs_;
  std::uint32_t tdef_page_;
  bool system_;
  RowPages data_;
  std::vector<IndexOut> indexes_;
  std::uint32_t rows_ = 0;
  std::uint32_t last_auto_ = 0;
};

// ---- Usage maps ----

// A usage map row for `pages` (sorted): an inline bitmap when they fit one, otherwise a list of
// map pages, which are allocated and written here.
Bytes UsageMap(PageFile* file, const std::vector<std::uint32_t>& pages) {
  // Both forms are 64-byte rows: byte 0 gives the form, and what follows depends on it.
  Bytes map(kInlineMapBytes, 0);
  // The inline form covers start through start + 471 (59 bytes of bits). For example, {100, 101,
  // 140} gives start 100, bits 0 and 1 of map[5], and bit 0 of map[10]. An empty list is all
  // zeros.
  if (pages.empty() || pages.back() - pages.front() < (kInlineMapBytes - 5) * 8) {
    const std::uint32_t start = pages.empty() ? 0 : pages.front();
    Put32(&map, 1, start);
    for (std::uint32_t p : pages) map[5 + (p - start) / 8] |= static_cast<std::uint8_t>(1u << ((p - start) % 8));
    return map;
  }
  // In form 1 the row lists map pages at 1 + 4 * index. Map page `index` covers pages from index *
  // 32736, with its bitmap starting at offset 4.
  map[0] = 0x01;
  std::map<std::uint32_t, Bytes> by_index;
  for (std::uint32_t p : pages) {
    Bytes& page = by_index[p / kPagesPerMapPage];
    if (page.empty()) {
      page.assign(kPageSize, 0);
      page[0] = kPageUsageMap;
      page[1] = 0x01;
    }
    const std::uint32_t bit = p % kPagesPerMapPage;
    page[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  for (const auto& [index, page] : by_index) {
    // Index 15 would need bytes 61 to 64, past the 64-byte row, so 15 map pages are the most a map
    // can have.
    if (1 + 4 * (index + 1) > kInlineMapBytes) throw MdbError("The database is too large.");
    // Map pages are allocated at the file's end and written at once.
    const std::uint32_t at = file->Allocate();
    file->Write(at, page);
    Put32(&map, 1 + 4 * index, at);
  }
  return map;
}

// ---- The system tables ----

Column Col(const char* name, ColumnType type, std::uint32_t size = 0) {
  Column c;
  c.name = name;
  c.type = type;
  // A size of 0 takes the type's fixed width; text and binary columns pass theirs.
  c.size = size == 0 ? FixedSize(type) : size;
  return c;
}

// The system tables' indexes, as the engine defines them in every new database.
Index Idx(const char* name, std::vector<int> columns, bool primary, bool unique, bool ignore_nulls,
          bool required) {
  Index x;
  x.name = name;
  // Every key column is ascending, which UnkeyableReason requires.
  x.descending.assign(columns.size(), false);
  x.columns = std::move(columns);
  x.primary = primary;
  x.unique = unique;
  x.ignore_nulls = ignore_nulls;
  x.required = required;
  return x;
}

Table CatalogTable() {
  using T = ColumnType;
  // Index column lists are positions; for example, ParentIdName keys ParentId (1) and Name (2).
  return {"MSysObjects",
          {Col("Id", T::kLong), Col("ParentId", T::kLong), Col("Name", T::kText, 255),
           Col("Type", T::kInteger), Col("DateCreate", T::kDateTime), Col("DateUpdate", T::kDateTime),
           Col("Owner", T::kBinary, 255), Col("Flags", T::kLong), Col("Database", T::kMemo),
           Col("Connect", T::kMemo), Col("ForeignName", T::kText, 255), Col("RmtInfoShort", T::kBinary, 255),
           Col("RmtInfoLong", T::kLongBinary), Col("Lv", T::kLongBinary), Col("LvProp", T::kLongBinary),
           Col("LvModule", T::kLongBinary), Col("LvExtra", T::kLongBinary)},
          {Idx("ParentIdName", {1, 2}, false, true, false, false), Idx("Id", {0}, true, true, false, false)}};
}
Table AceTable() {
  using T = ColumnType;
  return {"MSysACEs",
          {Col("ObjectId", T::kLong), Col("SID", T::kBinary, 255), Col("ACM", T::kLong),
           Col("FInheritable", T::kBoolean)},
          {Idx("ObjectId", {0}, false, false, false, true)}};
}
Table QueryTable() {
  using T = ColumnType;
  return {"MSysQueries",
          {Col("ObjectId", T::kLong), Col("Attribute", T::kByte), Col("Order", T::kBinary, 255),
           Col("Name1", T::kText, 255), Col("Name2", T::kText, 255), Col("Expression", T::kMemo),
           Col("Flag", T::kInteger), Col("LvExtra", T::kLongBinary)},
          {Idx("ObjectIdAttribute", {0, 1, 2}, true, true, false, false)}};
}
Table RelationshipTable() {
  using T = ColumnType;
  return {"MSysRelationships",
          {Col("szRelationship", T::kText, 255), Col("grbit", T::kLong), Col("ccolumn", T::kLong),
           Col("icolumn", T::kLong), Col("szObject", T::kText, 255), Col("szColumn", T::kText, 255),
           Col("szReferencedObject", T::kText, 255), Col("szReferencedColumn", T::kText, 255)},
          {Idx("szRelationship", {0}, false, false, true, false), Idx("szObject", {4}, false, false, true, false),
           Idx("szReferencedObject", {6}, false, false, true, false)}};
}

template <typename T>
Value V(T v) {
  Value out;
  out.null = false;
  out.bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
  return out;
}
// The text stays UTF-8; Encode converts it.
Value Text(const std::string& s) { return Value{false, s}; }
Value Raw(std::initializer_list<std::uint8_t> bytes) { return Value{false, std::string(bytes.begin(), bytes.end())}; }

// The table's properties as Access keeps them in its catalog row (LvProp): Required on the
// columns that have it, and AllowZeroLength on text so that empty texts are legal in Access.
std::string PropertyBlob(const Table& t) {
  const std::vector<std::string> names = {"Required", "AllowZeroLength"};
  // A 4-byte tag comes first, then chunks, each with a 4-byte length that counts its 6-byte head,
  // then a 2-byte type.
  Bytes blob = {'M', 'R', '2', 0};
  auto chunk = [&blob](std::uint16_t type, const Bytes& body) {
    Append32(&blob, static_cast<std::uint32_t>(body.size() + 6));
    Append16(&blob, type);
    blob.insert(blob.end(), body.begin(), body.end());
  };
  Bytes name_pool;
  // A name's position in this pool is the index the properties refer to: Required is 0,
  // AllowZeroLength is 1.
  for (const std::string& n : names) {
    const std::string u = Ucs2(n);
    Append16(&name_pool, static_cast<std::uint32_t>(u.size()));
    AppendBytes(&name_pool, u);
  }
  chunk(0x0080, name_pool);
  auto block = [&chunk](const std::string& owner, const Bytes& props) {
    const std::string u = owner.empty() ? std::string() : Ucs2(owner);
    Bytes body;
    // The body's length counts its own 4-byte length and 2-byte name count, hence the 6.
    Append32(&body, static_cast<std::uint32_t>(6 + u.size() + props.size()));
    Append16(&body, static_cast<std::uint32_t>(u.size()));
    AppendBytes(&body, u);
    body.insert(body.end(), props.begin(), props.end());
    return body;
  };
  // The blob holds one leading block that has no owner and no properties.
  chunk(0x0000, block("", {}));
  for (const Column& c : t.columns) {
    Bytes props;
    auto boolean = [&props](std::uint16_t name_index) {
      // The record is 2 + 1 + 1 + 2 + 2 + 1 = 9 bytes long.
      Append16(&props, 9);  // this record's length
      Append8(&props, 0);   // not a design-time-only property
      Append8(&props, static_cast<std::uint32_t>(ColumnType::kBoolean));
      Append16(&props, name_index);
      Append16(&props, 1);
      Append8(&props, 0xFF);  // True
    };
    if (c.required) boolean(0);
    if (IsTextual(c.type)) boolean(1);
    // A column with neither property gets no block.
    if (!props.empty()) chunk(0x0001, block(c.name, props));
  }
  return std::string(blob.begin(), blob.end());
}

// Standard RC4, applied in place. Because it XORs a keystream, applying it twice restores the
// data.
void Rc4(const std::uint8_t* key, std::size_t key_size, std::uint8_t* data, std::size_t size) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[static_cast<std::size_t>(i) % key_size]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t n = 0, i = 0, j = 0; n < size; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[n] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

Bytes HeaderPage(double created) {
  Bytes p(kPageSize, 0);
  p[1] = 0x01;
  // The 16 bytes include the literal's terminating NUL; "4.0" below likewise copies 4.
  std::memcpy(p.data() + 4, "Standard Jet DB", 16);
  p[kHeaderVersion] = 0x01;
  // Values the Access engine writes in every Jet 4 header (their meaning is not documented).
  Put32(&p, 0x18, 0x00000100);
  Put32(&p, 0x1C, 0x00000101);
  for (std::uint32_t i = 0; i < 4; ++i) Put32(&p, 0x20 + 4 * i, 2 + i);
  Put32(&p, 0x98, 0x0654);
  std::memcpy(p.data() + 0x9C, "4.0", 4);
  Put16(&p, kHeaderCodePage, kCodePage1252);
  Put16(&p, kHeaderSortOrder, kGeneralSortOrder);
  // The creation date is stored as the raw bytes of the double.
  std::memcpy(p.data() + kHeaderCreated, &created, 8);
  // An empty password, stored masked with the whole days of the creation date.
  const auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(created));
  for (std::size_t i = 0; i < 40; ++i) p[kHeaderPassword + i] = static_cast<std::uint8_t>(mask >> (8 * (i % 4)));
  // Masking comes last, once every field within 0x18 to 0x97 is set. The values at 0x98 and 0x9C
  // lie past the masked region and stay plain.
  Rc4(kMaskKey, sizeof kMaskKey, p.data() + kMaskedStart, kMaskedLength);
  return p;
}

std::uint32_t DefinitionPages(const Bytes& d) {
  // Pages needed at 4088 definition bytes each, rounded up; for example, 5000 bytes take 2.
  return static_cast<std::uint32_t>((d.size() + kPageSize - kTdefHeader - 1) / (kPageSize - kTdefHeader));
}

// Writes a definition at its first page (reserved before the rows, since data pages name it)
// and on as many pages after the file's end as it needs, chained.
void WriteDefinition(PageFile* file, std::uint32_t first, const Bytes& d) {
  constexpr std::size_t kRoom = kPageSize - kTdefHeader;
  const std::uint32_t count = DefinitionPages(d);
  // Continuation pages are consecutive at the file's end. Page i links to rest + i, and the last
  // links to 0.
  const std::uint32_t rest = count > 1 ? file->Allocate(count - 1) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes page(kPageSize, 0);
    page[0] = kPageTableDef;
    page[1] = 0x01;
    const std::size_t at = i * kRoom;
    const std::size_t n = std::min(kRoom, d.size() - at);
    std::memcpy(page.data() + kTdefHeader, d.data() + at, n);
    Put16(&page, 2, static_cast<std::uint32_t>(kRoom - n));
    Put32(&page, 4, i + 1 < count ? rest + i : 0);
    file->Write(i == 0 ? first : rest + i - 1, page);
  }
}

}  // namespace

struct Jet4Writer::State {
  // file must be declared before longs, which keeps a pointer to it.
  PageFile file;
  LongValues longs;
  std::uint32_t user_tdef = 0;
  std::unique_ptr<TableOut> user;
  bool committed = false;

  State(const std::string& path, const Table& t) : file(path), longs(&file) {
    // The layout is fixed: page 0 is the header, page 1 the map rows, pages 2 to 5 the system
    // definitions, so the user definition is page 6. Data and long-value pages follow as rows
    // arrive.
    file.Allocate(2 + 4);  // header, map rows, the four system definitions
    user_tdef = file.Allocate();
    user = std::make_unique<TableOut>(&file, &longs, t, user_tdef, false);
  }
};

Jet4Writer::Jet4Writer(const std::string& path, const Table& table) {
  // These limits are checked before any file is created.
  if (table.columns.empty() || table.columns.size() > 255) {
    throw MdbError("A table needs 1 to 255 columns.");
  }
  for (const Column& c : table.columns) {
    if ((c.type == ColumnType::kText || c.type == ColumnType::kBinary) && (c.size == 0 || c.size > 255)) {
      throw MdbError("Column '" + c.name + "' needs a size of 1 to 255.");
    }
  }
  state_ = std::make_unique<State>(path, table);
}

Jet4Writer::~Jet4Writer() = default;

// Rows go straight to pages. A row refused by a throw leaves the rows before it in place.
void Jet4Writer::AddRow(const Row& row) { state_->user->Add(row); }

std::uint32_t Jet4Writer::RowCount() const { return state_->user->rows(); }

// Each entry reads "index name: reason".
std::vector<std::string> Jet4Writer::SkippedIndexes() const {
  std::vector<std::string> out;
  for (const IndexOut& x : state_->user->indexes()) {
    if (!x.skipped.empty()) out.push_back(x.def.name + ": " + x.skipped);
  }
  return out;
}

void Jet4Writer::Commit() {
  State& s = *state_;
  // A Commit that succeeded once makes later calls do nothing.
  if (s.committed) return;
  PageFile& file = s.file;
  const double now = OleDateNow();
  constexpr std::uint32_t kObjects = kCatalogPage, kAces = 3, kQueries = 4, kRelations = 5;
  // The system tables are built only now, because their rows depend on the user table. Their
  // definitions occupy the reserved pages 2 to 5, which double as their catalog ids.
  TableOut objects(&file, &s.longs, CatalogTable(), kObjects, true);
  TableOut aces(&file, &s.longs, AceTable(), kAces, true);
  TableOut queries(&file, &s.longs, QueryTable(), kQueries, true);
  TableOut relations(&file, &s.longs, RelationshipTable(), kRelations, true);

  auto object = [&](std::int32_t id, std::int32_t parent, const std::string& name, std::int16_t type,
                    std::uint16_t owner, std::uint32_t flags, const std::string& props) {
    Row r(objects.table().columns.size());
    r[0] = V(id), r[1] = V(parent), r[2] = Text(name), r[3] = V(type);
    r[4] = V(now), r[5] = V(now);
    // The owner value is stored as two bytes, high byte first.
    r[6] = Raw({static_cast<std::uint8_t>(owner >> 8), static_cast<std::uint8_t>(owner)});
    r[7] = V(flags);
    // Column 14 is LvProp, which holds the property blob.
    if (!props.empty()) r[14] = Value{false, props};
    objects.Add(r);
  };
  constexpr std::uint16_t kAdmins = 0x6589, kEngine = 0x648B;
  object(kTablesContainer, kContainerParent, "Tables", 3, kAdmins, kSystemObjectFlags, "");
  object(kDatabasesContainer, kContainerParent, "Databases", 3, kAdmins, kSystemObjectFlags, "");
  object(kRelationshipsContainer, kContainerParent, "Relationships", 3, kAdmins, kSystemObjectFlags, "");
  object(kDatabaseObject, kDatabasesContainer, "MSysDb", 2, kEngine, kSystemObjectFlags, "");
  object(kObjects, kTablesContainer, "MSysObjects", 1, kAdmins, kSystemObjectFlags, "");
  object(kAces, kTablesContainer, "MSysACEs", 1, kAdmins, kSystemObjectFlags, "");
  object(kQueries, kTablesContainer, "MSysQueries", 1, kAdmins, kSystemObjectFlags, "");
  object(kRelations, kTablesContainer, "MSysRelationships", 1, kAdmins, kSystemObjectFlags, "");
  // The user table's catalog id is its definition page.
  object(static_cast<std::int32_t>(s.user_tdef), kTablesContainer, s.user->table().name, 1, kAdmins, 0,
         PropertyBlob(s.user->table()));

  // Permissions as the engine grants them in a new database; the user table inherits those of
  // the Tables container.
  struct Ace {
    std::int32_t object;
    std::uint16_t sid;
    std::int32_t acm;
    bool inheritable;
  };
  const std::int32_t user = static_cast<std::int32_t>(s.user_tdef);
  const Ace kAceRows[] = {
      {kObjects, 0x648B, 393216, false}, {kAces, 0x648B, 393216, false},
      {kQueries, 0x648B, 393216, false}, {kRelations, 0x648B, 917504, false},
      {kTablesContainer, 0x658E, 983294, true}, {kTablesContainer, 0x648B, 393217, false},
      {kRelationshipsContainer, 0x658E, 983294, true}, {kRelationshipsContainer, 0x648B, 393217, false},
      {kDatabasesContainer, 0x648B, 393216, false}, {kDatabaseObject, 0x648B, 393230, false},
      {kDatabaseObject, 0x658B, 14, false}, {kQueries, 0x658B, 20, false},
      {kRelations, 0x658B, 20, false}, {kObjects, 0x658B, 20, false},
      {kTablesContainer, 0x658B, 1048319, true}, {kRelationshipsContainer, 0x658B, 1048575, true},
      {user, 0x658E, 983294, false}, {user, 0x658B, 1048319, false},
  };
  for (const Ace& a : kAceRows) {
    Row r(4);
    r[0] = V(a.object);
    r[1] = Raw({static_cast<std::uint8_t>(a.sid >> 8), static_cast<std::uint8_t>(a.sid)});
    r[2] = V(a.acm);
    // The Yes/No column takes a one-byte value, which Encode turns into the mask bit.
    r[3] = V(static_cast<std::uint8_t>(a.inheritable ? 1 : 0));
    aces.Add(r);
  }
  TableOut* tables[] = {&objects, &aces, &queries, &relations, s.user.get()};
  // Flushing comes before any page list is read, since Pages() lists closed pages only.
  for (TableOut* t : tables) t->Flush();
  s.longs.Flush();

  // Page 1 holds the usage maps as rows.
  const Bytes empty_map = UsageMap(&file, {});
  Bytes long_map = UsageMap(&file, s.longs.Pages());
  std::vector<Bytes> rows_of_page1;
  std::size_t page1_used = kDataRowTable;
  // Each row costs its bytes plus a 2-byte offset, within one 4096-byte page. Rows are numbered in
  // order: 0 is the empty map, 1 the long-value map.
  auto add_row = [&rows_of_page1, &page1_used](const Bytes& b) {
    page1_used += b.size() + 2;
    if (page1_used > kPageSize) throw MdbError("The table has too many indexes for one database page of maps.");
    rows_of_page1.push_back(b);
    return PgRow(1, static_cast<std::uint32_t>(rows_of_page1.size() - 1));
  };
  const std::uint32_t empty_ref = add_row(empty_map);
  const std::uint32_t long_ref = add_row(long_map);
  for (TableOut* t : tables) {
    // BuildIndexes must run before Definition, because it sets each index's root and map pointer.
    t->BuildIndexes(&file, add_row);
    std::vector<std::uint32_t> pages = t->DataPages();
    std::sort(pages.begin(), pages.end());
    const std::uint32_t used = add_row(UsageMap(&file, pages));
    const Bytes d = t->Definition(used, empty_ref, long_ref, empty_ref);
    // Only the user definition may continue onto extra pages.
    if (t != s.user.get() && DefinitionPages(d) != 1) throw MdbError("A system table definition outgrew its page.");
    WriteDefinition(&file, t->tdef_page(), d);
  }
  {
    // Page 1 is built last, once every map row is known, in the same layout RowPages uses.
    Bytes p(kPageSize, 0);
    std::size_t top = kPageSize;
    for (std::size_t i = 0; i < rows_of_page1.size(); ++i) {
      top -= rows_of_page1[i].size();
      std::memcpy(p.data() + top, rows_of_page1[i].data(), rows_of_page1[i].size());
      Put16(&p, kDataRowTable + 2 * i, static_cast<std::uint32_t>(top));
    }
    p[0] = kPageData;
    p[1] = 0x01;
    Put16(&p, 2, static_cast<std::uint32_t>(top - kDataRowTable - 2 * rows_of_page1.size()));
    Put16(&p, kDataRowCount, static_cast<std::uint32_t>(rows_of_page1.size()));
    file.Write(1, p);
  }
  // The header is written last. Finish then syncs the file and renames it onto the target.
  file.Write(0, HeaderPage(now));
  file.Finish();
  s.committed = true;
}

}  // namespace zelvo::mdb
