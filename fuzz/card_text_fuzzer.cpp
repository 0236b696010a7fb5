// Fuzz target: card reference texts read, parsed and applied to a small card table. The table
// must come out of every run, failed or not, with its view put back and no temporary index
// left; any crash, over-read, leak, hang or broken view is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "operations/card_parser.h"
#include "operations/card_text_update.h"

namespace {

using zelvo::client::TClientDataSet;

void MakeTable(TClientDataSet& ds) {
  ds.FieldDefs().Add("Name", zelvo::ClientFieldKind::kString, 20);
  ds.FieldDefs().Add("Color", zelvo::ClientFieldKind::kString, 3);
  ds.FieldDefs().Add("ColorID", zelvo::ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Cost", zelvo::ClientFieldKind::kString, 6);
  ds.FieldDefs().Add("Mana", zelvo::ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Type", zelvo::ClientFieldKind::kString, 20);
  ds.FieldDefs().Add("TypeIndex", zelvo::ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Power", zelvo::ClientFieldKind::kString, 4);
  ds.FieldDefs().Add("Toughness", zelvo::ClientFieldKind::kString, 4);
  ds.FieldDefs().Add("Text", zelvo::ClientFieldKind::kMemo);
  ds.CreateDataSet();
  for (const char* name : {"Bolt", "Elf", "Fire/Ice", "Forest", "Forest", "bolt", "Zombie"}) {
    ds.Append();
    ds.FieldByName("Name").SetAsString(name);
    ds.Post();
  }
  ds.AddIndex("NameIndex", "Name", 0);
  ds.SetIndexName("NameIndex");
  ds.SetFilter("Name <> 'Zombie'");
  ds.SetFiltered(true);
  ds.Last();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zelvo::ops::ParseCards(text);

  TClientDataSet ds;
  MakeTable(ds);
  const std::string current = ds.FieldByName("Name").AsString();
  try {
    (void)zelvo::ops::UpdateCardText(ds, text);
  } catch (const zelvo::client::EDatabaseError&) {
    // A value the fixture's fields cannot take: expected, the view must still be back.
  }
  if (ds.IndexName() != "NameIndex" || !ds.Filtered() || ds.ControlsDisabled() ||
      ds.State() != zelvo::client::DataSetState::kBrowse ||
      ds.IndexDefs().FindIndex(zelvo::ops::kCardTextIndexName) != nullptr ||
      ds.FieldByName("Name").AsString() != current) {
    std::abort();
  }
  return 0;
}
