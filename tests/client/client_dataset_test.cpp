// The table component: walking, record numbers, bookmarks, editing states, fields, errors,
// notifications and files.
#include "client/client_dataset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/value_text.h"
#include "client_test_util.h"
#include "filter/expr_parser.h"

namespace zelvo::client {
namespace {

using testing::ErrorOf;
using testing::MakeCards;
using testing::Names;
using testing::TempDir;

// MakeCards fills the table with three cards, Alpha, Bravo and Charlie, with Mana 1 to 3. Field 0
// is Name (size 20, FieldNo 1), field 2 is the Text memo, and Id is filled by auto-increment.
// Error messages of a default-constructed component begin "clTable: ". Current() returns the Name
// of the current record.
class ClientDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeCards(&ds_, {{"Alpha", 1}, {"Bravo", 2}, {"Charlie", 3}}); }
  std::string Current() { return ds_.FieldByName("Name").AsString(); }
  TClientDataSet ds_;
};

// Every operation on a component that was never opened throws the same message, prefixed with the
// component's own name.
TEST(ClientDataSetClosedTest, EveryOperationNamesTheComponent) {
  TClientDataSet ds("clTable");
  const std::string closed = "clTable: Cannot perform this operation on a closed dataset";
  EXPECT_EQ(ErrorOf([&] { ds.First(); }), closed);
  EXPECT_EQ(ErrorOf([&] { ds.RecordCount(); }), closed);
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), closed);
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("Name"); }), closed);
  EXPECT_EQ(ErrorOf([&] { ds.SaveToFile("/tmp/never.zrBase"); }), closed);
}

TEST_F(ClientDataSetTest, FieldByNameErrorsAndLookup) {
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("Colour"); }), "clTable: Field 'Colour' not found");
  // Lookup ignores letter case, and FieldNo counts from 1 while Fields() indexes from 0.
  EXPECT_EQ(ds_.FieldByName("nAmE").FieldNo(), 1u);
  // Unlike FieldByName, FindField reports an unknown name with nullptr instead of throwing.
  EXPECT_EQ(ds_.FindField("Colour"), nullptr);
  ASSERT_EQ(ds_.FieldCount(), 4);
  EXPECT_EQ(ds_.Fields(2).DataType(), ClientFieldKind::kMemo);
  EXPECT_EQ(ds_.Fields(0).Size(), 20u);
}

// Bof is set by First or by a Prior that cannot move. Eof is set by Last or by a Next that cannot
// move. Reaching the last record through Next alone leaves Eof clear.
TEST_F(ClientDataSetTest, EofAndBofAtBothEnds) {
  ds_.First();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_FALSE(ds_.Eof());
  ds_.Next();
  EXPECT_FALSE(ds_.Bof());
  ds_.Next();
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_FALSE(ds_.Eof());
  ds_.Next();  // at the last record: Eof, and the record stays current
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_EQ(ds_.RecNo(), 3);
  ds_.Prior();
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(Current(), "Bravo");
  ds_.Last();
  EXPECT_TRUE(ds_.Eof());
  ds_.First();
  ds_.Prior();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(Current(), "Alpha");
}

// MoveBy returns the distance actually travelled. From Alpha (1), MoveBy(5) stops at Charlie (3)
// and returns 2. It sets Eof only because the request went beyond the end.
TEST_F(ClientDataSetTest, MoveByCountsWhatItMoved) {
  ds_.First();
  EXPECT_EQ(ds_.MoveBy(5), 2);
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_EQ(ds_.MoveBy(-1), -1);
  EXPECT_EQ(Current(), "Bravo");
  EXPECT_EQ(ds_.MoveBy(-7), -1);
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(ds_.MoveBy(0), 0);
  EXPECT_EQ(ds_.MoveBy(2), 2);
  EXPECT_FALSE(ds_.Eof()) << "landing on the last record is no move past it";
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_EQ(ds_.MoveBy(-2), -2);
  EXPECT_EQ(Current(), "Alpha");
  EXPECT_FALSE(ds_.Bof());
  // Under a filter the distance counts the records the filter lets through.
  ds_.SetFilter("Name <> 'Bravo'");
  ds_.SetFiltered(true);
  ds_.First();
  EXPECT_EQ(ds_.MoveBy(3), 1);
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_TRUE(ds_.Eof());
}

