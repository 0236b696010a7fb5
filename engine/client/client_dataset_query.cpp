// TClientDataSet: filters, index definitions, orderings and locate — the parts that turn
// client texts (filter expressions, field lists) into engine orderings.
#include <algorithm>
#include <cctype>

#include "client/client_dataset.h"
#include "client/field_kinds.h"

namespace zelvo::client {
namespace {

// Splits a semicolon-separated list into names trimmed of spaces and drops empty entries, so
// "Name; City;;" gives {"Name", "City"}. The loop runs while start <= size so that the piece after
// the last semicolon is still read. Moving start to end + 1 past the size ends the loop.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Empty pieces such as ";;" or a blank list are skipped, so an empty or all-blank list yields
    // no names.
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// Two option sets count as equal when both case_insensitive and no_partial_compare match.
// SetFilterOptions re-parses the filter only when this is false.
bool SameFilterOptions(const FilterOptions& a, const FilterOptions& b) {
  return a.case_insensitive == b.case_insensitive && a.no_partial_compare == b.no_partial_compare;
}

}  // namespace

// ---- Filters ----

std::vector<std::uint8_t> TClientDataSet::ParseOrRaise(const std::string& text,
                                                       const FilterOptions& options) {
  // The parsed filter comes back as an engine byte expression. The same bytes serve AttachFilter
  // and Locate's FindNextMatch.
  std::vector<std::uint8_t> expression;
  std::string message;
  const DBResult r =
      ParseFilterText(text, filter_fields_, FilterFormat(), options, &expression, &message);
  // kInvalidArgument means the text did not parse, so the parser's own message is raised. Any
  // other failure goes through Check.
  if (r == DBResult::kInvalidArgument) Raise(message);
  Check(r);
  return expression;
}

void TClientDataSet::AttachFilterText(const std::string& text, const FilterOptions& options) {
  // An empty text attaches nothing and leaves filter_handle_ unchanged. Callers detach first, so
  // the handle is then 0.
  if (text.empty()) return;
  const std::vector<std::uint8_t> expression = ParseOrRaise(text, options);
  std::uint32_t handle = 0;
  Check(cursor_->AttachFilter(expression.data(), static_cast<std::uint32_t>(expression.size()),
                              &handle));
  // The handle is kept so that DetachFilterText can remove exactly this filter. A value of 0 means
  // no filter is attached.
  filter_handle_ = handle;
}

void TClientDataSet::DetachFilterText() {
  if (filter_handle_ == 0) return;
  const std::uint32_t handle = filter_handle_;
  // The handle is cleared before the engine call. If DetachFilter fails and Check raises, a later
  // call returns early and does not detach the same handle again.
  filter_handle_ = 0;
  Check(cursor_->DetachFilter(handle));
}

void TClientDataSet::SetFilter(std::string_view text) {
  const std::string new_text(text);
  // Without an open, filtered table only the text is stored. SetFiltered or ApplyOrderingOnOpen
  // parses and attaches it later.
  if (Active() && filtered_) {
    CheckBrowseMode();
    if (new_text != filter_) {
      // Parse before anything changes: a text that does not parse leaves the old filter in
      // force, so what the table shows always matches Filter().
      if (!new_text.empty()) (void)ParseOrRaise(new_text, filter_options_);
      // Detach before attach, so at most one filter handle is ever held. The text was already
      // parsed above, so a parse error can no longer occur between the two steps.
      DetachFilterText();
      AttachFilterText(new_text, filter_options_);
    }
    // Setting the same text again still moves to the first record and notifies.
    filter_ = new_text;
    First();
    Notify(DataEvent::kDataSetChanged);
    return;
  }
  filter_ = new_text;
}

void TClientDataSet::SetFiltered(bool on) {
  // While inactive only the flag is recorded. ApplyOrderingOnOpen attaches the filter when the
  // table opens.
  if (!Active()) {
    filtered_ = on;
    return;
  }
  CheckBrowseMode();
  if (on != filtered_) {
    if (on) {
      AttachFilterText(filter_, filter_options_);  // raises with the flag still off
    } else {
      DetachFilterText();
    }
    // The flag changes only after attach or detach succeeded, so a raise leaves it as it was.
    filtered_ = on;
  }
  // This runs even when the flag did not change, so the view always restarts at the first record.
  First();
  Notify(DataEvent::kDataSetChanged);
}

void TClientDataSet::SetFilterOptions(const FilterOptions& options) {
  // A re-attach happens only on an open, filtered table whose options actually differ. Otherwise
  // the options are just stored for the next attach.
  if (Active() && filtered_ && !SameFilterOptions(options, filter_options_)) {
    CheckBrowseMode();
    // Parsing with the new options first means a text they reject raises while both the old filter
    // and the old options stay in force.
    if (!filter_.empty()) (void)ParseOrRaise(filter_, options);
    DetachFilterText();
    AttachFilterText(filter_, options);
    // The options are stored only after the new filter is attached.
    filter_options_ = options;
    First();
    Notify(DataEvent::kDataSetChanged);
    return;
  }
  filter_options_ = options;
}

// ---- Orderings ----

IndexDesc TClientDataSet::DescOf(const TIndexDef& def) {
  // Builds the engine's index description from a TIndexDef. The name is cut to kMaxIndexName
  // characters.
  IndexDesc desc;
  desc.SetName(def.name.substr(0, kMaxIndexName));
  const std::vector<std::string> names = SplitNames(def.fields);
  const std::vector<std::string> desc_names = SplitNames(def.desc_fields);
  const std::vector<std::string> ci_names = SplitNames(def.case_ins_fields);
  // A field is listed when a name matches it ignoring ASCII case, so "b" marks field "B".
  auto listed = [](const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& n) {
      return n.size() == name.size() &&
             std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
             });
    });
  };
  for (const std::string& name : names) {
    // Fields beyond kMaxKeyFields are dropped without an error.
    if (desc.field_count == kMaxKeyFields) break;
    const TField& field = FieldByName(name);
    const std::uint32_t i = desc.field_count++;
    desc.fields[i] = field.FieldNo();
    // An empty per-field list lets the ixDescending flag apply to every key field. Otherwise only
    // listed fields are descending. For example, fields "A;B" with desc_fields "b" gives A
    // ascending and B descending.
    desc.descending[i] = desc_names.empty() ? (def.options & ixDescending) != 0 : listed(desc_names, name);
    desc.case_insensitive[i] =
        ci_names.empty() ? (def.options & ixCaseInsensitive) != 0 : listed(ci_names, name);
  }
  // Primary is checked first, so ixPrimary gives unique 2 even when ixUnique is also set. Neither
  // flag leaves unique at its default.
  if ((def.options & ixPrimary) != 0) {
    desc.unique = 2;
  } else if ((def.options & ixUnique) != 0) {
    desc.unique = 1;
  }
  return desc;
}

