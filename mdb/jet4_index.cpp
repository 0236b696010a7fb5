// Index keys and pages. A key is the concatenation, column by column, of a flag byte (0x00 for
// no value, 0x7F before a value) and the value in a form whose bytes sort as the values do;
// an entry is the key and the row's page/row pointer. Leaf pages hold the entries in order;
// when they need more than one page, node pages above them hold each child's last entry.
#include "mdb/jet4_index.h"

#include <algorithm>
#include <cstring>

#include "mdb/jet4_format.h"
#include "mdb/jet_text.h"

namespace zelvo::mdb::jet4 {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kNoValue = '\x00';
constexpr char kValue = '\x7F';
// A key longer than this cannot share a page with enough others to keep the tree shallow;
// Access does not key text beyond 255 characters either.
constexpr std::size_t kMaxKey = 1024;

// The stored little-endian bytes of a number, most significant first.
std::string BigEndian(const std::string& stored) { return std::string(stored.rbegin(), stored.rend()); }

// Binary data in runs of 8 bytes, each followed by 9 while more follows, the last one padded
// with zeros and followed by its own length.
void AppendBinary(const std::string& data, std::string* key) {
  std::size_t at = 0;
  for (; data.size() - at > 8; at += 8) {
    key->append(data, at, 8);
    key->push_back('\x09');
  }
  if (at == data.size()) return;
  const std::size_t n = data.size() - at;
  key->append(data, at, n);
  key->append(8 - n, '\0');
  key->push_back(static_cast<char>(n));
}

bool Keyable(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: case ColumnType::kByte: case ColumnType::kInteger: case ColumnType::kLong:
    case ColumnType::kCurrency: case ColumnType::kSingle: case ColumnType::kDouble:
    case ColumnType::kDateTime: case ColumnType::kBinary: case ColumnType::kText: case ColumnType::kGuid:
      return true;
    default:
      return false;
  }
}

std::string PointerBytes(std::uint32_t pg_row) {
  // The page in three bytes, most significant first, then the row.
  return {static_cast<char>(pg_row >> 24), static_cast<char>(pg_row >> 16), static_cast<char>(pg_row >> 8),
          static_cast<char>(pg_row)};
}

Bytes IndexPage(std::uint8_t type, std::uint32_t tdef_page, std::uint32_t prev, std::uint32_t next,
                std::uint32_t tail, const std::vector<std::string>& entries) {
  Bytes p(kPageSize, 0);
  p[0] = type;
  p[1] = 0x01;
  Put32(&p, 4, tdef_page);
  Put32(&p, kIndexPrevPage, prev);
  Put32(&p, kIndexNextPage, next);
  Put32(&p, kIndexTailPage, tail);
  // No prefix shared by the entries (0 at kIndexPrefixLength): every entry is whole.
  std::size_t used = 0;
  for (const std::string& e : entries) {
    std::memcpy(p.data() + kIndexEntries + used, e.data(), e.size());
    used += e.size();
    p[kIndexEntryMask + used / 8] |= static_cast<std::uint8_t>(1u << (used % 8));
  }
  Put16(&p, 2, static_cast<std::uint32_t>(kPageSize - kIndexEntries - used));
  return p;
}

// A page of one level: its number and its last entry (key and row pointer) as its parent
// names it.
struct Child {
  std::uint32_t page;
  std::string last;
};

// Consecutive children that share a parent page, as [begin, end).
std::vector<std::pair<std::size_t, std::size_t>> Group(const std::vector<Child>& children) {
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  std::size_t begin = 0, used = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::size_t size = children[i].last.size() + 4;
    if (i > begin && used + size > kIndexPageRoom) {
      groups.emplace_back(begin, i);
      begin = i, used = 0;
    }
    used += size;
  }
  groups.emplace_back(begin, children.size());
  return groups;
}

}  // namespace

std::string UnkeyableReason(const std::vector<Column>& columns, const Index& index) {
  if (index.columns.empty() || index.columns.size() > 10) return "an index has 1 to 10 columns";
  for (std::size_t k = 0; k < index.columns.size(); ++k) {
    const Column& c = columns[static_cast<std::size_t>(index.columns[k])];
    if (!Keyable(c.type)) return "column '" + c.name + "' is of a type Access does not index";
    if (k < index.descending.size() && index.descending[k]) return "descending keys are not written";
  }
  return "";
}

