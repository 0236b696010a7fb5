// Reads the indexes of a Jet 4 file page by page, independently of the writer and of libmdb,
// so that the tests can check what a file's index pages hold: every entry, in order, with the
// tree's shape checked on the way (page types, owners, sibling chains, entry order).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mdb_test_util.h"

namespace zelvo::mdb::testing {

struct IndexPagesRead {
  std::string name;  // the logical index's name
  std::uint8_t flags = 0;
  std::vector<std::pair<std::string, std::uint32_t>> entries;  // key, page/row pointer
  int levels = 0;     // 1: the root is a leaf
  std::string error;  // what is wrong with the pages, empty when nothing
};

// The indexes of the table whose definition starts at `tdef_page` of `file` (a Jet 4 file).
inline std::vector<IndexPagesRead> ReadIndexPages(const std::string& file, std::uint32_t tdef_page) {
  constexpr std::size_t kPage = 4096;
  auto page = [&](std::uint32_t n) { return file.substr(std::size_t{n} * kPage, kPage); };
  std::string d;
  for (std::uint32_t n = tdef_page; n != 0;) {
    const std::string p = page(n);
    d += d.empty() ? p : p.substr(8);
    n = Le(p, 4, 4);
  }
  const std::uint32_t columns = Le(d, 45, 2), logical = Le(d, 47, 4), real = Le(d, 51, 4);
  std::size_t at = 63 + 12 * std::size_t{real} + 25 * std::size_t{columns};
  for (std::uint32_t i = 0; i < columns; ++i) at += 2 + Le(d, at, 2);
  struct Real {
    std::uint32_t root;
    std::uint8_t flags;
  };
  std::vector<Real> reals;
  for (std::uint32_t i = 0; i < real; ++i, at += 52) {
    reals.push_back({Le(d, at + 38, 4), static_cast<std::uint8_t>(d.at(at + 46))});
  }
  std::vector<std::uint32_t> backing;
  for (std::uint32_t i = 0; i < logical; ++i, at += 28) backing.push_back(Le(d, at + 8, 4));
  std::vector<IndexPagesRead> out;
  for (std::uint32_t i = 0; i < logical; ++i) {
    IndexPagesRead r;
    const std::uint32_t n = Le(d, at, 2);
    for (std::uint32_t k = 0; k < n; k += 2) r.name += static_cast<char>(d.at(at + 2 + k));
    at += 2 + n;
    const Real& x = reals.at(backing[i]);
    r.flags = x.flags;
    // Walks one level at a time, left to right; the next level is the children in order.
    std::vector<std::uint32_t> level{x.root};
    while (r.error.empty() && !level.empty()) {
      ++r.levels;
      std::vector<std::uint32_t> next_level;
      bool leaves = false;
      for (std::size_t k = 0; k < level.size() && r.error.empty(); ++k) {
        const std::string p = page(level[k]);
        leaves = p[0] == 0x04;
        if ((p[0] != 0x03 && p[0] != 0x04) || Le(p, 4, 4) != tdef_page) {
          r.error = "page " + std::to_string(level[k]) + " is not an index page of the table";
          break;
        }
        if (leaves && (Le(p, 16, 4) != (k + 1 < level.size() ? level[k + 1] : 0) ||
                       Le(p, 12, 4) != (k > 0 ? level[k - 1] : 0))) {
          r.error = "leaf " + std::to_string(level[k]) + " is chained wrongly";
        }
        const std::size_t prefix = Le(p, 24, 2);
        std::string first;
        std::size_t start = 0;
        for (std::size_t bit = 1; bit < (0x1E0 - 0x1B) * 8; ++bit) {
          if ((static_cast<unsigned char>(p[0x1B + bit / 8]) >> (bit % 8) & 1) == 0) continue;
          std::string e = p.substr(0x1E0 + start, bit - start);
          if (first.empty()) {
            first = e;
          } else {
            e = first.substr(0, prefix) + e;
          }
          start = bit;
          if (leaves) {
            r.entries.emplace_back(e.substr(0, e.size() - 4), Be(e, e.size() - 4, 4));
          } else {
            next_level.push_back(Be(e, e.size() - 4, 4));
          }
        }
        if (!leaves && Le(p, 20, 4) != 0) next_level.push_back(Le(p, 20, 4));
      }
      if (leaves) break;
      level = next_level;
    }
    for (std::size_t k = 1; k < r.entries.size() && r.error.empty(); ++k) {
      if (r.entries[k] <= r.entries[k - 1]) r.error = "entries out of order at " + std::to_string(k);
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zelvo::mdb::testing
