#include "view_commands.h"

#include "controls_off.h"

namespace zelvo::ops {

std::string SortByTitle(client::TClientDataSet& table, const std::string& field,
                        SortState* state) {
  ControlsOff off(table);
  table.IndexDefs().Clear();
  if (field != state->field) {
    state->field = field;
    state->ascending = true;
  } else {
    state->ascending = !state->ascending;
  }
  const std::string name = field + (state->ascending ? "AscIndex" : "DescIndex");
  // The same definition again is accepted and left as it is, so both directions of a field
  // are built once and reused.
  table.AddIndex(name, field, client::ixCaseInsensitive, state->ascending ? "" : field);
  table.SetIndexName(name);
  return name;
}

void ApplyFilterText(client::TClientDataSet& table, const std::string& text) {
  if (!table.Active()) return;
  ControlsOff off(table);
  if (table.Filtered()) table.SetFiltered(false);
  table.SetFilter(text);
  if (!text.empty()) table.SetFiltered(true);
}

bool SearchField(client::TClientDataSet& table, const std::string& field, const std::string& text) {
  return table.Locate(field, {text}, client::loCaseInsensitive | client::loPartialKey);
}

std::string NoOccurrenceMessage(const std::string& text) {
  return "No occurrence of:\r\r" + text + "\r\rwere found in the document.";
}

}  // namespace zelvo::ops
