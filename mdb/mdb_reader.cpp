// The reader over libmdb. libmdb's bound-value API loses information (null and empty text look
// alike, binary values stop at the first zero byte, long memos are cut at the bind size, dates
// before 1899-12-30 and doubles print wrongly), so rows are cracked here and every value is
// taken raw from the page; libmdb still walks the catalog, the table definition and the pages.
#include "mdb/mdb_reader.h"

// glib first: mdbtools.h uses its types without including it under C++.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "mdb/jet_text.h"

namespace zelvo::mdb {
namespace {

constexpr int kOffsetMask = 0x1FFF;
// Row offset flags. A row moved to another page leaves a 4-byte page/row pointer behind under
// kOverflowRow; the moved row itself carries kDeletedRow, so a page walk meets it only once,
// through its pointer. (libmdb names the two the other way round and treats a pointer as a
// deleted row, which loses moved rows; we follow the pointers ourselves.)
constexpr int kDeletedRow = 0x8000;
constexpr int kOverflowRow = 0x4000;

// libmdb reports its troubles with fprintf on stderr (and a few on stdout), while what matters
// to us comes back as return values, which become our own MdbError. While libmdb runs, both
// C streams point at a sink; glibc lets the two variables be set like any other.
class QuietLibmdb {
 public:
  QuietLibmdb() : err_(stderr), out_(stdout) {
    static FILE* const sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
      stderr = sink;
      stdout = sink;
    }
  }
  ~QuietLibmdb() {
    stderr = err_;
    stdout = out_;
  }
  QuietLibmdb(const QuietLibmdb&) = delete;
  QuietLibmdb& operator=(const QuietLibmdb&) = delete;

 private:
  FILE* err_;
  FILE* out_;
};

// What we check ourselves before libmdb sees the file: the signature, the version and that the
// size is a whole number of pages. libmdb takes much on trust after that.
void CheckHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t total,
                 const std::string& what) {
  static constexpr char kJet[] = "Standard Jet DB";
  static constexpr char kAce[] = "Standard ACE DB";
  if (size < 0x20 || bytes[0] != 0 ||
      (std::memcmp(bytes + 4, kJet, sizeof kJet) != 0 &&
       std::memcmp(bytes + 4, kAce, sizeof kAce) != 0)) {
    throw MdbError(what + " is not an Access database (MDB) file.");
  }
  const std::uint64_t page = bytes[0x14] == 0 ? 2048 : 4096;
  if (total < 3 * page || total % page != 0) {
    throw MdbError(what + " is damaged: its size is not a whole number of pages.");
  }
}

int CompareNoCase(const std::string& a, const std::string& b) {
  return g_ascii_strcasecmp(a.c_str(), b.c_str());
}

ColumnType TypeOf(int code) { return static_cast<ColumnType>(code); }

std::uint32_t FixedWidth(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return 0;
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: case ColumnType::kSingle: return 4;
    case ColumnType::kCurrency: case ColumnType::kDouble: case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    case ColumnType::kNumeric: return 17;
    default: return 0;
  }
}

}  // namespace

int DaoTypeOf(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return kDaoBoolean;
    case ColumnType::kByte: return kDaoByte;
    case ColumnType::kInteger: return kDaoInteger;
    case ColumnType::kLong: return kDaoLong;
    case ColumnType::kCurrency: return kDaoCurrency;
    case ColumnType::kSingle: return kDaoSingle;
    case ColumnType::kDouble: return kDaoDouble;
    case ColumnType::kDateTime: return kDaoDate;
    case ColumnType::kBinary: return kDaoBinary;
    case ColumnType::kText: return kDaoText;
    case ColumnType::kLongBinary: return kDaoLongBinary;
    case ColumnType::kMemo: return kDaoMemo;
    case ColumnType::kGuid: return kDaoGuid;
    case ColumnType::kNumeric: return kDaoDecimal;
    default: return 0;
  }
}

struct Reader::State {
  // Reads page `n` of the file for the checks made before libmdb walks a structure.
  std::function<bool(std::uint32_t n, std::uint8_t* page)> read_page;
  MdbHandle* mdb = nullptr;
  std::string what;  // how messages name the file
  std::uint64_t pages = 0;  // in the file
  MdbTableDef* table = nullptr;
  Table info;

