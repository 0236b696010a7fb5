// Expression filters for filtered orderings: a compiled program run on the stored record.
#include <memory>

#include "filter/filter_program.h"
#include "table/dsbase.h"
#include "table/record_filter.h"

namespace zelvo {

namespace {

// Runs a compiled FilterProgram against the table's stored record for each slot the filtered
// ordering asks about.
class ExpressionFilter final : public RecordFilter {
 public:
  ExpressionFilter(DSBASE* table, std::unique_ptr<FilterProgram> program)
      : table_(table), program_(std::move(program)) {}

  bool Accepts(std::uint32_t slot) override {
    // The stored record is read in place, so a record passes only when the expression is true and
    // not null for its current values.
    return program_->Passes(table_->store().Ref(slot));
  }
  const std::vector<std::uint8_t>* Expression() const override { return &program_->Expression(); }
  bool ReadsField(std::uint32_t field) const override { return program_->ReadsField(field); }
  // Compiles a fresh program from this program's own copy of the expression, because FilterProgram
  // cannot be copied and its work areas serve one caller at a time.
  DBResult Clone(std::unique_ptr<RecordFilter>* copy) const override {
    const std::vector<std::uint8_t>& e = program_->Expression();
    return NewExpressionFilter(table_, e.data(), static_cast<std::uint32_t>(e.size()), copy);
  }

 private:
  DSBASE* table_;
  std::unique_ptr<FilterProgram> program_;
};

}  // namespace

// On any failure *filter is left as it was and the Compile result is returned unchanged.
DBResult NewExpressionFilter(DSBASE* table, const std::uint8_t* expression, std::uint32_t length,
                             std::unique_ptr<RecordFilter>* filter) {
  // A zero length is refused here, before Compile sees the block.
  if (table == nullptr || expression == nullptr || length == 0) return DBResult::kInvalidArgument;
  std::unique_ptr<FilterProgram> program;
  ZELVO_RETURN_IF_ERROR(FilterProgram::Compile(
      {expression, length}, table->store().fields(),
      {.lcid = table->lcid(), .blobs = &table->store().blobs()}, &program));
  *filter = std::make_unique<ExpressionFilter>(table, std::move(program));
  return DBResult::kOk;
}

}  // namespace zelvo