bool RowKey(const std::vector<Column>& columns, const Index& index, const Row& row,
            std::string* key, std::size_t* nulls, std::string* why) {
  key->clear();
  *nulls = 0;
  for (const int position : index.columns) {
    const Column& c = columns[static_cast<std::size_t>(position)];
    const Value& v = row[static_cast<std::size_t>(position)];
    if (c.type == ColumnType::kBoolean) {  // No sorts after Yes
      const bool yes = !v.null && !v.bytes.empty() && v.bytes[0] != 0;
      key->push_back(kValue);
      key->push_back(yes ? '\x00' : '\xFF');
      continue;
    }
    if (v.null) {
      key->push_back(kNoValue);
      ++*nulls;
      continue;
    }
    key->push_back(kValue);
    switch (c.type) {
      case ColumnType::kByte:
        key->append(v.bytes);
        break;
      case ColumnType::kInteger: case ColumnType::kLong: case ColumnType::kCurrency: {
        std::string b = BigEndian(v.bytes);  // two's complement: flipping the sign bit orders it
        b[0] = static_cast<char>(b[0] ^ 0x80);
        key->append(b);
        break;
      }
      case ColumnType::kSingle: case ColumnType::kDouble: case ColumnType::kDateTime: {
        // IEEE: a positive number sorts with its sign bit set; a negative one with every bit
        // inverted, so that larger magnitudes come first.
        std::string b = BigEndian(v.bytes);
        if ((b[0] & 0x80) == 0) {
          b[0] = static_cast<char>(b[0] ^ 0x80);
        } else {
          for (char& x : b) x = static_cast<char>(~x);
        }
        key->append(b);
        break;
      }
      case ColumnType::kGuid: {
        // In written order: the first three groups are stored little-endian.
        std::string g = v.bytes;
        std::reverse(g.begin(), g.begin() + 4);
        std::reverse(g.begin() + 4, g.begin() + 6);
        std::reverse(g.begin() + 6, g.begin() + 8);
        AppendBinary(g, key);
        break;
      }
      case ColumnType::kBinary:
        AppendBinary(v.bytes, key);
        break;
      case ColumnType::kText: {
        std::string text;
        if (!Jet4GeneralSortKey(v.bytes, &text)) {
          *why = "a value of column '" + c.name +
                 "' holds a character whose place in Access's sort order is not established";
          return false;
        }
        key->append(text);
        break;
      }
      default:
        *why = "column '" + c.name + "' is of a type Access does not index";
        return false;
    }
  }
  if (key->size() > kMaxKey) {
    *why = "a key is longer than " + std::to_string(kMaxKey) + " bytes";
    return false;
  }
  return true;
}

std::uint32_t WriteIndexPages(const std::vector<IndexEntry>& entries, std::uint32_t tdef_page,
                              const PageSink& sink, std::vector<std::uint32_t>* pages) {
  // Leaves, each written once the next one's number is known (they are chained both ways).
  std::vector<Child> level;
  std::vector<std::string> current;
  std::size_t used = 0;
  std::uint32_t page = sink.allocate(), prev = 0;
  auto flush = [&](std::uint32_t next) {
    sink.write(page, IndexPage(kPageIndexLeaf, tdef_page, prev, next, 0, current));
    pages->push_back(page);
    level.push_back({page, current.empty() ? std::string() : current.back()});
    prev = page;
    page = next;
    current.clear();
    used = 0;
  };
  for (const IndexEntry& e : entries) {
    std::string entry = e.key + PointerBytes(e.row);
    if (!current.empty() && used + entry.size() > kIndexPageRoom) flush(sink.allocate());
    used += entry.size();
    current.push_back(std::move(entry));
  }
  flush(0);

  // Node levels up to a single root. A node page names each child by the child's last entry
  // and its page, except its last child when it has several: that one is its tail.
  while (level.size() > 1) {
    const auto groups = Group(level);
    std::vector<Child> upper;
    for (const auto& [begin, end] : groups) upper.push_back({sink.allocate(), level[end - 1].last});
    // Node pages of one level are chained only under a common parent; leaves are chained
    // end to end above.
    const auto parents = Group(upper);
    for (const auto& [first, last] : parents) {
      for (std::size_t g = first; g < last; ++g) {
        const auto [begin, end] = groups[g];
        std::vector<std::string> node;
        const std::size_t named = end - begin > 1 ? end - 1 : end;
        for (std::size_t i = begin; i < named; ++i) {
          node.push_back(level[i].last + PointerBytes(level[i].page));
        }
        sink.write(upper[g].page,
                   IndexPage(kPageIndexNode, tdef_page, g > first ? upper[g - 1].page : 0,
                             g + 1 < last ? upper[g + 1].page : 0, named < end ? level[end - 1].page : 0, node));
        pages->push_back(upper[g].page);
      }
    }
    level = std::move(upper);
  }
  return level.front().page;
}

}  // namespace zelvo::mdb::jet4