// On an empty table RecNo is 0, every field reads as null (an integer reads as 0), and Delete
// throws.
TEST(ClientDataSetEmptyTest, EmptyTableHasBothFlags) {
  TClientDataSet ds;
  MakeCards(&ds, {});
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), 0);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.FieldByName("Name").IsNull());
  EXPECT_EQ(ds.FieldByName("Mana").AsInteger(), 0);
  EXPECT_EQ(ErrorOf([&] { ds.Delete(); }),
            "clTable: Cannot perform this operation on an empty dataset");
  ds.Edit();  // on an empty table an edit is an insert
  EXPECT_EQ(ds.State(), DataSetState::kInsert);
}

TEST_F(ClientDataSetTest, RecNoSetAndOutOfRange) {
  EXPECT_EQ(ds_.RecordCount(), 3);
  ds_.SetRecNo(2);
  EXPECT_EQ(Current(), "Bravo");
  EXPECT_EQ(ds_.RecNo(), 2);
  // Only the "clTable: " prefix of the out-of-range message is checked. The point is that the
  // position stays on Bravo.
  const std::string error = ErrorOf([&] { ds_.SetRecNo(9); });
  EXPECT_EQ(error.rfind("clTable: ", 0), 0u) << error;
  EXPECT_EQ(Current(), "Bravo");  // unchanged after the failure
  EXPECT_EQ(ds_.RecNo(), 2);
}

TEST_F(ClientDataSetTest, BookmarksSurviveInsertsAndFailForDeletedRecords) {
  ds_.SetRecNo(2);
  const TBookmark bravo = ds_.GetBookmark();
  ds_.SetRecNo(3);
  const TBookmark charlie = ds_.GetBookmark();
  // -1: the first bookmark names an earlier record than the second.
  EXPECT_EQ(ds_.CompareBookmarks(bravo, charlie), -1);
  ds_.Append();
  ds_.FieldByName("Name").SetAsString("Delta");
  ds_.Post();
  ds_.GotoBookmark(bravo);
  EXPECT_EQ(Current(), "Bravo");
  EXPECT_TRUE(ds_.BookmarkValid(charlie));
  ds_.GotoBookmark(charlie);
  // Charlie is record 3 of 4 after Delta was appended, so deleting it moves to the following
  // record, Delta.
  ds_.Delete();
  EXPECT_EQ(Current(), "Delta");
  EXPECT_FALSE(ds_.BookmarkValid(charlie));
  EXPECT_EQ(Current(), "Delta");  // the validity check does not move the component
  EXPECT_EQ(ErrorOf([&] { ds_.GotoBookmark(charlie); }), "clTable: Record not found");
  EXPECT_EQ(Current(), "Delta");
  // A default-constructed bookmark never points at a record.
  TBookmark none;
  EXPECT_FALSE(ds_.BookmarkValid(none));
}

TEST_F(ClientDataSetTest, BookmarkOfRecordHoldsAcrossAPostThatMovesTheRows) {
  // Sorting by Name puts an inserted record in name order when it is posted, unlike the default
  // order.
  ds_.SortByFields({{"Name"}});
  ds_.SetRecNo(3);
  ds_.Insert();
  ds_.FieldByName("Name").SetAsString("Able");
  // BookmarkOfRecord(n) takes the n-th record (1-based) without moving and without ending the
  // insert. Positions 0 and 4 lie outside the three records and give an unassigned bookmark.
  const TBookmark bravo = ds_.BookmarkOfRecord(2);
  EXPECT_EQ(ds_.State(), DataSetState::kInsert);  // taken without leaving the insert
  EXPECT_FALSE(ds_.BookmarkOfRecord(4).assigned);
  EXPECT_FALSE(ds_.BookmarkOfRecord(0).assigned);
  ds_.Post();  // Able comes first: Bravo is record 3 now
  ds_.GotoBookmark(bravo);
  EXPECT_EQ(Current(), "Bravo");
  EXPECT_EQ(ds_.RecNo(), 3);
}

TEST_F(ClientDataSetTest, InsertAppendsInTheDefaultOrderAndGetsAutoIncrement) {
  ds_.SetRecNo(2);
  // Inserting at record 2 in the default order still places the record last once posted. Until
  // then RecNo reads -1.
  ds_.Insert();
  EXPECT_EQ(ds_.State(), DataSetState::kInsert);
  EXPECT_EQ(ds_.RecNo(), -1);
  ds_.FieldByName("Name").SetAsString("Echo");
  ds_.Post();
  EXPECT_EQ(ds_.State(), DataSetState::kBrowse);
  EXPECT_EQ(Current(), "Echo");
  EXPECT_EQ(ds_.RecNo(), 4);
  // The auto-increment Id continues after the three existing records: 4.
  EXPECT_EQ(ds_.FieldByName("Id").AsInteger(), 4);
  EXPECT_EQ(Names(&ds_), "Alpha,Bravo,Charlie,Echo");
}