  ~State() {
    const QuietLibmdb quiet;
    if (table != nullptr) mdb_free_tabledef(table);
    if (mdb != nullptr) mdb_close(mdb);
  }

  MdbCatalogEntry* Find(const std::string& name) const {
    for (guint i = 0; mdb->catalog != nullptr && i < mdb->catalog->len; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (entry->object_type == MDB_TABLE && CompareNoCase(entry->object_name, name) == 0) {
        return entry;
      }
    }
    return nullptr;
  }

  std::string Damaged() const { return what + " is damaged."; }

  // libmdb follows a table definition's page chain and usage-map pointers without checking
  // them (a bad map pointer crashes it): check them first. Returns the definition's bytes
  // across its pages, each page after the first without its 8-byte header.
  std::vector<std::uint8_t> CheckDefinition(std::uint32_t page) const {
    const bool jet3 = IS_JET3(mdb);
    const std::size_t size = jet3 ? 2048 : 4096;
    std::vector<std::uint8_t> out, buf(size);
    std::uint32_t next = page;
    for (std::uint64_t n = 0; next != 0; ++n) {
      if (n >= pages || next >= pages || !read_page(next, buf.data()) || buf[0] != MDB_PAGE_TABLE) {
        throw MdbError(Damaged());
      }
      if (n == 0) {
        // The usage map of the table's pages and the one of its pages with free space.
        for (const int at : {jet3 ? 35 : 55, jet3 ? 39 : 59}) CheckMap(mdb_get_int32(buf.data(), at));
      }
      out.insert(out.end(), buf.begin() + (n == 0 ? 0 : 8), buf.end());
      next = static_cast<std::uint32_t>(mdb_get_int32(buf.data(), 4));
    }
    return out;
  }

  // The steps every table takes on its way in, the catalog's included: the definition's pages
  // checked, libmdb's reading of the definition and its columns, and the column count checked.
  // Returns the definition's bytes; `columns` gets the columns in definition order and
  // `column_numbers` their numbers in the definition. REQUIRES: `table` is null. On failure
  // `table` holds whatever libmdb read, for the next table or the destructor to free.
  std::vector<std::uint8_t> LoadTable(MdbCatalogEntry* entry, std::vector<Column>* columns,
                                      std::vector<int>* column_numbers) {
    std::vector<std::uint8_t> definition = CheckDefinition(static_cast<std::uint32_t>(entry->table_pg));
    table = mdb_read_table(entry);
    if (table == nullptr || mdb_read_columns(table) == nullptr) throw MdbError(Damaged());
    if (table->num_cols == 0 || table->num_cols > MDB_MAX_COLS) throw MdbError(Damaged());
    for (unsigned i = 0; i < table->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
      column_numbers->push_back(col->col_num);
      Column c;
      c.name = col->name;
      c.type = TypeOf(col->col_type);
      c.size = static_cast<std::uint32_t>(std::max(col->col_size, 0));
      // Jet 4 sizes text in bytes of UCS-2.
      if (c.type == ColumnType::kText && !IS_JET3(mdb)) c.size /= 2;
      if (c.type == ColumnType::kMemo || c.type == ColumnType::kLongBinary) c.size = 0;
      c.auto_increment = col->is_long_auto != 0;
      const char* required = mdb_col_get_prop(col, "Required");
      c.required = required != nullptr && std::strcmp(required, "yes") == 0;
      const char* format = mdb_col_get_prop(col, "Format");
      if (format != nullptr) c.format = format;
      // libmdb files the two the other way round (its own numeric printing swaps them back).
      c.precision = static_cast<std::uint8_t>(col->col_scale);
      c.scale = static_cast<std::uint8_t>(col->col_prec);
      columns->push_back(std::move(c));
    }
    return definition;
  }

  void CheckMap(long pg_row) const {
    const bool jet3 = IS_JET3(mdb);
    const std::size_t size = jet3 ? 2048 : 4096;
    const int count_at = jet3 ? 8 : 12;
    const auto page = static_cast<std::uint32_t>(static_cast<unsigned long>(pg_row) >> 8);
    const auto row = static_cast<int>(pg_row & 0xFF);
    std::vector<std::uint8_t> buf(size);
    if (page == 0 || page >= pages || !read_page(page, buf.data())) throw MdbError(Damaged());
    const int rows = mdb_get_int16(buf.data(), count_at);
    if (row >= rows || count_at + 2 + 2 * rows > static_cast<int>(size)) throw MdbError(Damaged());
    const int start = mdb_get_int16(buf.data(), count_at + 2 + 2 * row) & kOffsetMask;
    const int end = row == 0 ? static_cast<int>(size) : (mdb_get_int16(buf.data(), count_at + 2 * row) & kOffsetMask);
    if (start >= end || end > static_cast<int>(size) || (buf[start] == 0 && end - start < 5) || buf[start] > 1) {
      throw MdbError(Damaged());
    }
  }