void TClientDataSet::ReadIndexDefs() {
  // The engine's index list is read only once. index_defs_read_ stops later calls from reading it
  // again.
  if (!Active() || index_defs_read_) return;
  std::vector<IndexDesc> indexes;
  Check(table_->DescribeIndexes(&indexes));
  for (const IndexDesc& d : indexes) {
    // An index with no name is listed under kDefaultOrderName.
    const std::string name(d.Name().empty() ? kDefaultOrderName : d.Name());
    // A definition already present under that name, for example from AddIndex, is kept as it is.
    if (index_defs_.FindIndex(name) != nullptr) continue;
    TIndexDef def;
    def.name = name;
    std::string desc_fields, ci_fields;
    for (std::uint32_t i = 0; i < d.field_count && i < kMaxKeyFields; ++i) {
      // Field numbers are 1-based positions in descs_. A number that is 0 or past the end is
      // skipped.
      if (d.fields[i] == 0 || d.fields[i] > descs_.size()) continue;
      const std::string field(descs_[d.fields[i] - 1].Name());
      def.fields += (def.fields.empty() ? "" : ";") + field;
      if (d.descending[i] != 0) desc_fields += (desc_fields.empty() ? "" : ";") + field;
      if (d.case_insensitive[i] != 0) ci_fields += (ci_fields.empty() ? "" : ";") + field;
    }
    def.desc_fields = desc_fields;
    def.case_ins_fields = ci_fields;
    // Unique 2 sets both ixPrimary and ixUnique. Feeding the result back through DescOf gives 2
    // again.
    if (d.unique == 2) def.options |= ixPrimary;
    if (d.unique != 0) def.options |= ixUnique;
    index_defs_.Add(def);
  }
  index_defs_read_ = true;
}

