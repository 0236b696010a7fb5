// The card reader's state machine and its rewriting rules.
#include "operations/card_parser.h"

#include <array>

#include "operations/card_text_file.h"

namespace zelvo::ops {
namespace {

constexpr char kEmDash = '\x97';  // Windows-1252

// Every occurrence, left to right; a replacement is not searched again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // When `from` does not occur, the text is left as it is and no copy is built.
  std::size_t pos = text.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + to.size());
  std::size_t done = 0;
  // Each search resumes after the matched text, so text just inserted is never searched again. For
  // example, replacing "--" in "a--b--" gives "a", replacement, "b", replacement.
  for (; pos != std::string::npos; pos = text.find(from, done)) {
    out.append(text, done, pos - done);
    out.append(to);
    done = pos + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

// Indexed by colour id, so SetColor accepts only ids 0 to 9.
constexpr std::array<const char*, 10> kColorCodes = {"--", "W", "U", "B", "R",
                                                      "G",  "Gld", "Spl", "Art", "Lnd"};
// A letter's position plus one is its colour id, so 'W' gives 1 and 'G' gives 5, matching
// kColorCodes.
constexpr std::string_view kColorLetters = "WUBRG";  // colour ids 1-5
constexpr std::int32_t kGold = 6, kSplit = 7, kColorless = 8, kLand = 9, kRed = 4;

void SetColor(TCard& card, std::int32_t id) {
  card.ColorID = id;
  card.Color = kColorCodes[static_cast<std::size_t>(id)];
}

// "Enchant Creature" holds "Creature" but is an aura: its next line is rules text.
bool HasPowerToughness(const std::string& type) {
  return Contains(type, "Creature") && type != "Enchant Creature";
}

}  // namespace

// The order of the tests is the rule. "Enchant Creature" contains "Creature" and so gets 3, not 4,
// while "Artifact Creature ..." passes rules 3 to 7 and gets 8.
std::int32_t TypeClassOf(std::string_view type) {
  if (type == "Instant") return 1;
  if (type == "Sorcery") return 2;
  if (Contains(type, "Creature") && !type.starts_with("Artifact ")) return 3;
  if (type.starts_with("Enchant ")) return 4;
  if (type == "Enchantment") return 5;
  if (Contains(type, "Land")) return 6;
  if (type == "Artifact") return 7;
  if (type.starts_with("Artifact Creature")) return 8;
  return 9;
}

void CardParser::HandleCost(std::string_view line) {
  std::string cost(line);
  // A split cost such as "{1}{W} // {2}{U}" becomes "1W/2U" after the braces go, so the slash test
  // below sees it and Mana becomes -1.
  ReplaceAll(cost, " // ", "/");
  std::erase(cost, '{');
  std::erase(cost, '}');
  if (Contains(cost, "/")) {
    SetColor(card_, kSplit);
    card_.Mana = -1;
  } else {
    std::int32_t id = 0, mana = 0;
    for (char raw : cost) {
      // Lower-case symbols are folded so that "x" and "w" count like "X" and "W".
      const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
      if (c >= '0' && c <= '9') {
        // A generic symbol makes the card colourless only while no colour has been seen; a later
        // colour letter replaces it.
        if (id == 0) id = kColorless;
        mana += c - '0';  // "10" counts 1 + 0: each digit is a symbol of its own
      } else if (c == 'X' || c == 'Y' || c == 'Z') {
        if (id == 0) id = kColorless;
        mana += 3;
      } else if (const std::size_t letter = kColorLetters.find(c); letter != std::string_view::npos) {
        const auto own = static_cast<std::int32_t>(letter) + 1;
        // Worked example for "2WU": '2' sets id 8 and mana 2, 'W' gives id 1 and mana 3, and 'U'
        // (own 2) meets id 1, so the id becomes gold 6 and mana 4. Other symbols add nothing.
        id = id == 0 || id == kColorless || id == own ? own : kGold;
        mana += 1;
      }
    }
    // A cost with no counted symbol leaves id 0, so Color becomes "--".
    SetColor(card_, id);
    card_.Mana = mana;
  }
  card_.Cost = std::move(cost);
  // These three red cards cost {0}: their colour lives only in the rules.
  if (IsOneOf(card_.Name, {"Crimson Kobolds", "Crookshank Kobolds", "Kobolds of Kher Keep"})) {
    SetColor(card_, kRed);
  }
}

void CardParser::HandleType(std::string_view line) {
  std::string type(line);
  ReplaceAll(type, " // ", "/");
  ReplaceAll(type, "--", std::string_view(&kEmDash, 1));
  // The test runs on the rewritten type, and only a bare "Land" with one of the five basic names
  // is renamed.
  if (type == "Land" && IsOneOf(card_.Name, {"Plains", "Island", "Swamp", "Mountain", "Forest"})) {
    type = "Basic Land";
  }
  card_.Type = std::move(type);
}

void CardParser::HandlePowerToughness(std::string_view line) {
  const std::size_t slash = line.find('/');
  // Without a slash, the whole line is the toughness and the power is empty.
  if (slash == std::string_view::npos) {
    card_.Power.clear();
    card_.Toughness = line;
  } else {
    card_.Power = line.substr(0, slash);
    card_.Toughness = line.substr(slash + 1);
  }
}

void CardParser::HandleText(std::string_view line) {
  std::string text(line);
  ReplaceAll(text, "--", std::string_view(&kEmDash, 1));
  ReplaceAll(text, "{", "%");
  std::erase(text, '}');
  // Parentheses are marked with "#"; a line that already carries the marks keeps one.
  ReplaceAll(text, "(", "#(");
  ReplaceAll(text, ")", ")#");
  // A line already marked as "#(x)#" first grows to "##(x)##", and these two replacements bring it
  // back to "#(x)#".
  ReplaceAll(text, "##(", "#(");
  ReplaceAll(text, ")##", ")#");
  text_ += text;
  text_ += "\r\n";
}

bool CardParser::Feed(std::string_view line) {
  const bool blank = line.empty();
  switch (state_) {
    case kName:
      // Blank lines between blocks are skipped. A non-blank line resets the card and text, which
      // ends the validity of the card the previous true return left.
      if (blank) return false;
      card_ = TCard{};
      text_.clear();
      card_.Name = line;
      ReplaceAll(card_.Name, " // ", "/");
      state_ = kCostOrType;
      return false;
    case kCostOrType:
      if (blank) {
        state_ = kName;
      } else if (Contains(line, "{")) {
        HandleCost(line);
        state_ = kType;
      } else {
        HandleType(line);
        SetColor(card_, kLand);
        card_.Mana = 0;
        state_ = kStatsOrText;
      }
      return false;
    case kType:
      if (blank) {
        state_ = kName;
      } else {
        HandleType(line);
        state_ = kStatsOrText;
      }
      return false;
    case kStatsOrText:
      // The type class is set before the blank test, so a block closed right after its type line
      // still carries it.
      card_.TypeIndex = TypeClassOf(card_.Type);
      if (blank) {
        state_ = kName;
        return true;
      }
      // The first line after the type is power/toughness for creatures and the first rules text
      // line for all other cards.
      if (HasPowerToughness(card_.Type)) {
        HandlePowerToughness(line);
      } else {
        HandleText(line);
      }
      state_ = kText;
      return false;
    case kText:
      if (!blank) {
        HandleText(line);
        return false;
      }
      state_ = kName;
      return true;
  }
  return false;
}

std::vector<ParsedCard> ParseCards(std::string_view file_text) {
  std::vector<ParsedCard> cards;
  CardParser parser;
  for (std::string_view line : SplitCardLines(file_text)) {
    // The card and text are copied at once, because the next Feed that starts a block clears them.
    // A final block without a closing blank line is never pushed.
    if (parser.Feed(line)) cards.push_back({parser.card(), parser.Text()});
  }
  return cards;
}

}  // namespace zelvo::ops