  // The index definitions of a table definition, read here rather than by libmdb: libmdb pairs
  // an index's name with its columns by the logical index number where the definition pairs
  // them by the number of the physical index, so it loses or swaps the columns of tables whose
  // two numberings differ. `column_numbers` are the definition's column numbers in the order
  // of Table::columns. Relationship indexes belong to the relationship and are left out.
  std::vector<Index> ReadIndexes(const std::vector<std::uint8_t>& d,
                                 const std::vector<int>& column_numbers) const {
    const bool jet3 = IS_JET3(mdb);
    struct Layout {
      std::size_t columns, logical_count, real_count, first, real_count_entry, column_entry,
          name_length, real_entry, real_columns, real_flags, logical_entry, logical_real,
          logical_type;
    };
    static constexpr Layout kJet3 = {25, 27, 31, 43, 8, 18, 1, 39, 0, 38, 20, 4, 19};
    static constexpr Layout kJet4 = {45, 47, 51, 63, 12, 25, 2, 52, 4, 46, 28, 8, 23};
    const Layout& l = jet3 ? kJet3 : kJet4;
    std::size_t at = 0;
    auto need = [&](std::size_t from, std::size_t n) {
      if (from > d.size() || d.size() - from < n) throw MdbError(Damaged());
    };
    auto u8 = [&](std::size_t from) { need(from, 1); return static_cast<std::uint32_t>(d[from]); };
    auto u16 = [&](std::size_t from) { need(from, 2); return u8(from) | u8(from + 1) << 8; };
    auto u32 = [&](std::size_t from) { return u16(from) | u16(from + 2) << 16; };
    auto name = [&]() {
      const std::uint32_t n = l.name_length == 1 ? u8(at) : u16(at);
      at += l.name_length;
      need(at, n);
      std::string text = Text(d.data() + at, n);
      at += n;
      return text;
    };

    const std::uint32_t columns = u16(l.columns);
    const std::uint32_t logical = u32(l.logical_count);
    const std::uint32_t real = u32(l.real_count);
    // A definition holds at most a few dozen indexes; anything larger is damage.
    if (logical > 1000 || real > 1000) throw MdbError(Damaged());
    at = l.first + static_cast<std::size_t>(real) * l.real_count_entry +
         static_cast<std::size_t>(columns) * l.column_entry;
    for (std::uint32_t i = 0; i < columns; ++i) (void)name();

    struct Real {
      std::vector<int> columns;
      std::vector<bool> descending;
      std::uint32_t flags = 0;
    };
    std::vector<Real> reals(real);
    for (Real& r : reals) {
      need(at, l.real_entry);
      for (std::size_t k = 0; k < 10; ++k) {
        const std::size_t key = at + l.real_columns + 3 * k;
        const std::uint32_t number = u16(key);
        if (number == 0xFFFF) continue;
        const auto found = std::find(column_numbers.begin(), column_numbers.end(), static_cast<int>(number));
        if (found == column_numbers.end()) throw MdbError(Damaged());
        r.columns.push_back(static_cast<int>(found - column_numbers.begin()));
        r.descending.push_back((u8(key + 2) & 0x01) == 0);
      }
      r.flags = u8(at + l.real_flags);
      at += l.real_entry;
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> slots;  // physical index, type
    for (std::uint32_t i = 0; i < logical; ++i) {
      need(at, l.logical_entry);
      slots.emplace_back(u32(at + l.logical_real), static_cast<std::uint8_t>(u8(at + l.logical_type)));
      at += l.logical_entry;
    }
    std::vector<Index> out;
    for (const auto& [number, type] : slots) {
      const std::string index_name = name();
      if (type == 2) continue;
      if (number >= real || reals[number].columns.empty()) throw MdbError(Damaged());
      const Real& r = reals[number];
      Index x;
      x.name = index_name;
      x.columns = r.columns;
      x.descending = r.descending;
      x.primary = type == 1;
      x.unique = x.primary || (r.flags & 0x01) != 0;
      x.ignore_nulls = (r.flags & 0x02) != 0;
      x.required = (r.flags & 0x08) != 0;
      out.push_back(std::move(x));
    }
    return out;
  }

  // Text and memo bytes as stored, to UTF-8.
  std::string Text(const std::uint8_t* data, std::size_t size) const {
    return IS_JET3(mdb) ? Cp1252TextToUtf8(data, size) : Jet4TextToUtf8(data, size);
  }

  // The bytes of a memo or long binary value from its 12-byte reference in the row.
  std::string LongValue(const std::uint8_t* ref, std::size_t ref_size) const {
    if (ref_size < 12) throw MdbError(Damaged());
    const std::uint32_t word = static_cast<std::uint32_t>(mdb_get_int32(const_cast<std::uint8_t*>(ref), 0));
    const std::uint32_t length = word & 0x3FFFFFFF;
    std::string out;
    if ((word & 0x80000000U) != 0) {  // stored in the row after the reference
      if (ref_size - 12 < length) throw MdbError(Damaged());
      out.assign(reinterpret_cast<const char*>(ref) + 12, length);
      return out;
    }
    const bool single = (word & 0x40000000U) != 0;
    auto pg_row = static_cast<std::uint32_t>(mdb_get_int32(const_cast<std::uint8_t*>(ref), 4));
    // Each row of a chain carries at least one byte and no page comes twice in a sound chain,
    // so a chain longer than the value or the file is a loop.
    for (std::uint32_t n = 0; out.size() < length || (single && n == 0); ++n) {
      if (pg_row == 0 || n > length || n > pages) throw MdbError(Damaged());
      void* buf = nullptr;
      int start = 0;
      std::size_t size = 0;
      if (mdb_find_pg_row(mdb, static_cast<int>(pg_row), &buf, &start, &size) != 0 ||
          start + size > static_cast<std::size_t>(mdb->fmt->pg_size)) {
        throw MdbError(Damaged());
      }
      const auto* row = static_cast<const std::uint8_t*>(buf) + start;
      if (single) {
        out.assign(reinterpret_cast<const char*>(row), std::min<std::size_t>(size, length));
        break;
      }
      if (size <= 4) throw MdbError(Damaged());
      pg_row = static_cast<std::uint32_t>(mdb_get_int32(const_cast<std::uint8_t*>(row), 0));
      out.append(reinterpret_cast<const char*>(row) + 4, size - 4);
    }
    // A chain ends with a zero pointer: libmdb, which reads the catalog's values, follows one
    // until it meets that, so a chain that goes on would hold it for ever.
    if (out.size() < length || (!single && pg_row != 0)) throw MdbError(Damaged());
    out.resize(length);
    return out;
  }
};

namespace {

class TableRows : public Reader::RowCursor {
 public:
  // `as_libmdb`: walk the rows as libmdb does, skipping those under kOverflowRow and reading
  // every other one where it stands; CheckCatalog sees what libmdb is about to see.
  explicit TableRows(Reader::State* state, bool as_libmdb = false)
      : state_(state), fields_(state->table->num_cols), as_libmdb_(as_libmdb) {
    mdb_rewind_table(state_->table);
  }

