#include "batch_update.h"

#include <optional>
#include <vector>

#include "bulk_edit.h"
#include "controls_off.h"

namespace zelvo::ops {
namespace {

// Puts back the table's view of before the run on the way out: the current record, and the
// filter as the run leaves it (Finish) or, after an error, exactly as it was.
class ViewRestore {
 public:
  explicit ViewRestore(client::TClientDataSet& table)
      : table_(table), filter_(table.Filter()), filtered_(table.Filtered()) {
    mark_ = table.GetBookmark();
  }
  ~ViewRestore() {
    try {
      if (table_.State() != client::DataSetState::kBrowse) table_.Cancel();
      if (table_.Filtered()) table_.SetFiltered(false);
      if (!finished_) {
        table_.SetFilter(filter_);
        if (filtered_) table_.SetFiltered(true);
      } else if (keep_filter_) {
        table_.SetFilter(filter_);
        table_.SetFiltered(true);
      }
      if (table_.BookmarkValid(mark_)) table_.GotoBookmark(mark_);
    } catch (const client::EDatabaseError&) {
      // The run's own error, if any, is the one the user needs to see.
    }
    table_.FreeBookmark(mark_);
  }
  // Posts the current record through `write`, the record the run started on kept marked.
  template <typename Write>
  void Post(Write&& write) {
    PostKeepingMark(table_, mark_, write);
  }
  // The run ended well: the table's own filter comes back only when the batch filter stood
  // in for it; otherwise filtering ends off.
  void Finish(bool batch_filter) {
    finished_ = true;
    keep_filter_ = batch_filter && filtered_;
  }

 private:
  client::TClientDataSet& table_;
  client::TBookmark mark_;
  std::string filter_;
  bool filtered_;
  bool finished_ = false;
  bool keep_filter_ = false;
};

// The field's new text, or nullopt when the record is left as it is.
std::optional<std::string> NewText(const std::string& text, const BatchTexts& texts) {
  if (!texts.old_value.empty()) {
    if (text.find(texts.old_value) == std::string::npos) return std::nullopt;
    return ReplaceAll(text, texts.old_value, texts.new_value);
  }
  if (text == texts.new_value) return std::nullopt;
  return texts.new_value;
}

struct ProgressReset {
  const Progress& progress;
  ~ProgressReset() { progress.Finish(); }
};

}  // namespace

BatchTexts DefaultBatchTexts() {
  return {"(Name='Plains')or(Name='Island')or(Name='Swamp')or(Name='Mountain')or(Name='Forest')",
          "Type", "Basic Land", ""};
}

std::string ReplaceAll(const std::string& text, const std::string& old_value,
                       const std::string& new_value) {
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = text.find(old_value); at != std::string::npos;
       at = text.find(old_value, from)) {
    result.append(text, from, at - from).append(new_value);
    from = at + old_value.size();
  }
  return result.append(text, from, std::string::npos);
}

int RunBatchUpdate(client::TClientDataSet& table, const BatchTexts& texts,
                   const Progress& progress, int* updated) {
  if (updated != nullptr) *updated = 0;
  if (!table.Active()) table.Last();  // raises the closed-dataset error
  ProgressReset reset{progress};
  ControlsOff off(table);
  ViewRestore restore(table);
  if (!texts.filter.empty()) {
    if (table.Filtered()) table.SetFiltered(false);
    table.SetFilter(texts.filter);
    table.SetFiltered(true);
  }
  // The records of the view, last to first, taken before any post: a post that moves its
  // record in the order or out of the filter must not make the walk skip or repeat others.
  std::vector<client::TBookmark> view;
  for (table.Last(); !table.Bof(); table.Prior()) view.push_back(table.GetBookmark());
  // Unfiltered, a post never takes its record out of the walk's view, so the record is still
  // current afterwards and the record the run started on can be re-marked. Filtering ends
  // off or with the table's own filter in any case.
  if (table.Filtered()) table.SetFiltered(false);
  progress.Start(static_cast<int>(view.size()));
  UpdateCount count{0, updated};
  for (const client::TBookmark& mark : view) {
    table.GotoBookmark(mark);
    client::TField& field = table.FieldByName(texts.field);
    if (const std::optional<std::string> text = NewText(field.AsString(), texts)) {
      restore.Post([&] { field.SetAsString(*text); });
      count.Add();
    }
    progress.Step();
  }
  restore.Finish(!texts.filter.empty());
  return count.value;
}

}  // namespace zelvo::ops
