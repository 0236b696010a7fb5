// The card reference text's blocks turned into cards: TCard, the reader's states, and the
// rewriting of names, costs, types, power/toughness and rules text into the values the card
// text update writes to the table. All text is 8-bit (Windows-1252) and every comparison is
// byte-wise and case-sensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ops {

// One parsed card; each member feeds the table field of the same name.
struct TCard {
  std::string Name;       // " // " of a split card's name becomes "/"
  std::string Color;      // "--", "W", "U", "B", "R", "G", "Gld", "Spl", "Art" or "Lnd"
  std::int32_t ColorID = 0;  // 0-9, in the order of the codes above with "Spl" 7, "Art" 8
  std::string Cost;       // the cost line without braces; empty without one
  std::int32_t Mana = 0;  // converted cost; -1 for a split cost
  std::string Type;       // "--" becomes the em dash 0x97
  std::int32_t TypeIndex = 0;  // type class 1-9, see TypeClassOf
  std::string Power;      // empty for non-creatures
  std::string Toughness;
};

// The type class of a rewritten type, by the first rule that holds: 1 "Instant",
// 2 "Sorcery", 3 contains "Creature" but does not begin with "Artifact ", 4 begins with
// "Enchant ", 5 "Enchantment", 6 contains "Land", 7 "Artifact", 8 begins with
// "Artifact Creature", 9 anything else.
std::int32_t TypeClassOf(std::string_view type);

// Reads the lines of a card file one at a time. A block is: blank lines, the name line, an
// optional cost line (one holding "{"), the type line, then, for creatures other than
// "Enchant Creature", the power/toughness line, and rules text lines up to a blank line,
// which closes the block. A block not closed by a blank line is never complete.
//
// A blank line right after the type line closes the block there (a card without rules
// text). A blank line right after the name or the cost line leaves a block without a type:
// it is dropped, and the next line starts a new block.
class CardParser {
 public:
  enum State : int { kName = 0, kCostOrType = 1, kType = 2, kStatsOrText = 3, kText = 4 };

  // Handles the next line. True when it closed a block: card() and Text() then hold that
  // card until the next call.
  bool Feed(std::string_view line);

  State state() const { return state_; }
  const TCard& card() const { return card_; }
  // The rules text lines, each followed by CR LF; empty without rules text.
  const std::string& Text() const { return text_; }

 private:
  void HandleCost(std::string_view line);
  void HandleType(std::string_view line);
  void HandlePowerToughness(std::string_view line);
  void HandleText(std::string_view line);

  State state_ = kName;
  TCard card_;
  std::string text_;
};

struct ParsedCard {
  TCard card;
  std::string text;
};

// Every complete card of a whole card file, in file order (SplitCardLines, then CardParser).
std::vector<ParsedCard> ParseCards(std::string_view file_text);

}  // namespace zelvo::ops