  std::uint32_t RowCount() const override { return state_->table->num_rows; }

  bool Next(Row* row) override {
    const QuietLibmdb quiet;
    MdbHandle* mdb = state_->mdb;
    MdbTableDef* table = state_->table;
    const int page_size = static_cast<int>(mdb->fmt->pg_size);
    while (true) {
      if (!on_page_ || next_row_ >= rows_on_page_) {
        if (mdb_read_next_dpg(table) == 0) {
          // libmdb passes over pages its usage map names but the table does not own; the rows
          // they should have held are missing, and the definition's count tells.
          if (returned_ < table->num_rows) throw MdbError(state_->Damaged());
          return false;
        }
        on_page_ = true;
        next_row_ = 0;
        rows_on_page_ = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
        if (mdb->fmt->row_count_offset + 2 + 2 * rows_on_page_ > page_size) {
          throw MdbError(state_->Damaged());
        }
      }
      const int number = next_row_++;
      int start = 0;
      std::size_t size = 0;
      if (mdb_find_row(mdb, number, &start, &size) != 0 || size == 0) continue;
      if ((start & (as_libmdb_ ? kOverflowRow : kDeletedRow)) != 0) continue;
      const bool moved = !as_libmdb_ && (start & kOverflowRow) != 0;
      start &= kOffsetMask;
      if (start + size > static_cast<std::size_t>(page_size)) throw MdbError(state_->Damaged());
      if (moved) {
        FollowMovedRow(start, size, row);
      } else {
        Crack(start, size, row);
      }
      ++returned_;
      return true;
    }
  }

