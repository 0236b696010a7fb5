// The card text update: a merge of the card file's blocks, sorted by name, with the table
// walked forward once under a temporary index on Name. No card is ever searched for.
#include "operations/card_text_update.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <vector>

#include "fields/collation.h"
#include "operations/bulk_edit.h"
#include "operations/card_parser.h"
#include "operations/card_text_file.h"

namespace zelvo::ops {
namespace {

using client::DataSetState;
using zelvo::Collation;
using client::TClientDataSet;
using client::TField;

// The ten fields, looked up once: a missing one fails the run before anything changes.
struct CardFields {
  explicit CardFields(TClientDataSet& table)
      : name(table.FieldByName("Name")),
        color(table.FieldByName("Color")),
        color_id(table.FieldByName("ColorID")),
        cost(table.FieldByName("Cost")),
        mana(table.FieldByName("Mana")),
        type(table.FieldByName("Type")),
        type_index(table.FieldByName("TypeIndex")),
        power(table.FieldByName("Power")),
        toughness(table.FieldByName("Toughness")),
        text(table.FieldByName("Text")) {}

  TField& name;
  TField& color;
  TField& color_id;
  TField& cost;
  TField& mana;
  TField& type;
  TField& type_index;
  TField& power;
  TField& toughness;
  TField& text;
};

// What the run changes about the table's view, and how far it got, so that both the normal
// end and a failure put back exactly what was changed.
class SavedView {
 public:
  explicit SavedView(TClientDataSet& table) : table_(table) {}

  void Take() {
    bookmark_ = table_.GetBookmark();
    table_.DisableControls();
    controls_disabled_ = true;
    if (table_.Filtered()) {
      table_.SetFiltered(false);
      filter_off_ = true;
    }
    index_name_ = table_.IndexName();
    index_listed_before_ = table_.IndexDefs().FindIndex(kCardTextIndexName) != nullptr;
    table_.AddIndex(kCardTextIndexName, "Name", client::ixCaseInsensitive);
    index_added_ = true;
    table_.SetIndexName(kCardTextIndexName);
  }

  void Restore() {
    if (index_added_) {
      index_added_ = false;
      table_.SetIndexName(index_name_);
      if (!index_listed_before_) DropCardTextIndex();
    }
    if (filter_off_) {
      filter_off_ = false;
      table_.SetFiltered(true);
    }
    // An updated record may no longer pass the filter: it then stays where the filter put
    // the table instead of failing a run that succeeded.
    const client::TBookmark bookmark = bookmark_;
    table_.FreeBookmark(bookmark_);
    if (bookmark.assigned && table_.BookmarkValid(bookmark)) table_.GotoBookmark(bookmark);
    if (controls_disabled_) {
      controls_disabled_ = false;
      table_.EnableControls();
    }
  }

  // Posts the current record through `write`, the record the run started on kept marked.
  template <typename Write>
  void Post(Write&& write) {
    PostKeepingMark(table_, bookmark_, write);
  }

  // After a failure: put back what can be, keep the first error.
  void RestoreAfterFailure() noexcept {
    try {
      if (table_.State() == DataSetState::kEdit || table_.State() == DataSetState::kInsert) {
        table_.Cancel();
      }
    } catch (...) {
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
      try {
        Restore();
        return;
      } catch (...) {
        // Each step clears its flag before it can fail, so the next attempt goes on with
        // the steps after it.
      }
    }
  }

 private:
  void DropCardTextIndex() {
    client::TIndexDefs& defs = table_.IndexDefs();
    for (std::size_t i = 0; i < defs.Count(); ++i) {
      if (defs[i].name == kCardTextIndexName) {
        defs.Delete(i);
        break;
      }
    }
    // The engine would otherwise keep the index in step with every later edit.
    (void)table_.Table()->DropIndex(kCardTextIndexName);
  }

