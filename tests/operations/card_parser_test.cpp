// The card file reader and parser: line splitting, the block layout and every rewriting
// rule, checked on small card texts.
#include "operations/card_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/card_text_file.h"

namespace zelvo::ops {
namespace {

using namespace std::string_literals;

// The cards of a text with CR LF line ends built from `lines`.
std::vector<ParsedCard> Parse(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return ParseCards(text);
}

// The one card of a block (closed by a blank line).
ParsedCard ParseOne(std::vector<std::string> block) {
  block.push_back("");
  std::vector<ParsedCard> cards = Parse(block);
  // Returning an empty ParsedCard when nothing was parsed lets the calling test go on and report
  // its field mismatches next to the size failure, instead of indexing an empty vector.
  EXPECT_EQ(cards.size(), 1u);
  return cards.empty() ? ParsedCard{} : cards[0];
}

TEST(CardTextFileTest, SplitsLinesAsTheViewerReadsThem) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CR, LF and CR LF each end a line, LF followed by CR counts as two ends, a last line with no
  // end still counts, and a zero byte stops the split; the "s" literals keep those embedded zero
  // bytes inside the std::string.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},          // LF CR: two line ends
      {"a\r\n\r\n\r\nb", {"a", "", "", "b"}},
      {"\r\n", {""}},
      {"  \r\n", {"  "}},                  // blanks are kept, the line is not empty
      {"a\r\nb\0c\r\nd"s, {"a", "b"}},     // a zero byte ends the text
      {"\0a"s, {}},
      {"a\r", {"a"}},
      {"\x97\xff\r\n", {"\x97\xff"}},      // bytes above 0x7F pass as they are
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> got = SplitCardLines(c.text);
    // The string_view results are copied into strings so EXPECT_EQ compares and prints their
    // contents; the input text is printed because the cases carry no names.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(CardTextFileTest, ReadFailuresNameTheFile) {
  try {
    ReadCardFile("/nonexistent/Oracle-All.txt");
    // FAIL after the call turns a read that wrongly succeeds into a failure instead of passing
    // silently.
    FAIL() << "no error";
  } catch (const CardFileError& e) {
    // The message quotes the path and adds the system's error text.
    EXPECT_STREQ(e.what(), "Cannot open file \"/nonexistent/Oracle-All.txt\": No such file or directory");
  }
  // A path that names a folder also raises CardFileError, not only a path that does not exist.
  EXPECT_THROW(ReadCardFile("/"), CardFileError);  // a folder
}

TEST(CardParserTest, CostLines) {
  struct Case {
    std::string name, cost_line, cost, color;
    int color_id, mana;
  };
  // Cost drops the braces and turns " // " into "/"; Color is the one colour present (lower case
  // too), Gld for two different colours, Art for a colourless cost, except that the three Kobolds
  // cards at {0} are R; Mana counts digits one by one, so {2}{W}{W} gives 2+1+1 = 4 but {10} gives
  // 1, and a split cost gives -1; an empty or unknown symbol such as {S} gives "--", id 0 and Mana
  // 0.
  const std::vector<Case> cases = {
      {"A", "{2}{W}{W}", "2WW", "W", 1, 4},
      {"A", "{W}{U}", "WU", "Gld", 6, 2},
      {"A", "{X}{R}", "XR", "R", 4, 4},
      {"A", "{0}", "0", "Art", 8, 0},
      {"A", "{10}", "10", "Art", 8, 1},
      {"A", "{w}", "w", "W", 1, 1},
      {"A", "{1}{R} // {1}{U}", "1R/1U", "Spl", 7, -1},
      {"Crimson Kobolds", "{0}", "0", "R", 4, 0},
      {"Crookshank Kobolds", "{0}", "0", "R", 4, 0},
      {"Kobolds of Kher Keep", "{0}", "0", "R", 4, 0},
      {"A", "{U}{2}{U}", "U2U", "U", 2, 4},
      {"A", "{B}{y}{Z}", "ByZ", "B", 3, 7},
      {"A", "{G}{W}{G}", "GWG", "Gld", 6, 3},
      {"A", "{R}{R}{g}{1}", "RRg1", "Gld", 6, 4},
      {"A", "{}", "", "--", 0, 0},
      {"A", "{S}", "S", "--", 0, 0},
  };
  for (const Case& c : cases) {
    // "Instant" takes no power/toughness line, so "Text." is rules text and cannot interfere with
    // the cost fields under test.
    const ParsedCard p = ParseOne({c.name, c.cost_line, "Instant", "Text."});
    // SCOPED_TRACE tags each failure with its case, since most cases share the name "A".
    SCOPED_TRACE(c.name + " " + c.cost_line);
    EXPECT_EQ(p.card.Cost, c.cost);
    EXPECT_EQ(p.card.Color, c.color);
    EXPECT_EQ(p.card.ColorID, c.color_id);
    EXPECT_EQ(p.card.Mana, c.mana);
  }
}

TEST(CardParserTest, TypeLinesAndTheirClasses) {
  struct Case {
    std::string name, type_line, type;
    int type_index;
    bool reads_power_toughness;  // else the line after the type is rules text
  };
  // " -- " in a type line becomes the single byte \x97 with blanks around it; only the Creature
  // lines read power/toughness ("Enchant Creature" does not); a plain "Land" becomes "Basic Land"
  // only for the exact names Forest and Plains, not "Forests" or "forest"; split, Summon Legend
  // and Legendary Artifact lines share index 9.
  const std::vector<Case> cases = {
      {"A", "Creature -- Elf", "Creature \x97 Elf", 3, true},
      {"A", "Artifact Creature -- Golem", "Artifact Creature \x97 Golem", 8, true},
      {"A", "Artifact", "Artifact", 7, false},
      {"A", "Legendary Artifact", "Legendary Artifact", 9, false},
      {"A", "Enchantment", "Enchantment", 5, false},
      {"A", "Enchant Land", "Enchant Land", 4, false},
      {"A", "Enchant Creature", "Enchant Creature", 3, false},
      {"A", "Legendary Land", "Legendary Land", 6, false},
      {"Forest", "Land", "Basic Land", 6, false},
      {"Plains", "Land", "Basic Land", 6, false},
      {"Forests", "Land", "Land", 6, false},
      {"forest", "Land", "Land", 6, false},
      {"Island", "Legendary Land", "Legendary Land", 6, false},
      {"A", "Instant", "Instant", 1, false},
      {"A", "Sorcery", "Sorcery", 2, false},
      {"A", "Instant // Sorcery", "Instant/Sorcery", 9, false},
      {"A", "Summon Legend", "Summon Legend", 9, false},
      {"A", "Legendary Creature -- Human", "Legendary Creature \x97 Human", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type_line);
    // The same "1/2" line serves both kinds: after a creature type it is read as power/toughness,
    // otherwise it is kept as the first rules line.
    const ParsedCard p = ParseOne({c.name, "{1}", c.type_line, "1/2", "Rules."});
    EXPECT_EQ(p.card.Type, c.type);
    EXPECT_EQ(p.card.TypeIndex, c.type_index);
    if (c.reads_power_toughness) {
      EXPECT_EQ(p.card.Power, "1");
      EXPECT_EQ(p.card.Toughness, "2");
      EXPECT_EQ(p.text, "Rules.\r\n");
    } else {
      EXPECT_EQ(p.card.Power, "");
      EXPECT_EQ(p.card.Toughness, "");
      EXPECT_EQ(p.text, "1/2\r\nRules.\r\n");
    }
  }
}

TEST(CardParserTest, ABlockWithoutCostIsALand) {
  // The second line has no braces, so it is taken as the type line and the cost stays empty; with
  // no cost the card gets Lnd, id 9 and Mana 0.
  const ParsedCard p = ParseOne({"Forest", "Land", "({T}: Add {G}.)"});
  EXPECT_EQ(p.card.Name, "Forest");
  EXPECT_EQ(p.card.Cost, "");
  EXPECT_EQ(p.card.Color, "Lnd");
  EXPECT_EQ(p.card.ColorID, 9);
  EXPECT_EQ(p.card.Mana, 0);
  EXPECT_EQ(p.card.Type, "Basic Land");
  EXPECT_EQ(p.card.TypeIndex, 6);
  // Each brace becomes "%", and the parenthesised line is wrapped in "#" on both sides.
  EXPECT_EQ(p.text, "#(%T: Add %G.)#\r\n");
}

TEST(CardParserTest, PowerAndToughnessSplitAtTheFirstSlash) {
  struct Case {
    std::string line, power, toughness;
  };
  // Only the first slash splits, so "X/2/3" keeps "2/3" as toughness; a line with no slash goes
  // whole into toughness, and an empty side stays empty.
  for (const Case& c : std::vector<Case>{{"2/3", "2", "3"},
                                         {"X/2/3", "X", "2/3"},
                                         {"*", "", "*"},
                                         {"/4", "", "4"},
                                         {"1+*/", "1+*", ""}}) {
    const ParsedCard p = ParseOne({"A", "{G}", "Creature -- Elf", c.line});
    EXPECT_EQ(p.card.Power, c.power) << c.line;
    EXPECT_EQ(p.card.Toughness, c.toughness) << c.line;
    // The power/toughness line is used up, so no rules text is left.
    EXPECT_EQ(p.text, "") << c.line;
  }
}

TEST(CardParserTest, RulesTextRewriting) {
  struct Case {
    std::string line, text;
  };
  // Every "{" and "}" becomes "%", so "{{}}" gives four of them; each parenthesised run gets "#"
  // at both ends unless it already has them; " -- " becomes \x97 while " // " in rules text is
  // kept.
  for (const Case& c : std::vector<Case>{{"{T}: Add {G}.", "%T: Add %G."},
                                         {"(Reminder.)", "#(Reminder.)#"},
                                         {"#(x)#", "#(x)#"},
                                         {"Fear (x) and (y)", "Fear #(x)# and #(y)#"},
                                         {"a -- b // c", "a \x97 b // c"},
                                         {"{{}}", "%%"}}) {
    // "Sorcery" has no braces, so it is the type line and the third line starts the rules text.
    EXPECT_EQ(ParseOne({"A", "Sorcery", c.line}).text, c.text + "\r\n") << c.line;
  }
  EXPECT_EQ(ParseOne({"A", "Sorcery", "a", "b"}).text, "a\r\nb\r\n");
  // When only power/toughness follows the type line, the text is empty rather than a lone line
  // end.
  EXPECT_EQ(ParseOne({"A", "Creature -- Elf", "1/1"}).text, "");
}

TEST(CardParserTest, BlockLayout) {
  // Names: split cards join with "/"; several blank lines read as one; a line of blanks is
  // rules text, not the end of a block.
  std::vector<ParsedCard> cards =
      Parse({"", "", "Fire // Ice", "{1}{R} // {1}{U}", "Instant // Instant", "Burn.", "", "", "",
             "Bolt", "{R}", "Instant", "Deal 3.", "  ", "More.", ""});
  // The leading blank lines and the three blank lines between the blocks produce no empty cards.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].card.Name, "Fire/Ice");
  EXPECT_EQ(cards[1].card.Name, "Bolt");
  // The line of two blanks stays in the text as a line of its own.
  EXPECT_EQ(cards[1].text, "Deal 3.\r\n  \r\nMore.\r\n");

  // The last block counts only when a blank line closes it.
  EXPECT_EQ(ParseCards("A\r\nInstant\r\nText.\r\n\r\nB\r\nInstant\r\nText.\r\n").size(), 1u);
  EXPECT_EQ(ParseCards("A\r\nInstant\r\nText.\r\n\r\nB\r\nInstant\r\nText.\r\n\r\n").size(), 2u);
  // The zero byte ends the text, so block C is never read even though a blank line closes it.
  EXPECT_EQ(ParseCards("A\r\nInstant\r\nText.\r\n\r\nB\r\nInstant\r\nText.\r\n\r\n\0C\r\nInstant\r\n\r\n"s).size(), 2u);

  // A blank line right after the type line closes the block; the next block reads whole.
  cards = Parse({"Wall", "{0}", "Artifact", "", "Ring", "{1}", "Artifact", "Tap.", ""});
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].card.Name, "Wall");
  EXPECT_EQ(cards[0].card.TypeIndex, 7);
  // With no line after the type, the card has no rules text.
  EXPECT_EQ(cards[0].text, "");
  EXPECT_EQ(cards[1].card.Name, "Ring");
  EXPECT_EQ(cards[1].text, "Tap.\r\n");

  // A block without a type line is dropped, and does not swallow the next one.
  for (const std::vector<std::string>& broken :
       {std::vector<std::string>{"Lost", ""}, std::vector<std::string>{"Lost", "{1}", ""}}) {
    std::vector<std::string> lines = broken;
    for (const char* l : {"Ring", "{1}", "Artifact", "Tap.", ""}) lines.push_back(l);
    cards = Parse(lines);
    // Ring still parses with its own text, so the broken block never takes "Ring" as its type or
    // rules line.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].card.Name, "Ring");
    EXPECT_EQ(cards[0].text, "Tap.\r\n");
  }
}

TEST(CardParserTest, EveryBlockStartsFromAnEmptyCard) {
  const std::vector<ParsedCard> cards =
      Parse({"Elf", "{G}", "Creature -- Elf", "1/1", "Rules.", "", "Forest", "Land", "Tap.", ""});
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[1].card.Power, "");
  EXPECT_EQ(cards[1].card.Toughness, "");
  EXPECT_EQ(cards[1].card.Cost, "");
  EXPECT_EQ(cards[1].text, "Tap.\r\n");
}

}  // namespace
}  // namespace zelvo::ops