 private:
  void Crack(int start, std::size_t size, Row* row) {
    if (mdb_crack_row(state_->table, start, size, fields_.data()) < 0) throw MdbError(state_->Damaged());
    Fill(start, size, row);
  }

  // The row at the page/row pointer left at [start, start + size) of the current page. The
  // row is read from its own page, which must be a data page of this table, and must be there
  // itself: one move, no chains. The current page is read back afterwards.
  void FollowMovedRow(int start, std::size_t size, Row* row) {
    MdbHandle* mdb = state_->mdb;
    MdbTableDef* table = state_->table;
    const auto page_size = static_cast<std::size_t>(mdb->fmt->pg_size);
    if (size < 4) throw MdbError(state_->Damaged());
    const auto pg_row = static_cast<std::uint32_t>(mdb_get_int32(mdb->pg_buf, start));
    const std::uint32_t page = pg_row >> 8;
    const int number = static_cast<int>(pg_row & 0xFF);
    const std::uint32_t here = table->cur_phys_pg;
    if (page == 0 || page >= state_->pages ||
        mdb_read_pg(mdb, page) != static_cast<ssize_t>(page_size) || mdb->pg_buf[0] != MDB_PAGE_DATA ||
        static_cast<unsigned long>(mdb_get_int32(mdb->pg_buf, 4)) != table->entry->table_pg ||
        number >= mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset)) {
      throw MdbError(state_->Damaged());
    }
    int target = 0;
    std::size_t target_size = 0;
    if (mdb_find_row(mdb, number, &target, &target_size) != 0 || target_size == 0 ||
        (target & kOverflowRow) != 0) {
      throw MdbError(state_->Damaged());
    }
    target &= kOffsetMask;
    if (target + target_size > page_size) throw MdbError(state_->Damaged());
    Crack(target, target_size, row);
    if (mdb_read_pg(mdb, here) != static_cast<ssize_t>(page_size)) throw MdbError(state_->Damaged());
  }