  TClientDataSet& table_;
  client::TBookmark bookmark_;
  std::string index_name_;
  bool controls_disabled_ = false;
  bool filter_off_ = false;
  bool index_added_ = false;
  bool index_listed_before_ = false;
};

bool SameValues(const CardFields& f, const TCard& card, const std::string& text) {
  return f.color.AsString() == card.Color && f.color_id.AsInteger() == card.ColorID &&
         f.cost.AsString() == card.Cost && f.mana.AsInteger() == card.Mana &&
         f.type.AsString() == card.Type && f.type_index.AsInteger() == card.TypeIndex &&
         f.power.AsString() == card.Power && f.toughness.AsString() == card.Toughness &&
         f.text.AsString() == text;
}

void WriteDifferences(const CardFields& f, const TCard& card, const std::string& text) {
  const auto put_text = [](TField& field, const std::string& value) {
    if (field.AsString() != value) field.SetAsString(value);
  };
  const auto put_integer = [](TField& field, std::int32_t value) {
    if (field.AsInteger() != value) field.SetAsInteger(value);
  };
  put_text(f.color, card.Color);
  put_integer(f.color_id, card.ColorID);
  put_text(f.cost, card.Cost);
  put_integer(f.mana, card.Mana);
  put_text(f.type, card.Type);
  put_integer(f.type_index, card.TypeIndex);
  put_text(f.power, card.Power);
  put_text(f.toughness, card.Toughness);
  put_text(f.text, text);
}

// Two names in the order of the temporary index (case-insensitive, by the table's locale).
class IndexOrder {
 public:
  explicit IndexOrder(TClientDataSet& table) : collation_(Collation::For(table.Lcid(), true)) {}
  int operator()(const std::string& a, const std::string& b) const {
    if (a == b) return 0;
    return collation_.Compare8(a.data(), a.size(), b.data(), b.size());
  }

 private:
  const Collation& collation_;
};

// Moves forward to the records of the card's name and rewrites them; the table stays after
// the names that the index holds equal to it, which is where the next card's skip begins.
//
// The walk compares names in the index's own order, and only the rewrite asks for the same
// bytes: with a byte-wise skip, one record whose name the two orders place differently (a
// lower-case name, "Æther ...") would stop the walk there and leave every later card
// unapplied.
void ApplyCard(TClientDataSet& table, const CardFields& f, const IndexOrder& order,
               const TCard& card, const std::string& text, SavedView& view,
               UpdateCount& count) {
  while (!table.Eof() && order(f.name.AsString(), card.Name) < 0) table.Next();
  for (;;) {
    if (table.Eof()) return;
    const std::string name = f.name.AsString();
    if (order(name, card.Name) != 0) return;
    // A name that differs only in letter case is another card's record.
    if (name == card.Name && !SameValues(f, card, text)) {
      view.Post([&] { WriteDifferences(f, card, text); });
      count.Add();
    }
    table.Next();
  }
}

}  // namespace

int UpdateCardText(client::TClientDataSet& table, std::string_view card_text,
                   const Progress& progress, int* updated) {
  if (updated != nullptr) *updated = 0;
  if (table.State() == DataSetState::kEdit || table.State() == DataSetState::kInsert) {
    table.Post();
  }
  const CardFields fields(table);
  const std::vector<std::string_view> lines = SplitCardLines(card_text);

  UpdateCount count{0, updated};
  SavedView view(table);
  progress.Start(static_cast<int>(std::min<std::size_t>(lines.size(), INT_MAX)));
  try {
    view.Take();
    table.First();
    CardParser parser;
    const IndexOrder order(table);
    for (std::string_view line : lines) {
      if (parser.Feed(line)) ApplyCard(table, fields, order, parser.card(), parser.Text(), view, count);
      progress.Step();
    }
    view.Restore();
  } catch (...) {
    view.RestoreAfterFailure();
    progress.Finish();
    throw;
  }
  progress.Finish();
  return count.value;
}

std::optional<int> UpdateCardTextFromFile(client::TClientDataSet& table, const std::string& path,
                                          const Progress& progress, int* updated) {
  if (updated != nullptr) *updated = 0;
  // Only a file that is not there means "nothing to do"; any other trouble is reported by
  // the read.
  std::error_code error;
  if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  const std::string bytes = ReadCardFile(path);
  return UpdateCardText(table, bytes, progress, updated);
}

}  // namespace zelvo::ops
