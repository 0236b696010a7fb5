// The card text update on an in-memory card table: which records change and how, what is
// counted, and that the table's view is put back after a run and after a failed one.
#include "operations/card_text_update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operations/card_text_file.h"

namespace zelvo::ops {
namespace {

using client::DataSetState;
using client::EDatabaseError;
using client::TClientDataSet;

// Name, then the nine fields the update writes, "|"-separated, Text's CR LF as "/".
struct Row {
  std::string name;
  std::string values = "";  // "" leaves all nine unset (null)
  std::string version = "";
};

// This order is the order of the "|"-separated parts in Row::values and in Dump's rows; index 8 is
// Text.
const std::vector<const char*> kWritten = {"Color", "ColorID", "Cost", "Mana", "Type",
                                           "TypeIndex", "Power", "Toughness", "Text"};

std::vector<std::string> Split(const std::string& text, char sep) {
  // Starting with one part means "" gives one empty part and "a||b" gives three, so a Row needs
  // exactly eight separators.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == sep) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

std::string Escape(std::string text) {
  // Turns each CR LF into "/", the reverse of what MakeCardTable does for Text, so records compare
  // as one-line strings.
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "/");
  return text;
}

// The field widths matter: Cost holds 8 characters, which the failure test overflows. Rows are
// appended with the change log off, so they count as the table's original content. with_text false
// leaves out Text for the missing-field test.
void MakeCardTable(TClientDataSet& ds, const std::vector<Row>& rows, bool with_text = true) {
  ds.FieldDefs().Add("Name", ClientFieldKind::kString, 40);
  ds.FieldDefs().Add("Color", ClientFieldKind::kString, 3);
  ds.FieldDefs().Add("ColorID", ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Cost", ClientFieldKind::kString, 8);
  ds.FieldDefs().Add("Mana", ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Type", ClientFieldKind::kString, 40);
  ds.FieldDefs().Add("TypeIndex", ClientFieldKind::kInteger);
  ds.FieldDefs().Add("Power", ClientFieldKind::kString, 4);
  ds.FieldDefs().Add("Toughness", ClientFieldKind::kString, 4);
  if (with_text) ds.FieldDefs().Add("Text", ClientFieldKind::kMemo);
  ds.FieldDefs().Add("Version", ClientFieldKind::kString, 10);
  ds.CreateDataSet();
  ds.SetLogChanges(false);
  for (const Row& row : rows) {
    ds.Append();
    ds.FieldByName("Name").SetAsString(row.name);
    // Version is set on every row, even when empty; Dump prints it after ";".
    ds.FieldByName("Version").SetAsString(row.version);
    // With empty values none of the nine fields is set, so they stay null, and Dump prints them as
    // empty.
    if (!row.values.empty()) {
      const std::vector<std::string> v = Split(row.values, '|');
      for (std::size_t i = 0; i < kWritten.size(); ++i) {
        // at() throws when values has fewer than nine parts, so a malformed fixture fails loudly.
        std::string value = v.at(i);
        // Only Text (i == 8) gets "/" turned back into CR LF; for the other fields the condition
        // stops the loop at once.
        for (std::size_t p; (p = value.find('/')) != std::string::npos && i == 8;) {
          value.replace(p, 1, "\r\n");
        }
        ds.FieldByName(kWritten[i]).SetAsString(value);
      }
    }
    ds.Post();
  }
  // Logging is turned on again so the update's edits show in ChangeCount and ChangeLogEntries.
  ds.SetLogChanges(true);
  ds.First();
}

// Every record in the current order: Name=values;Version.
std::vector<std::string> Dump(TClientDataSet& ds) {
  std::vector<std::string> rows;
  // The bookmark lets Dump walk the table without moving the current record, which the view checks
  // made after Dump rely on; it is skipped when unassigned, that is, when there is no current
  // record.
  const client::TBookmark mark = ds.GetBookmark();
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row = ds.FieldByName("Name").AsString() + "=";
    for (std::size_t i = 0; i < kWritten.size(); ++i) {
      if (i > 0) row += "|";
      row += Escape(ds.FieldByName(kWritten[i]).AsString());
    }
    rows.push_back(row + ";" + ds.FieldByName("Version").AsString());
  }
  if (mark.assigned) ds.GotoBookmark(mark);
  return rows;
}

std::string CardText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Blocks in ascending order of name, closed by blank lines.
const std::string kCards = CardText({
    "Bolt", "{R}", "Instant", "Deal 3 damage.", "",
    "Elf", "{G}", "Creature -- Elf", "1/1", "(Reminder.)", "",
    "Fire // Ice", "{1}{R} // {1}{U}", "Instant // Instant", "Burn.", "", "",
    "Forest", "Land", "{T}: Add {G}.", "",
    "Zombie", "{B}{B}", "Creature -- Zombie", "2/2", ""});

// Bolt's nine values as the parser produces them: R, id 4, cost R, Mana 1, Instant with index 1,
// no power/toughness, and text ending in a line end.
const std::string kBoltValues = "R|4|R|1|Instant|1|||Deal 3 damage./";

struct ProgressLog {
  // -1 shows that the maximum callback was never called.
  int maximum = -1, steps = 0, finishes = 0;
  Progress progress() {
    // The lambdas capture this, so the log has to outlive every call made through the Progress;
    // each test keeps it on the stack for the whole run.
    return Progress{[this](int m) { maximum = m; }, [this] { ++steps; }, [this] { ++finishes; }};
  }
};

TEST(CardTextUpdateTest, RewritesDifferingRecordsOfEachCard) {
  TClientDataSet ds;
  // Four records differ from the file: the first Forest (all null), Zombie, Fire/Ice and the last
  // Forest. Goblin is not in the file, "bolt" differs in letter case, and the second Forest, Bolt
  // and Elf already match.
  MakeCardTable(ds, {{"Forest", "", "A"},
                     {"Goblin", "R|4|R|1|Creature|3|1|1|Grr./", "B"},
                     {"Zombie"},
                     {"Forest", "Lnd|9||0|Basic Land|6|||%T: Add %G./"},
                     {"bolt"},
                     {"Bolt", kBoltValues},
                     {"Fire/Ice", "x|0|x|0|x|0|x|x|x"},
                     {"Elf", "G|5|G|1|Creature \x97 Elf|3|1|1|#(Reminder.)#/", "C"},
                     {"Forest", "W|1|W|1|Plains|6|||x"}});
  ProgressLog log;
  int updated = -1;
  EXPECT_EQ(UpdateCardText(ds, kCards, log.progress(), &updated), 4);
  EXPECT_EQ(updated, 4);
  const std::vector<std::string> expected = {
      "Forest=Lnd|9|||Basic Land|6|||%T: Add %G./;A",             // a null Mana reads as 0
      "Goblin=R|4|R|1|Creature|3|1|1|Grr./;B",                    // not in the file
      "Zombie=B|3|BB|2|Creature \x97 Zombie|3|2|2|;",             // the last block
      "Forest=Lnd|9||0|Basic Land|6|||%T: Add %G./;",             // already equal
      "bolt=||||||||;",                                           // letter case differs
      "Bolt=" + kBoltValues + ";",                                // already equal
      "Fire/Ice=Spl|7|1R/1U|-1|Instant/Instant|9|||Burn./;",      // x in Power/Toughness gone
      "Elf=G|5|G|1|Creature \x97 Elf|3|1|1|#(Reminder.)#/;C",     // already equal
      "Forest=Lnd|9||0|Basic Land|6|||%T: Add %G./;"};
  EXPECT_EQ(Dump(ds), expected);
  // 26 is the number of lines in kCards (5 + 6 + 6 + 4 + 5, blank lines included), so progress
  // advances one step per line.
  EXPECT_EQ(log.maximum, 26);
  EXPECT_EQ(log.steps, 26);
  EXPECT_EQ(log.finishes, 1);
  EXPECT_TRUE(ds.ChangeCount() > 0);

  // Everything now agrees: nothing is edited the second time.
  const int changes = ds.ChangeLogEntries();
  EXPECT_EQ(UpdateCardText(ds, kCards), 0);
  // An unchanged log shows that equal records are not edited at all, not merely rewritten with the
  // same values.
  EXPECT_EQ(ds.ChangeLogEntries(), changes);
}

TEST(CardTextUpdateTest, ThreeDifferingRecordsOfOneNameCountThree) {
  TClientDataSet ds;
  MakeCardTable(ds, {{"Forest"}, {"Elf"}, {"Forest", "", "2"}, {"Forest", "", "3"}});
  // Each of the three differing Forest records counts once, whatever its Version; Elf is not in
  // the file and stays as it was.
  EXPECT_EQ(UpdateCardText(ds, CardText({"Forest", "Land", "Tap.", ""})), 3);
  for (const std::string& row : Dump(ds)) {
    if (row.starts_with("Forest")) {
      // The check starts at "|Basic Land" so it holds whether the record's Mana ends up null or 0.
      EXPECT_NE(row.find("|Basic Land|6|||Tap./;"), std::string::npos) << row;
    }
  }
}

// Records whose names the index orders apart from their bytes (lower case, "Æ") do not stop
// the walk: every later card is still applied.
TEST(CardTextUpdateTest, NamesOutsideByteOrderDoNotStopTheWalk) {
  TClientDataSet ds;
  MakeCardTable(ds, {{"Zombie"}, {"\xC6ther Vial"}, {"arrow"}, {"Bolt"}, {"bolt"}, {"Crab"}});
  const std::string cards = CardText({"Anvil", "{3}", "Artifact", "Heavy.", "",
                                      "Bolt", "{R}", "Instant", "Zap.", "",
                                      "Crab", "{U}", "Creature -- Crab", "0/3", "",
                                      "Zombie", "{B}", "Creature -- Zombie", "2/2", ""});
  // Zombie, Bolt and Crab change; Anvil has no record, and "arrow" and "bolt" are left alone.
  EXPECT_EQ(UpdateCardText(ds, cards), 3);
  const std::vector<std::string> rows = Dump(ds);
  EXPECT_EQ(rows[0], "Zombie=B|3|B|1|Creature \x97 Zombie|3|2|2|;");
  EXPECT_EQ(rows[1], "\xC6ther Vial=||||||||;");
  EXPECT_EQ(rows[3], "Bolt=R|4|R|1|Instant|1|||Zap./;");
  EXPECT_EQ(rows[4], "bolt=||||||||;");
  EXPECT_EQ(rows[5], "Crab=U|2|U|1|Creature \x97 Crab|3|0|3|;");
}

// The view the user had: filter, index, current record, display updates.
struct View {
  std::string filter;
  bool filtered;
  std::string index;
  std::string current;
  bool controls_disabled;
  DataSetState state;
  // The defaulted == lets a single EXPECT_EQ compare all six parts of the view.
  bool operator==(const View&) const = default;
};

View ViewOf(TClientDataSet& ds) {
  return {ds.Filter(), ds.Filtered(), ds.IndexName(), ds.FieldByName("Name").AsString(),
          ds.ControlsDisabled(), ds.State()};
}

// A filtered table sorted by its own index, on its third record.
void SetUpView(TClientDataSet& ds) {
  MakeCardTable(ds, {{"Bolt"}, {"Elf"}, {"Fire/Ice"}, {"Forest"}, {"Zombie"}, {"Goblin"}});
  // A descending, case-insensitive index differs from the update's own order, so the test shows
  // that the user's index comes back.
  ds.AddIndex("NameDescIndex", "Name", client::ixDescending | client::ixCaseInsensitive);
  ds.SetIndexName("NameDescIndex");
  ds.SetFilter("Name <> 'Goblin'");
  ds.SetFiltered(true);
  ds.First();
  ds.Next();
  // With Goblin filtered out the order is Zombie, Forest, Fire/Ice, Elf, Bolt, so two Next calls
  // land on Fire/Ice.
  ds.Next();
}

bool IndexListed(TClientDataSet& ds, const std::string& name) {
  // The index list is checked because an index the run added and failed to drop would be listed
  // here.
  return ds.IndexDefs().FindIndex(name) != nullptr;
}

TEST(CardTextUpdateTest, PutsTheViewBack) {
  TClientDataSet ds;
  SetUpView(ds);
  const View before = ViewOf(ds);
  ASSERT_EQ(before.current, "Fire/Ice");
  // All five visible records are null and each matches a card in kCards, so each one is updated.
  EXPECT_EQ(UpdateCardText(ds, kCards), 5);
  EXPECT_EQ(ViewOf(ds), before);
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_FALSE(IndexListed(ds, kCardTextIndexName));
  // The current record is Fire/Ice again, now carrying its parsed type.
  EXPECT_EQ(ds.FieldByName("Type").AsString(), "Instant/Instant");

  // An empty file changes nothing and still leaves no index behind.
  EXPECT_EQ(UpdateCardText(ds, ""), 0);
  EXPECT_EQ(ViewOf(ds), before);
  EXPECT_FALSE(IndexListed(ds, kCardTextIndexName));
}

TEST(CardTextUpdateTest, ACurrentRecordTheFilterNowHidesIsNoError) {
  TClientDataSet ds;
  MakeCardTable(ds, {{"Bolt"}, {"Elf", "W|1|W|1|Instant|1|||x/"}});
  ds.SetFilter("Color = 'W'");
  ds.SetFiltered(true);
  ASSERT_EQ(ds.FieldByName("Name").AsString(), "Elf");
  // The update sets Elf's Color to G, so the filter Color = 'W' hides the current record and
  // leaves no record visible.
  EXPECT_EQ(UpdateCardText(ds, CardText({"Elf", "{G}", "Instant", "x", ""})), 1);
  EXPECT_TRUE(ds.Filtered());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_FALSE(ds.ControlsDisabled());
}

TEST(CardTextUpdateTest, AFailurePartWayPutsTheViewBackAndKeepsWhatWasPosted) {
  TClientDataSet ds;
  SetUpView(ds);
  const View before = ViewOf(ds);
  // The second card's cost is longer than the fixture's Cost field (8 characters).
  const std::string cards = CardText({"Bolt", "{R}", "Instant", "Zap.", "",
                                      "Elf", "{1}{1}{1}{1}{1}{1}{1}{1}{1}", "Creature -- Elf", "1/1", "",
                                      "Zombie", "{B}", "Creature -- Zombie", "2/2", ""});
  ProgressLog log;
  int updated = -1;
  try {
    UpdateCardText(ds, cards, log.progress(), &updated);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "clTable: Text too long for field 'Cost' (8 characters)");
  }
  // Bolt was posted before Elf failed, so the count is 1 and is reported even though the call
  // raised.
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(log.finishes, 1);
  EXPECT_EQ(ViewOf(ds), before);
  EXPECT_FALSE(IndexListed(ds, kCardTextIndexName));
  // In the descending view Zombie is first and Bolt last; Zombie, after the failing Elf, is never
  // reached.
  const std::vector<std::string> rows = Dump(ds);  // descending
  EXPECT_EQ(rows[4], "Bolt=R|4|R|1|Instant|1|||Zap./;");
  EXPECT_EQ(rows[3], "Elf=||||||||;");
  EXPECT_EQ(rows[0], "Zombie=||||||||;");
}

TEST(CardTextUpdateTest, AMissingFieldFailsBeforeAnythingChanges) {
  TClientDataSet ds;
  MakeCardTable(ds, {{"Bolt"}}, /*with_text=*/false);
  ds.SetFilter("Name = 'Bolt'");
  ds.SetFiltered(true);
  ProgressLog log;
  try {
    UpdateCardText(ds, kCards, log.progress());
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "clTable: Field 'Text' not found");
  }
  // The maximum is still -1, so the missing field is found before progress starts.
  EXPECT_EQ(log.maximum, -1);
  EXPECT_TRUE(ds.Filtered());
  EXPECT_FALSE(ds.ControlsDisabled());
  // Color is still empty, so no record was edited.
  EXPECT_EQ(ds.FieldByName("Color").AsString(), "");
}

TEST(CardTextUpdateTest, PendingEditsArePostedFirst) {
  TClientDataSet ds;
  MakeCardTable(ds, {{"Bolt"}, {"Elf"}});
  ds.Next();
  ds.Edit();
  ds.FieldByName("Version").SetAsString("V2");
  // The pending Version edit is posted before the run, which then updates Elf as well.
  EXPECT_EQ(UpdateCardText(ds, CardText({"Elf", "{G}", "Instant", "x", ""})), 1);
  EXPECT_EQ(ds.State(), DataSetState::kBrowse);
  EXPECT_EQ(Dump(ds)[1], "Elf=G|5|G|1|Instant|1|||x/;V2");
}

TEST(CardTextUpdateTest, FromFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zelvo_cardtext_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TClientDataSet ds;
  MakeCardTable(ds, {{"Bolt"}});
  int updated = -1;
  // A missing file gives nullopt and a count of 0, not an error.
  EXPECT_EQ(UpdateCardTextFromFile(ds, (dir / "Oracle-All.txt").string(), {}, &updated), std::nullopt);
  EXPECT_EQ(updated, 0);
  std::ofstream((dir / "Oracle-All.txt").string(), std::ios::binary) << kCards;
  EXPECT_EQ(UpdateCardTextFromFile(ds, (dir / "Oracle-All.txt").string()), 1);
  // The folder path itself raises CardFileError.
  EXPECT_THROW(UpdateCardTextFromFile(ds, dir.string()), CardFileError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelvo::ops