TEST_F(ClientDataSetTest, CancelOfAnInsertReturnsToTheRecord) {
  ds_.SetRecNo(2);
  ds_.Insert();
  ds_.FieldByName("Name").SetAsString("Ghost");
  ds_.FieldByName("Text").SetAsString("never stored");
  ds_.Cancel();
  EXPECT_EQ(ds_.State(), DataSetState::kBrowse);
  EXPECT_EQ(Current(), "Bravo");
  EXPECT_EQ(ds_.RecordCount(), 3);
  // MakeCards' three appends were logged, and the cancelled insert added no fourth change.
  EXPECT_EQ(ds_.ChangeCount(), 3);  // the three appends only
}

// Cancel restores the memo as last posted. Moving away and back confirms that the stored record
// kept "old rules", not just the edit buffer.
TEST_F(ClientDataSetTest, CancelOfAnEditKeepsValuesAndMemo) {
  ds_.SetRecNo(1);
  ds_.Edit();
  ds_.FieldByName("Text").SetAsString("old rules");
  ds_.Post();
  ds_.Edit();
  ds_.FieldByName("Name").SetAsString("Changed");
  ds_.FieldByName("Text").SetAsString("new rules");
  EXPECT_EQ(ds_.FieldByName("Text").AsString(), "new rules");
  ds_.Cancel();
  EXPECT_EQ(Current(), "Alpha");
  EXPECT_EQ(ds_.FieldByName("Text").AsString(), "old rules");
  ds_.Next();
  ds_.Prior();
  EXPECT_EQ(ds_.FieldByName("Text").AsString(), "old rules");
}

// Moving while editing posts the pending edit instead of discarding it.
TEST_F(ClientDataSetTest, MovingPostsAPendingEdit) {
  ds_.SetRecNo(1);
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(7);
  ds_.Next();
  EXPECT_EQ(ds_.State(), DataSetState::kBrowse);
  ds_.First();
  EXPECT_EQ(ds_.FieldByName("Mana").AsInteger(), 7);
}

TEST_F(ClientDataSetTest, DeleteGoesToTheNextThenToTheNewLast) {
  ds_.SetRecNo(2);
  ds_.Delete();
  EXPECT_EQ(Current(), "Charlie");
  EXPECT_FALSE(ds_.Eof());
  // Deleting the last record makes its predecessor current and sets Eof. That is what ends the
  // loop in DeleteLoopReachesEof.
  ds_.Delete();  // the last record: its predecessor becomes current, Eof set
  EXPECT_EQ(Current(), "Alpha");
  EXPECT_TRUE(ds_.Eof());
  ds_.Delete();
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_TRUE(ds_.Eof() && ds_.Bof());
}

TEST_F(ClientDataSetTest, DeleteLoopReachesEof) {
  // The classic "delete or step" loop must end.
  int steps = 0;
  // Delete leaves the next record current without a Next, so each turn either deletes or steps.
  // Deleting Bravo and then Charlie (the last) sets Eof. steps caps the loop at 10 in case it
  // never ends.
  for (ds_.First(); !ds_.Eof() && steps < 10; ++steps) {
    if (ds_.FieldByName("Mana").AsInteger() >= 2) {
      ds_.Delete();
    } else {
      ds_.Next();
    }
  }
  EXPECT_LT(steps, 10);
  EXPECT_EQ(Names(&ds_), "Alpha");
}

TEST_F(ClientDataSetTest, EmptyTextIsAnEmptyStringNotNull) {
  TempDir dir;
  ds_.SetLogChanges(false);  // edits in place: the saved rows keep their order
  ds_.SetRecNo(1);
  ds_.Edit();
  // An empty string is stored as a value in a string field. Clear stores null.
  ds_.FieldByName("Name").SetAsString("");
  ds_.Post();
  EXPECT_FALSE(ds_.FieldByName("Name").IsNull());
  ds_.SetRecNo(2);
  ds_.Edit();
  ds_.FieldByName("Name").Clear();
  ds_.FieldByName("Mana").SetAsString("");  // not a string field: null
  ds_.Post();
  ds_.SaveToFile(dir.File("t.zrBase"));
  TClientDataSet loaded;
  loaded.LoadFromFile(dir.File("t.zrBase"));
  EXPECT_FALSE(loaded.FieldByName("Name").IsNull());
  EXPECT_EQ(loaded.FieldByName("Name").AsString(), "");
  loaded.Next();
  EXPECT_TRUE(loaded.FieldByName("Name").IsNull());
  EXPECT_TRUE(loaded.FieldByName("Mana").IsNull());
}