TIndexDefs& TClientDataSet::IndexDefs() {
  // The engine's list is read on first access, so callers see engine indexes next to those added
  // through AddIndex.
  ReadIndexDefs();
  return index_defs_;
}

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields,
                              std::uint32_t options, const std::string& desc_fields,
                              const std::string& case_ins_fields, std::uint32_t grouping_level) {
  TIndexDef def{name, fields, options, desc_fields, case_ins_fields, grouping_level};
  // On an open table the engine defines the index first, so a failure raises before anything is
  // recorded.
  if (Active()) Check(table_->DefineIndex(DescOf(def)));
  // If the name is already recorded, the old definition stays and the new one is not stored. On an
  // open table the engine still received DefineIndex.
  if (index_defs_.FindIndex(name) == nullptr) index_defs_.Add(std::move(def));
}

// After the active ordering changed: stay on the current record, or go to the first.
void TClientDataSet::Reposition() {
  // Fetch re-reads the current record under the new ordering. If there is no record or the fetch
  // fails, the cursor goes to the first record.
  eof_ = bof_ = false;
  if (!has_record_ || !Fetch()) {
    (void)cursor_->GoBeforeFirst();
    if (Ok(cursor_->StepBy(1)) && Fetch()) {
      bof_ = true;
    } else {
      has_record_ = false;
      // An empty result leaves no current record, with both eof_ and bof_ set.
      eof_ = bof_ = true;
    }
  }
}

void TClientDataSet::SetIndexName(const std::string& name) {
  if (!Active()) {
    // The index name and the sort fields exclude each other, so setting one clears the other.
    index_name_ = name;
    sort_fields_.clear();
    return;
  }
  CheckBrowseMode();
  DBResult r = cursor_->OrderByIndex(name);
  // An index known only from AddIndex on a closed table is defined in the engine on first use, and
  // the ordering is then tried again.
  if (r == DBResult::kIndexNotFound) {
    const TIndexDef* def = index_defs_.FindIndex(name);
    if (def == nullptr) Raise("Index '" + name + "' not found");
    Check(table_->DefineIndex(DescOf(*def)));
    r = cursor_->OrderByIndex(name);
  }
  Check(r);
  // The state changes only after Check succeeded, so a failed switch keeps the previous ordering's
  // name.
  index_name_ = name;
  sort_fields_.clear();
  Reposition();
  Notify(DataEvent::kDataSetChanged);
}

void TClientDataSet::SortByFields(const std::vector<SortField>& fields) {
  if (!Active()) {
    sort_fields_ = fields;
    index_name_.clear();
    return;
  }
  CheckBrowseMode();
  // The count must be between 1 and kMaxKeyFields.
  if (fields.empty() || fields.size() > kMaxKeyFields) Raise("Sort needs 1 to 16 fields");
  // These are parallel arrays with one entry per sort field. The flags are 0 or 1, in the form
  // OrderByFields takes them.
  std::vector<std::uint32_t> numbers, descending, case_insensitive;
  for (const SortField& f : fields) {
    numbers.push_back(FieldByName(f.name).FieldNo());
    descending.push_back(f.descending ? 1 : 0);
    case_insensitive.push_back(f.case_insensitive ? 1 : 0);
  }
  Check(cursor_->OrderByFields(static_cast<std::uint32_t>(numbers.size()), numbers.data(),
                               descending.data(), case_insensitive.data()));
  sort_fields_ = fields;
  index_name_.clear();
  Reposition();
  Notify(DataEvent::kDataSetChanged);
}