  void Fill(int row_start, std::size_t row_size, Row* row) {
    MdbHandle* mdb = state_->mdb;
    MdbTableDef* table = state_->table;
    const Table& info = state_->info;
    row->assign(info.columns.size(), Value{});
    for (unsigned i = 0; i < table->num_cols; ++i) {
      const MdbField& f = fields_[i];
      if (f.colnum < 0 || static_cast<std::size_t>(f.colnum) >= info.columns.size()) {
        throw MdbError(state_->Damaged());
      }
      Value& v = (*row)[static_cast<std::size_t>(f.colnum)];
      const ColumnType type = info.columns[static_cast<std::size_t>(f.colnum)].type;
      if (type == ColumnType::kBoolean) {  // the null mask bit is the value
        v.null = false;
        v.bytes.assign(1, f.is_null ? '\0' : '\1');
        continue;
      }
      if (f.is_null) continue;
      if (f.start < row_start || f.siz < 0 ||
          static_cast<std::size_t>(f.start) + static_cast<std::size_t>(f.siz) >
              static_cast<std::size_t>(row_start) + row_size) {
        throw MdbError(state_->Damaged());
      }
      const std::uint8_t* data = mdb->pg_buf + f.start;
      const auto size = static_cast<std::size_t>(f.siz);
      v.null = false;
      switch (type) {
        case ColumnType::kText:
          v.bytes = state_->Text(data, size);
          break;
        case ColumnType::kMemo: {
          const std::string raw = state_->LongValue(data, size);
          v.bytes = state_->Text(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
          break;
        }
        case ColumnType::kLongBinary:
          v.bytes = state_->LongValue(data, size);
          break;
        case ColumnType::kBinary:
          v.bytes.assign(reinterpret_cast<const char*>(data), size);
          break;
        default: {
          const std::uint32_t width = FixedWidth(type);
          if (width == 0 || size < width) throw MdbError(state_->Damaged());
          v.bytes.assign(reinterpret_cast<const char*>(data), width);
        }
      }
    }
  }

  Reader::State* state_;
  std::vector<MdbField> fields_;
  bool on_page_ = false;
  int next_row_ = 0;
  int rows_on_page_ = 0;
  std::uint32_t returned_ = 0;
  bool as_libmdb_;
};

// Whether `blob` is a property block libmdb can take apart without reading outside it or
// looping: its chunks, the name lists and the property records in them all have lengths that
// fit and move forward, and every value lies inside. `page_size` bounds the values libmdb
// reads from its page buffer instead of the block (currency, decimal).
bool SoundProperties(const std::string& blob, std::size_t page_size) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(blob.data());
  auto u16 = [b](std::size_t at) { return static_cast<std::size_t>(b[at] | b[at + 1] << 8); };
  const std::size_t size = blob.size();
  if (size < 4 || (blob.compare(0, 4, std::string("KKD\0", 4)) != 0 && blob.compare(0, 4, std::string("MR2\0", 4)) != 0)) {
    return true;  // libmdb declines a block it does not recognise
  }
  std::size_t names = 0;
  for (std::size_t pos = 4; pos < size;) {
    if (size - pos < 6) return false;
    const std::size_t length = u16(pos) | u16(pos + 2) << 16, type = u16(pos + 4);
    if (length < 6 || length > size - pos) return false;
    const std::size_t begin = pos + 6, end = pos + length;
    if (type == 0x80) {
      names = 0;
      for (std::size_t at = begin; at < end; ++names) {
        if (end - at < 2 || u16(at) > end - at - 2) return false;
        at += 2 + u16(at);
      }
    } else if ((type <= 0x02) && names > 0) {
      if (end - begin < 6 || u16(begin + 4) > end - begin - 6) return false;
      for (std::size_t at = begin + 6 + u16(begin + 4); at < end;) {
        if (end - at < 8) return false;
        const std::size_t record = u16(at), kind = b[at + 3], element = u16(at + 4), value = u16(at + 6);
        if (element >= names) break;  // where libmdb stops reading the block
        std::size_t width = value;
        switch (kind) {
          case MDB_BOOL: case MDB_BYTE: width = 1; break;
          case MDB_INT: width = 2; break;
          case MDB_LONGINT: case MDB_FLOAT: case MDB_COMPLEX: width = 4; break;
          case MDB_DOUBLE: case MDB_DATETIME: width = 8; break;
          case MDB_REPID: width = 16; break;
          case MDB_MONEY: case MDB_NUMERIC:
            if (at + 8 + 17 > page_size) return false;
            width = kind == MDB_MONEY ? 8 : 17;
            break;
          default: break;
        }
        if (std::max(width, value) > end - at - 8 || record < 8 || record > end - at) return false;
        at += record;
      }
    }
    pos = end;
  }
  return true;
}

// libmdb reads the catalog's rows and takes apart each one's properties (LvProp) with no check
// of a length: a chunk of length 0 loops until memory runs out, others read past the value, and
// a long-value chain that loops is followed for ever. The catalog is read here first, through
// the same checks as any table, and its properties are checked as libmdb will read them.
void CheckCatalog(Reader::State* state) {
  MdbCatalogEntry entry{};
  entry.mdb = state->mdb;
  entry.object_type = MDB_TABLE;
  entry.table_pg = 2;
  std::snprintf(entry.object_name, sizeof entry.object_name, "%s", "MSysObjects");
  state->info = Table{};
  std::vector<int> column_numbers;
  (void)state->LoadTable(&entry, &state->info.columns, &column_numbers);
  int props = -1;
  for (std::size_t i = 0; i < state->info.columns.size(); ++i) {
    if (CompareNoCase(state->info.columns[i].name, "LvProp") == 0) props = static_cast<int>(i);
  }
  struct Forget {
    Reader::State* state;
    ~Forget() {
      mdb_free_tabledef(state->table);
      state->table = nullptr;
      state->info = Table{};
    }
  } forget{state};
  if (props < 0 || state->info.columns[static_cast<std::size_t>(props)].type != ColumnType::kLongBinary) return;
  TableRows rows(state, true);
  Row row;
  while (rows.Next(&row)) {
    const Value& v = row[static_cast<std::size_t>(props)];
    if (!v.null && !SoundProperties(v.bytes, static_cast<std::size_t>(state->mdb->fmt->pg_size))) {
      throw MdbError(state->Damaged());
    }
  }
}

std::unique_ptr<Reader::State> Start(MdbHandle* mdb, std::string what, std::uint64_t size,
                                     std::function<bool(std::uint32_t, std::uint8_t*)> read_page) {
  if (mdb == nullptr) throw MdbError(what + " cannot be opened as an Access database (MDB) file.");
  auto state = std::make_unique<Reader::State>();
  state->mdb = mdb;
  state->what = std::move(what);
  state->read_page = std::move(read_page);
  state->pages = size / static_cast<std::uint64_t>(mdb->fmt->pg_size);
  CheckCatalog(state.get());
  // Once only: reading a table by name would reread the catalog and free the entries we hold.
  if (mdb_read_catalog(mdb, MDB_TABLE) == nullptr) throw MdbError(state->Damaged());
  return state;
}

}  // namespace

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::~Reader() = default;

