#include "view_commands.h"

#include <cstdint>
#include <cstdio>

#include "controls_off.h"

namespace zelvo::ops {

std::string TitleSortIndexName(const std::string& field, bool ascending) {
  const std::string suffix = ascending ? "AscIndex" : "DescIndex";
  if (field.size() + suffix.size() <= kMaxIndexName) return field + suffix;
  // A cut alone would give two long fields with the same beginning one name, and the second
  // field's definition would then be refused: the hash keeps them apart.
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : field) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tag[6];
  std::snprintf(tag, sizeof tag, "~%04X", static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFF)));
  return field.substr(0, kMaxIndexName - suffix.size() - 5) + tag + suffix;
}

std::string SortByTitle(client::TClientDataSet& table, const std::string& field,
                        SortState* state) {
  ControlsOff off(table);
  const bool ascending = field != state->field || !state->ascending;
  const std::string name = TitleSortIndexName(field, ascending);
  client::TIndexDefs listed;
  listed.Assign(table.IndexDefs());
  table.IndexDefs().Clear();
  try {
    // The same definition again is accepted and left as it is, so both directions of a
    // field are built once and reused.
    table.AddIndex(name, field, client::ixCaseInsensitive, ascending ? "" : field);
    table.SetIndexName(name);
  } catch (...) {
    // The previous order is still in force: so are the list it came from and the memory of
    // the last click.
    table.IndexDefs().Assign(listed);
    throw;
  }
  *state = {field, ascending};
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