void TClientDataSet::ApplyOrderingOnOpen() {
  // Sort fields win over an index name. The setters clear one of the two, so normally only one is
  // set. The local copy keeps the argument apart from the member the setter assigns.
  if (!sort_fields_.empty()) {
    const std::vector<SortField> fields = sort_fields_;
    SortByFields(fields);
  } else if (!index_name_.empty()) {
    const std::string name = index_name_;
    SetIndexName(name);
  }
  // The filter is attached after the ordering is set.
  if (filtered_) AttachFilterText(filter_, filter_options_);
}

// ---- Locate ----

bool TClientDataSet::Locate(std::string_view field_names,
                            const std::vector<std::optional<std::string>>& values,
                            std::uint32_t options) {
  CheckBrowseMode();
  // Builds a filter text such as "[Name]='O''Brien' and [Age]=42", parses it with options taken
  // from the locate flags, and searches from the start.
  const std::vector<std::string> names = SplitNames(field_names);
  // There must be one value, or nullopt, for each name.
  if (names.empty() || names.size() != values.size()) {
    Raise("Locate needs one value per field");
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TField& field = FieldByName(names[i]);
    if (!text.empty()) text += " and ";
    const std::string bracketed = "[" + field.FieldName() + "]";
    // A missing value becomes an IS NULL test on that field.
    if (!values[i].has_value()) {
      text += bracketed + " IS NULL";
      continue;
    }
    const std::string& value = *values[i];
    switch (field.DataType()) {
      case ClientFieldKind::kString: case ClientFieldKind::kFixedString:
      case ClientFieldKind::kWideString: case ClientFieldKind::kGuid: {
        // Quotes are doubled: a value such as O'Brien must stay one literal whatever
        // follows it.
        std::string quoted;
        for (char c : value) {
          quoted += c;
          if (c == '\'') quoted += '\'';
        }
        // Only the last field, and only when it is a string, gets the trailing * that turns its
        // value into a prefix, as in "[Name]='Smi*'".
        const bool partial = (options & loPartialKey) != 0 && i + 1 == names.size();
        text += bracketed + "='" + quoted + (partial ? "*'" : "'");
        break;
      }
      case ClientFieldKind::kDate: case ClientFieldKind::kTime:
      case ClientFieldKind::kDateTime: case ClientFieldKind::kTimeStamp:
        // Date and time values go between quotes exactly as given.
        text += bracketed + "='" + value + "'";
        break;
      case ClientFieldKind::kSmallint: case ClientFieldKind::kInteger:
      case ClientFieldKind::kAutoInc: case ClientFieldKind::kWord:
      case ClientFieldKind::kLargeint: case ClientFieldKind::kBoolean:
      case ClientFieldKind::kFloat: case ClientFieldKind::kCurrency:
      case ClientFieldKind::kBcd: case ClientFieldKind::kFmtBcd:
        // A numeric value may not be empty or contain a space, quote, parenthesis or bracket.
        // Anything else is passed to the parser as it is.
        if (value.empty() || value.find_first_of(" '()[]") != std::string::npos) {
          Raise("'" + value + "' is not a valid value for field '" + field.FieldName() + "'");
        }
        text += bracketed + "=" + value;
        break;
      default:
        Raise("Field '" + field.FieldName() + "' is of an unsupported type");
    }
  }
  FilterOptions filter_options;
  filter_options.case_insensitive = (options & loCaseInsensitive) != 0;
  // Partial comparing is on only when loPartialKey is given.
  filter_options.no_partial_compare = (options & loPartialKey) == 0;
  const std::vector<std::uint8_t> expression = ParseOrRaise(text, filter_options);
  (void)cursor_->GoBeforeFirst();
  const DBResult r =
      cursor_->FindNextMatch(expression.data(), static_cast<std::uint32_t>(expression.size()));
  if (Ok(r) && Fetch()) {
    eof_ = bof_ = false;
    Notify(DataEvent::kRecordChanged);
    return true;
  }
  // When nothing matched, the cursor goes back to the record that was current before the call.
  // kNotFound then returns false, and any other failure raises.
  ReturnTo(TBookmark{current_mark_, has_record_});
  if (r != DBResult::kNotFound && !Ok(r)) Check(r);
  return false;
}

}  // namespace zelvo::client