std::unique_ptr<Reader> Reader::Open(const std::string& path) {
  const std::string what = "File \"" + path + "\"";
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw MdbError("Cannot open file \"" + path + "\".");
  const auto total = static_cast<std::uint64_t>(in.tellg());
  std::uint8_t head[0x20] = {};
  in.seekg(0);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  CheckHeader(head, static_cast<std::size_t>(in.gcount()), total, what);
  const std::size_t page_size = head[0x14] == 0 ? 2048 : 4096;
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  auto read_page = [file, page_size](std::uint32_t n, std::uint8_t* page) {
    file->clear();
    file->seekg(static_cast<std::streamoff>(n) * static_cast<std::streamoff>(page_size));
    file->read(reinterpret_cast<char*>(page), static_cast<std::streamsize>(page_size));
    return file->gcount() == static_cast<std::streamsize>(page_size);
  };
  const QuietLibmdb quiet;
  return std::unique_ptr<Reader>(
      new Reader(Start(mdb_open(path.c_str(), MDB_NOFLAGS), what, total, read_page)));
}

std::unique_ptr<Reader> Reader::OpenBuffer(const std::uint8_t* bytes, std::size_t size) {
  const std::string what = "The database";
  CheckHeader(bytes, size, size, what);
  const std::size_t page_size = bytes[0x14] == 0 ? 2048 : 4096;
  auto read_page = [bytes, size, page_size](std::uint32_t n, std::uint8_t* page) {
    if ((static_cast<std::uint64_t>(n) + 1) * page_size > size) return false;
    std::memcpy(page, bytes + static_cast<std::size_t>(n) * page_size, page_size);
    return true;
  };
  const QuietLibmdb quiet;
  return std::unique_ptr<Reader>(new Reader(
      Start(mdb_open_buffer(const_cast<std::uint8_t*>(bytes), size, MDB_NOFLAGS), what, size, read_page)));
}

bool Reader::Jet3() const { return IS_JET3(state_->mdb); }

std::vector<std::string> Reader::TableNames() const {
  std::vector<std::string> names;
  GPtrArray* catalog = state_->mdb->catalog;
  for (guint i = 0; catalog != nullptr && i < catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
    if (mdb_is_user_table(entry)) names.emplace_back(entry->object_name);
  }
  return names;
}

Table Reader::ReadTable(const std::string& name) {
  const QuietLibmdb quiet;
  State& s = *state_;
  MdbCatalogEntry* entry = s.Find(name);
  if (entry == nullptr) throw MdbError("Table '" + name + "' not found.");
  if (s.table != nullptr) {
    mdb_free_tabledef(s.table);
    s.table = nullptr;
  }
  // Forgotten before the new table loads: should it fail half-way, the next Rows reads its
  // table afresh instead of walking what libmdb read with the old table's columns.
  s.info = Table{};
  Table info;
  info.name = entry->object_name;
  std::vector<int> column_numbers;
  const std::vector<std::uint8_t> definition = s.LoadTable(entry, &info.columns, &column_numbers);
  info.indexes = s.ReadIndexes(definition, column_numbers);
  s.info = info;
  return info;
}

std::unique_ptr<Reader::RowCursor> Reader::Rows(const std::string& name) {
  if (state_->table == nullptr || CompareNoCase(state_->info.name, name) != 0) ReadTable(name);
  return std::make_unique<TableRows>(state_.get());
}

}  // namespace zelvo::mdb
