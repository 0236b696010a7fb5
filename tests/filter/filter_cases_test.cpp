// Runs the filter case files in tests/filter/cases/*.test: each case is a filter text with
// its options, then "----", then the exact message it fails with or the records it passes.
//
//   filter[options] TEXT        options: ci, nopartial, comma (decimal separator ","),
//   ----                        noarith (parser without arithmetic)
//   Plains                      passing records by Name, "<null>" for a null Name;
//   ...                         or "(none)", "error: MESSAGE", "compile: 0xNNNN"
//   (blank line)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "card_fixture.h"
#include "filter/filter_expr.h"

namespace zelvo::testing {
namespace {

// One parsed case: its file, the line of its filter line (both used to name it in output), the
// filter text, the raw option list from between the brackets, and the expected result lines.
struct FilterCase {
  std::string file;
  int line = 0;
  std::string text;
  std::string options;
  std::vector<std::string> expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << c.file << ":" << c.line << ": " << c.text;
}

// Not __FILE__: a ccache base directory makes it relative to the build folder.
std::filesystem::path CasesDir() { return ZELVO_FILTER_CASES_DIR; }

// Files are sorted by name so that case order, and the test names built from it, are the same on
// every run.
std::vector<FilterCase> LoadCases() {
  std::vector<FilterCase> cases;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(CasesDir())) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    int number = 0;
    FilterCase current;
    bool in_case = false;
    bool in_expected = false;
    // Stores the case being read, if any, and resets the parser. It is called on a blank line
    // after the expected lines and once more at end of file, so a last case needs no trailing
    // blank line.
    auto finish = [&]() {
      if (in_case) cases.push_back(current);
      in_case = in_expected = false;
      current = FilterCase{};
    };
    while (std::getline(in, line)) {
      ++number;
      // Strips a carriage return so files saved with CRLF endings parse like LF ones.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!in_case) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("filter", 0) != 0) {
          ADD_FAILURE() << path << ":" << number << ": expected a filter line";
          continue;
        }
        current.file = path.filename().string();
        current.line = number;
        std::size_t text_start = line.find(' ');
        // "filter" is six characters, so a bracket at index 6 opens the options and the text
        // starts after the first space past the bracket. For example, "filter[ci,comma] Mana >
        // 1,5" gives options "ci,comma" and text "Mana > 1,5".
        if (line.size() > 6 && line[6] == '[') {
          const std::size_t close = line.find(']');
          current.options = line.substr(7, close - 7);
          text_start = line.find(' ', close);
        }
        current.text = text_start == std::string::npos ? "" : line.substr(text_start + 1);
        in_case = true;
      } else if (!in_expected) {
        // Any line here is taken as the separator even when it is not "----"; the failure is only
        // reported.
        if (line != "----") ADD_FAILURE() << path << ":" << number << ": expected ----";
        in_expected = true;
      } else if (line.empty()) {
        finish();
      } else {
        current.expected.push_back(line);
      }
    }
    finish();
  }
  return cases;
}

// Turns both lists into one string, so a mismatch shows every line of each side.
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

class FilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterCases, Holds) {
  const FilterCase& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.text);
  FilterOptions options;
  FormatSettings settings = FormatSettings::Fixed();
  bool arithmetic = true;
  std::istringstream words(c.options);
  // Options are split on commas. An unknown word fails the test at once rather than running with a
  // setting left out.
  for (std::string word; std::getline(words, word, ',');) {
    if (word == "ci")
      options.case_insensitive = true;
    else if (word == "nopartial")
      options.no_partial_compare = true;
    else if (word == "comma")
      settings.decimal_separator = ',';
    else if (word == "noarith")
      arithmetic = false;
    else
      FAIL() << "unknown option " << word;
  }
  CardFixture cards;
  std::vector<std::string> actual;
  std::vector<std::uint8_t> expression;
  std::string message;
  DBResult r;
  // noarith drives the parser and encoder by hand with arithmetic turned off, and the message
  // comes from whichever stage ran last.
  if (arithmetic) {
    r = ParseFilterText(c.text, cards.filter_fields(), settings, options, &expression, &message);
  } else {
    TExprParser parser(cards.filter_fields(), settings, false);
    r = parser.Parse(c.text);
    message = parser.ErrorMessage();
    if (r == DBResult::kOk) {
      TFilterExpr encoder(settings, options);
      r = encoder.Encode(*parser.Root(), &expression);
      message = encoder.ErrorMessage();
    }
  }
  if (r != DBResult::kOk) {
    // A parse or encode failure has to be kInvalidArgument; its text is then what the case's
    // "error:" line is compared with.
    ASSERT_EQ(r, DBResult::kInvalidArgument);
    actual.push_back("error: " + message);
  } else {
    std::unique_ptr<FilterProgram> program;
    FilterCompileOptions compile;
    compile.lcid = 0x0409;
    compile.blobs = &cards.memos();
    std::string ignored;
    // The compile options built above feed only the noarith path, whose result replaces the
    // fixture's compile of the text.
    r = cards.Compile(c.text, options, settings, &program, &ignored);
    if (!arithmetic) r = FilterProgram::Compile(expression, cards.fields(), compile, &program);
    if (r != DBResult::kOk) {
      char code[16];
      // The failing status code is printed as four hex digits, e.g. "compile: 0x0001", to match
      // the case file.
      std::snprintf(code, sizeof(code), "compile: 0x%04X", Code(r));
      actual.push_back(code);
    } else {
      actual = cards.Passing(*program);
      if (actual.empty()) actual.push_back("(none)");
    }
  }
  EXPECT_EQ(Join(actual), Join(c.expected));
}

std::string CaseName(const ::testing::TestParamInfo<FilterCase>& info) {
  std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_line" +
                     std::to_string(info.param.line);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Filter, FilterCases, ::testing::ValuesIn(LoadCases()), CaseName);

}  // namespace
}  // namespace zelvo::testing
