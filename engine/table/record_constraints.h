// The table's record constraints: rules every record must pass to be stored, each with the
// message the user sees when one fails. They arrive as table parameters (XAQRECORD_X, which
// the packet keeps, and XAQRECORD_CL, which the client adds again after every load); the
// value of one is a canonical expression block followed by its message, as
// docs/packet-format.md describes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "result.h"
#include "table/record_filter.h"

namespace zelvo {

class DSBASE;

// At most this many characters of a message are kept.
constexpr std::size_t kMaxConstraintMessage = 126;

class RecordConstraints {
 public:
  // Compiles the constraint in a parameter value against `table`'s fields and adds it.
  // kInvalidArgument for a value that is no expression block, kFilterNotCompiled for an
  // expression the fields cannot serve; nothing is added then.
  DBResult Add(DSBASE* table, const std::uint8_t* value, std::uint32_t length);
  // Compiles every constraint again, for a table whose locale changed.
  DBResult Recompile(DSBASE* table);
  // kConstraint when the record stored in `slot` fails a constraint (the first that fails
  // decides); its message is then pending until TakeMessage.
  DBResult Check(std::uint32_t slot);
  // The pending message, cleared; false when none is pending.
  bool TakeMessage(std::string* message);
  bool empty() const { return entries_.empty(); }
  void Clear();

 private:
  struct Entry {
    std::vector<std::uint8_t> expression;
    std::string message;
    std::unique_ptr<RecordFilter> filter;
  };
  std::vector<Entry> entries_;
  std::string pending_;
  bool has_pending_ = false;
};

}  // namespace zelvo