TEST_F(ClientDataSetTest, ValueErrorsLeaveTheBufferAlone) {
  // Setting a value outside edit or insert mode is refused before the text is parsed.
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("Mana").SetAsString("7"); }),
            "clTable: Dataset not in edit or insert mode");
  ds_.Edit();
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("Mana").SetAsString("x"); }),
            "clTable: 'x' is not a valid integer value");
  // A number too large for the integer field is refused with the same message as non-numeric text.
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("Mana").SetAsString("99999999999"); }),
            "clTable: '99999999999' is not a valid integer value");
  // Name has size 20, so 21 characters are one too many.
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("Name").SetAsString(std::string(21, 'x')); }),
            "clTable: Text too long for field 'Name' (20 characters)");
  // After the refused sets the edit buffer still holds the record's values.
  EXPECT_EQ(ds_.FieldByName("Mana").AsInteger(), 1);
  EXPECT_EQ(ds_.FieldByName("Name").AsString(), "Alpha");
  // Reading a string field as an integer parses its text and fails the same way.
  EXPECT_EQ(ErrorOf([&] { (void)ds_.FieldByName("Name").AsInteger(); }),
            "clTable: 'Alpha' is not a valid integer value");
}

TEST_F(ClientDataSetTest, RequiredFieldRefusedAtPost) {
  TClientDataSet ds;
  ds.FieldDefs().Add("Name", ClientFieldKind::kString, 10, true);
  ds.CreateDataSet();
  ds.Append();
  const std::string error = ErrorOf([&] { ds.Post(); });
  EXPECT_EQ(error.rfind("clTable: ", 0), 0u);
  // A refused Post leaves the insert open with its buffer, so the value can be supplied and posted
  // again.
  EXPECT_EQ(ds.State(), DataSetState::kInsert);  // still inserting: the user may fix it
  ds.FieldByName("Name").SetAsString("ok");
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(ClientDataSetTest, AFailedRecordConstraintShowsItsMessage) {
  // A record constraint is built by hand. The filter text "Mana < 10" is parsed into the engine's
  // expression bytes, the error message is appended to them, and the result is added to the table
  // as a packet option.
  std::vector<FieldDesc> fields;
  ASSERT_EQ(ds_.Table()->DescribeFields(&fields), DBResult::kOk);
  std::vector<std::uint8_t> value;
  std::string parse_error;
  ASSERT_EQ(ParseFilterText("Mana < 10", FilterFieldsOf(fields), FormatSettings{}, {}, &value,
                            &parse_error),
            DBResult::kOk);
  const std::string message = "Mana too high (\xE9t\xE9)";  // Windows-1252 in the engine
  value.insert(value.end(), message.begin(), message.end());
  ASSERT_EQ(ds_.Table()->AddPacketOption("XAQRECORD_CL", 0x004B0002, value.data(),
                                         static_cast<std::uint32_t>(value.size())),
            DBResult::kOk);
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(11);
  // Windows-1252, as the component's other texts in messages; the programs show it in UTF-8.
  const std::string error = ErrorOf([&] { ds_.Post(); });
  EXPECT_EQ(error, "clTable: " + message);
  EXPECT_EQ(MessageToUtf8(error), "clTable: Mana too high (\u00e9t\u00e9)");
  // The failed Post keeps the edit open, and a value the constraint accepts (9) then posts.
  EXPECT_EQ(ds_.State(), DataSetState::kEdit);  // the user may fix it
  ds_.FieldByName("Mana").SetAsInteger(9);
  ds_.Post();
  EXPECT_EQ(ds_.FieldByName("Mana").AsInteger(), 9);
}

TEST_F(ClientDataSetTest, LogChangesSwitchesTheChangeLog) {
  EXPECT_TRUE(ds_.LogChanges());
  // The three entries are MakeCards' appends. MergeChangeLog folds them into the data, so
  // ChangeCount drops to 0.
  EXPECT_EQ(ds_.ChangeLogEntries(), 3);
  ds_.MergeChangeLog();
  EXPECT_EQ(ds_.ChangeCount(), 0);
  ds_.SetLogChanges(false);
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(9);
  ds_.Post();
  EXPECT_EQ(ds_.ChangeCount(), 0);
  ds_.SetLogChanges(true);
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(10);
  ds_.Post();
  EXPECT_EQ(ds_.ChangeCount(), 1);
  // Undo restores the value from before the logged edit. That value is 9, set while logging was
  // off.
  ds_.UndoLastChange(true);
  EXPECT_EQ(ds_.FieldByName("Mana").AsInteger(), 9);
}

// Collects each notification with the field it names (null for record-level events). Count tallies
// one kind of event.
struct Heard {
  std::vector<std::pair<DataEvent, const TField*>> events;
  int Count(DataEvent e) const {
    int n = 0;
    for (const auto& [event, field] : events) n += event == e;
    return n;
  }
};

TEST_F(ClientDataSetTest, NotificationsTellFieldFromRecordAndNest) {
  TDataSource source;
  Heard heard;
  source.OnEvent = [&](DataEvent e, const TField* f) { heard.events.emplace_back(e, f); };
  source.SetDataSet(&ds_);

  ds_.Next();
  EXPECT_EQ(heard.Count(DataEvent::kRecordChanged), 1);
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(5);
  // A field change carries the changed field. The check below compares it with the Mana field
  // object.
  ASSERT_EQ(heard.Count(DataEvent::kFieldChanged), 1);
  for (const auto& [e, f] : heard.events) {
    if (e == DataEvent::kFieldChanged) {
      EXPECT_EQ(f, &ds_.FieldByName("Mana"));
    }
  }
  ds_.Post();
  EXPECT_EQ(heard.Count(DataEvent::kBeforePost), 1);

  heard.events.clear();
  // Disabling nests. After two disables the first enable still suppresses everything. The second
  // enable delivers one kDataSetChanged in place of the suppressed events. A third, unmatched
  // enable is ignored.
  ds_.DisableControls();
  ds_.DisableControls();
  ds_.Edit();
  ds_.FieldByName("Mana").SetAsInteger(6);
  ds_.Post();
  ds_.Next();
  ds_.EnableControls();
  EXPECT_TRUE(heard.events.empty());  // still disabled once
  EXPECT_TRUE(ds_.ControlsDisabled());
  ds_.EnableControls();
  ASSERT_EQ(heard.events.size(), 1u);
  EXPECT_EQ(heard.events[0].first, DataEvent::kDataSetChanged);
  ds_.EnableControls();  // unmatched: ignored
  EXPECT_FALSE(ds_.ControlsDisabled());
  // Detaching the source stops delivery: the following Next adds nothing.
  source.SetDataSet(nullptr);
  ds_.Next();
  EXPECT_EQ(heard.events.size(), 1u);
}

TEST_F(ClientDataSetTest, SaveChoosesTheFormByName) {
  TempDir dir;
  // The file form follows the name. The ".xml" extension (any case) gives XML, which starts with
  // "<?xml". A name ending in ".zrBase" gives the binary form, even "d.xml.zrBase". Each file
  // loads back with the same three cards.
  for (const char* name : {"a.xml", "b.XmL", "c.zrBase", "d.xml.zrBase"}) {
    ds_.SaveToFile(dir.File(name));
    std::ifstream in(dir.File(name), std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    const bool xml = std::string(name).find(".zrBase") == std::string::npos;
    EXPECT_EQ(head == "<?xml", xml) << name;
    TClientDataSet loaded;
    loaded.LoadFromFile(dir.File(name));
    EXPECT_EQ(loaded.LoadedXml(), xml);
    EXPECT_EQ(Names(&loaded), "Alpha,Bravo,Charlie");
  }
}

TEST_F(ClientDataSetTest, FailedSaveLeavesNothingBehind) {
  TempDir dir;
  // The target's directory does not exist. The save must throw and leave no file or partial output
  // in the folder.
  const std::string target = dir.File("missing/dir/out.zrBase");
  const std::string error = ErrorOf([&] { ds_.SaveToFile(target); });
  EXPECT_EQ(error.rfind("clTable: ", 0), 0u) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ClientDataSetLoadTest, BadFilesRaiseAndLeaveTheComponentClosed) {
  TempDir dir;
  std::ofstream(dir.File("text.zrBase")) << "hello";
  std::ofstream(dir.File("empty.zrBase"));
  // A missing file, a text file and an empty file each throw and leave the component inactive.
  for (const char* name : {"absent.zrBase", "text.zrBase", "empty.zrBase"}) {
    TClientDataSet ds;
    const std::string error = ErrorOf([&] { ds.LoadFromFile(dir.File(name)); });
    EXPECT_EQ(error.rfind("clTable: ", 0), 0u) << name << ": " << error;
    EXPECT_FALSE(ds.Active());
  }
}

// Counting a file as it is read must answer what loading it and counting would, errors
// included: for files with pending changes (versions that are not live), memos, a size
// that gets the file mapped, and the XML form.
TEST(ClientDataSetCountTest, CountingAFileAgreesWithLoadingIt) {
  TempDir dir;
  {
    TClientDataSet ds;
    std::vector<std::pair<std::string, int>> cards;
    // 6000 cards make the file large enough to be mapped when counted. Every seventh card is named
    // "Plains", and Mana runs 0 to 9.
    for (int i = 0; i < 6000; ++i) {
      cards.emplace_back(i % 7 == 0 ? "Plains" : "Card" + std::to_string(i), i % 10);
    }
    MakeCards(&ds, cards);
    // After the merge, the later edits, deletes and null name are pending changes that the saved
    // file carries.
    ds.MergeChangeLog();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      // Every third record gets a 600-character memo. Those at odd record numbers (3, 9, 15, …)
      // end in "Zap", for the LIKE case.
      if (ds.RecNo() % 3 == 0) {
        ds.Edit();
        ds.FieldByName("Text").SetAsString(std::string(600, 'a') + (ds.RecNo() % 2 ? "Zap" : ""));
        ds.Post();
      }
    }
    ds.First();
    // The first five records are deleted, and then the new first record's Name is cleared so that
    // "Name is null" matches exactly one record.
    for (int i = 0; i < 5; ++i) ds.Delete();
    ds.First();
    ds.Edit();
    ds.FieldByName("Name").Clear();
    ds.Post();
    ds.SaveToFile(dir.File("big.zrBase"));
    ds.SaveToFile(dir.File("big.xml"));
    // The same component is refilled with two cards to make a small file. Dropping its last 3
    // bytes then gives the truncated one.
    MakeCards(&ds, {{"Plains", 0}, {"Island", 1}});
    ds.SaveToFile(dir.File("small.zrBase"));
  }
  std::ifstream in(dir.File("small.zrBase"), std::ios::binary);
  const std::string small((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir.File("truncated.zrBase"), std::ios::binary) << small.substr(0, small.size() - 3);

  struct Case {
    const char* filter;
    bool filtered;
    bool case_insensitive;
  };
  // The cases cover no filter, a filter set but not switched on (Mana>3), case-insensitive
  // matching, a LIKE over the memo, a null test, and two failing filters: an unknown field
  // (Colour) and incomplete text (Mana>).
  const Case cases[] = {
      {"", false, false},
      {"", true, false},
      {"(Name='Plains')or(Mana>8)", true, false},
      {"Name='plains'", true, true},
      {"Text like '%Zap%'", true, false},
      {"Name is null", true, false},
      {"Mana>3", false, false},
      {"Colour=1", true, false},
      {"Mana>", true, false},
  };
  for (const char* file : {"big.zrBase", "big.xml", "small.zrBase", "truncated.zrBase", "absent"}) {
    for (const Case& c : cases) {
      FilterOptions options;
      options.case_insensitive = c.case_insensitive;
      // Both results start at -2. When loading or counting throws before assigning, they stay
      // equal and the error texts are compared instead.
      int loaded = -2;
      TClientDataSet by_load;
      const std::string load_error = ErrorOf([&] {
        by_load.LoadFromFile(dir.File(file));
        by_load.SetFilterOptions(options);
        by_load.SetFilter(c.filter);
        by_load.SetFiltered(c.filtered);
        loaded = by_load.RecordCount();
      });
      int counted = -2;
      TClientDataSet by_count;
      by_count.SetFilterOptions(options);
      by_count.SetFilter(c.filter);
      by_count.SetFiltered(c.filtered);
      const std::string count_error =
          ErrorOf([&] { counted = by_count.CountRecordsInFile(dir.File(file)); });
      EXPECT_EQ(count_error, load_error) << file << " " << c.filter;
      EXPECT_EQ(counted, loaded) << file << " " << c.filter;
      EXPECT_FALSE(by_count.Active());
    }
  }
}

}  // namespace
}  // namespace zelvo::client
