// Record constraints, compiled by the filter compiler and run on the stored record.
#include "table/record_constraints.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "filter/canonical_expr.h"

namespace zelvo {

namespace {

// The expression block's own header gives its size; the message is what follows it.
DBResult SplitValue(const std::uint8_t* value, std::uint32_t length,
                    std::vector<std::uint8_t>* expression, std::string* message) {
  // Rejects a value too short to hold the block header before the size word at bytes 2 and 3 is
  // read.
  if (value == nullptr || length < kCanonicalHeaderSize) return DBResult::kInvalidArgument;
  std::uint16_t size = 0;
  std::memcpy(&size, value + 2, 2);
  // The declared size must cover at least the header and fit in the value: a value of 50 bytes
  // whose size word says 40 gives a 40-byte expression and a 10-character message.
  if (size < kCanonicalHeaderSize || size > length) return DBResult::kInvalidArgument;
  expression->assign(value, value + size);
  // A longer message is cut to kMaxConstraintMessage characters; a value with nothing after the
  // block gets an empty message.
  const std::size_t text = std::min<std::size_t>(length - size, kMaxConstraintMessage);
  message->assign(reinterpret_cast<const char*>(value) + size, text);
  return DBResult::kOk;
}

DBResult Compile(DSBASE* table, const std::vector<std::uint8_t>& expression,
                 std::unique_ptr<RecordFilter>* filter) {
  return NewExpressionFilter(table, expression.data(),
                             static_cast<std::uint32_t>(expression.size()), filter);
}

}  // namespace

DBResult RecordConstraints::Add(DSBASE* table, const std::uint8_t* value, std::uint32_t length) {
  Entry entry;
  // Splitting and compiling both fill a local entry, so a failure returns before entries_ changes.
  ZELVO_RETURN_IF_ERROR(SplitValue(value, length, &entry.expression, &entry.message));
  ZELVO_RETURN_IF_ERROR(Compile(table, entry.expression, &entry.filter));
  entries_.push_back(std::move(entry));
  return DBResult::kOk;
}

DBResult RecordConstraints::Recompile(DSBASE* table) {
  // Stops at the first failure: entries before it keep their new filters, the rest keep their old
  // ones.
  for (Entry& e : entries_) ZELVO_RETURN_IF_ERROR(Compile(table, e.expression, &e.filter));
  return DBResult::kOk;
}

DBResult RecordConstraints::Check(std::uint32_t slot) {
  for (const Entry& e : entries_) {
    if (!e.filter->Accepts(slot)) {
      // A later failure replaces a message that was never taken.
      pending_ = e.message;
      has_pending_ = true;
      return DBResult::kConstraint;
    }
  }
  return DBResult::kOk;
}

bool RecordConstraints::TakeMessage(std::string* message) {
  if (!has_pending_) return false;
  *message = std::move(pending_);
  // The moved-from string is cleared so that pending_ is known to be empty.
  pending_.clear();
  has_pending_ = false;
  return true;
}

void RecordConstraints::Clear() {
  entries_.clear();
  pending_.clear();
  has_pending_ = false;
}

}  // namespace zelvo
