// The cleanup run without a window: which values change, what is written where, and that a
// failing run writes nothing and leaves every file as it was.
#include "version_cleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::cleanup {
namespace {

using client::EDatabaseError;
using client::TClientDataSet;
using zelvo::ClientFieldKind;

namespace fs = std::filesystem;

struct Card {
  std::string name;
  // nullopt leaves Version unset, so it stays null in the file.
  std::optional<std::string> version;  // nullopt: null
};

struct TableShape {
  // false writes a table with no Version field, for the failure case that needs one.
  bool has_version = true;
};

// Writes a card table to `path`: the rows are its original content (no change log).
void WriteCards(const std::string& path, const std::vector<Card>& cards, TableShape shape = {}) {
  TClientDataSet ds("Fixture");
  ds.FieldDefs().Add("Name", ClientFieldKind::kString, 20);
  if (shape.has_version) {
    ds.FieldDefs().Add("Version", ClientFieldKind::kString, 10);
  }
  ds.CreateDataSet();
  // With the change log off, the rows are saved as the file's original content.
  ds.SetLogChanges(false);
  for (const Card& card : cards) {
    ds.Append();
    ds.FieldByName("Name").SetAsString(card.name);
    if (shape.has_version && card.version) ds.FieldByName("Version").SetAsString(*card.version);
    ds.Post();
  }
  ds.SaveToFile(path);
}

// Name=Version of every record by name, "\N" for a null Version.
std::string Versions(TClientDataSet& ds) {
  // The std::set sorts by name, so the result does not depend on record order.
  std::set<std::string> pairs;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const client::TField& version = ds.FieldByName("Version");
    pairs.insert(ds.FieldByName("Name").AsString() + "=" +
                 (version.IsNull() ? std::string("\\N") : version.AsString()) + ";");
  }
  std::string text;
  for (const std::string& pair : pairs) text += pair;
  return text;
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the bytes as they are, so files can be compared exactly.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir {
 public:
  TempDir() {
    // The process id and the test name give each test and each process its own folder; remove_all
    // clears one left over under the same name.
    path_ = fs::temp_directory_path() /
            ("zelvo_cleanup_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Copying is deleted so that two objects never remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Every entry with its bytes ("<dir>" for a folder), to show nothing was touched.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    // Only the folder's top level is listed, keyed by file name.
    for (const auto& e : fs::directory_iterator(path_)) {
      files[e.path().filename().string()] = e.is_directory() ? "<dir>" : ReadAll(e.path());
    }
    return files;
  }

 private:
  fs::path path_;
};

TEST(VersionCleanupTest, BlankVersionsBecomeNullAndTheRestStays) {
  TempDir dir;
  const std::string input = dir.File("cards.zrBase");
  WriteCards(input, {{"Empty", ""}, {"Null", std::nullopt}, {"Set", "1.0"}});
  // An existing output file is to be replaced by the run.
  std::ofstream(dir.File("cards.new.zrBase")) << "an earlier output";
  const std::string input_bytes = ReadAll(input);

  TClientDataSet ds("DS");
  std::vector<int> remaining;
  const std::string output =
      CleanVersionField(ds, input, [&](int count) { remaining.push_back(count); });

  EXPECT_EQ(output, dir.File("cards.new.zrBase"));
  EXPECT_EQ(remaining, (std::vector<int>{2, 1, 0}));
  // EXPECT_TRUE on == keeps the binary bytes out of the failure message.
  EXPECT_TRUE(ReadAll(input) == input_bytes) << "the input file changed";
  // Two entries, the input and the output; a third would be a left-behind file.
  EXPECT_EQ(dir.Snapshot().size(), 2u) << "a temporary file was left behind";

  TClientDataSet out("Out");
  out.LoadFromFile(output);
  EXPECT_EQ(Versions(out), "Empty=\\N;Null=\\N;Set=1.0;");
  EXPECT_EQ(out.ChangeLogEntries(), 0) << "the edits were logged";
}

// Files the viewer saved carry a change log; the run edits the current versions in place
// and keeps the log as it was.
TEST(VersionCleanupTest, KeepsAnExistingChangeLog) {
  TempDir dir;
  const std::string input = dir.File("logged.zrBase");
  WriteCards(input, {{"A", "x"}, {"B", "y"}});
  {
    // The viewer edits A's Version to "" with logging on, so the saved file carries one change-log
    // entry.
    TClientDataSet viewer("clTable");
    viewer.LoadFromFile(input);
    viewer.Edit();
    viewer.FieldByName("Version").SetAsString("");
    viewer.Post();
    ASSERT_EQ(viewer.ChangeLogEntries(), 1);
    viewer.SaveToFile(input);
  }
  TClientDataSet ds("DS");
  TClientDataSet out("Out");
  out.LoadFromFile(CleanVersionField(ds, input));
  EXPECT_EQ(Versions(out), "A=\\N;B=y;");
  // The cleanup's own edit adds no entry; only the viewer's one remains.
  EXPECT_EQ(out.ChangeLogEntries(), 1);
}

TEST(VersionCleanupTest, EmptyTableIsStillWritten) {
  TempDir dir;
  WriteCards(dir.File("empty.zrBase"), {});
  TClientDataSet ds("DS");
  bool called = false;
  const std::string output =
      CleanVersionField(ds, dir.File("empty.zrBase"), [&](int) { called = true; });
  // With no records the callback is never called, yet the output is still written and loads with 0
  // records.
  EXPECT_FALSE(called);
  TClientDataSet out("Out");
  out.LoadFromFile(output);
  EXPECT_EQ(out.RecordCount(), 0);
}

TEST(VersionCleanupTest, OutputNameReplacesTheFileNamesExtension) {
  // Only the last extension of the file name is replaced, in any letter case; a dot in a folder
  // name is not an extension, "cards.2024" keeps its ".2024", and a trailing dot counts as an
  // empty extension.
  const std::pair<const char*, const char*> cases[] = {
      {"cards.zrBase", "cards.new.zrBase"},
      {"/data/CARDS.ZRBASE", "/data/CARDS.new.zrBase"},
      {"/data/cards", "/data/cards.new.zrBase"},
      {"/data.v2/cards", "/data.v2/cards.new.zrBase"},
      {"/data.v2/cards.2024.zrBase", "/data.v2/cards.2024.new.zrBase"},
      {"cards.new.zrBase", "cards.new.new.zrBase"},
      {"cards.", "cards.new.zrBase"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(CleanedFileName(input), output) << input;
}

enum class Input { kAbsent, kText, kTruncated, kNoVersion, kOutputIsFolder };

struct FailureCase {
  const char* title;
  const char* file;
  Input input;
  std::string message;  // "@" stands for the folder, with its trailing slash
};

// PrintTo makes gtest show a case by its title instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.title; }

class VersionCleanupFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VersionCleanupFailureTest, RaisesAndWritesNothing) {
  const FailureCase& c = GetParam();
  TempDir dir;
  // An empty file entry means the run gets no file name at all.
  const std::string input = c.file[0] == '\0' ? std::string() : dir.File(c.file);
  const std::vector<Card> cards = {{"A", ""}, {"B", "1.0"}};
  switch (c.input) {
    case Input::kAbsent:
      break;
    case Input::kText:
      std::ofstream(input) << "Name\tVersion\nA\t\n";
      break;
    case Input::kTruncated: {
      WriteCards(input, cards);
      const std::string bytes = ReadAll(input);
      // Keeping half the bytes gives a packet that starts correctly but is cut short.
      std::ofstream(input, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
      break;
    }
    case Input::kNoVersion:
      WriteCards(input, cards, {.has_version = false});
      break;
    case Input::kOutputIsFolder:
      WriteCards(input, cards);
      // A folder at the output path makes the final write fail.
      fs::create_directory(CleanedFileName(input));
      break;
  }
  if (c.input != Input::kOutputIsFolder && !input.empty()) {
    // Every other named case gets an earlier output file, so the snapshot shows a failed run
    // neither removes nor overwrites it.
    std::ofstream(CleanedFileName(input)) << "an earlier output";
  }
  const auto before = dir.Snapshot();

  TClientDataSet ds("DS");
  std::string message;
  // If no EDatabaseError is raised, message stays empty and the comparison below fails.
  try {
    CleanVersionField(ds, input);
  } catch (const EDatabaseError& e) {
    message = e.what();
  }
  std::string expected = c.message;
  if (const std::size_t at = expected.find('@'); at != std::string::npos) {
    // dir.File("") gives the folder path with its trailing separator, which "@" stands for.
    expected.replace(at, 1, dir.File(""));
  }
  EXPECT_EQ(message, expected);
  EXPECT_EQ(dir.Snapshot(), before);
  // After a failure the dataset's controls are enabled again and it is not left in edit state.
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_NE(ds.State(), client::DataSetState::kEdit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCleanupFailureTest,
    ::testing::Values(
        FailureCase{"NoFileName", "", Input::kAbsent,
                    "DS: Cannot open file \"\": No such file or directory"},
        FailureCase{"MissingFile", "absent.zrBase", Input::kAbsent,
                    "DS: Cannot open file \"@absent.zrBase\": No such file or directory"},
        FailureCase{"NotAPacket", "text.zrBase", Input::kText,
                    "DS: Invalid or damaged data packet"},
        FailureCase{"TruncatedPacket", "short.zrBase", Input::kTruncated,
                    "DS: Invalid or damaged data packet"},
        FailureCase{"NoVersionField", "other.zrBase", Input::kNoVersion,
                    "DS: Field 'Version' not found"},
        FailureCase{"OutputCannotBeCreated", "cards.zrBase", Input::kOutputIsFolder,
                    "DS: Unable to write to \"@cards.new.zrBase\": Is a directory"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace zelvo::cleanup
