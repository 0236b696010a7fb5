// The card text update ("Update Oracle Text") of an N-card file against an N-record card
// table, beside the plain load of the same table file for scale. A given share of the
// records is stale and rewritten (half; or a few, as after one new card file release); the
// others already agree with their card and are left alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "card_data.h"
#include "client/client_dataset.h"
#include "fields/collation.h"
#include "operations/card_parser.h"
#include "operations/card_text_update.h"

namespace zelvo {
namespace {

using client::TClientDataSet;

std::string TablePath(int n, int stale_percent) {
  return "/tmp/zelvo_cardtext_bench_" + std::to_string(n) + "_" + std::to_string(stale_percent) +
         ".zrBase";
}
std::string CardPath(int n) { return "/tmp/zelvo_cardtext_bench_" + std::to_string(n) + ".txt"; }

// N distinct card names in the order of the update's temporary index.
std::vector<std::string> SortedNames(int n, std::mt19937& rng) {
  std::vector<std::pair<std::string, std::string>> keyed;  // sort key, name
  const Collation& order = Collation::For(0, true);
  for (int i = 0; static_cast<int>(keyed.size()) < n; ++i) {
    std::string name = bench::CardWord(rng, 4, 12) + " " + bench::CardWord(rng, 3, 10);
    std::string key;
    order.SortKey8(name.data(), name.size(), &key);
    keyed.emplace_back(std::move(key), std::move(name));
  }
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  std::vector<std::string> names;
  for (auto& k : keyed) names.push_back(std::move(k.second));
  return names;
}

// Writes the card file and the table file for n cards (a few fewer after duplicate names are
// dropped), once per size and share.
void Prepare(int n, int stale_percent) {
  static std::vector<std::pair<int, int>> done;
  if (std::find(done.begin(), done.end(), std::pair(n, stale_percent)) != done.end()) return;
  std::mt19937 rng(7);
  const std::vector<std::string> names = SortedNames(n, rng);
  const char* costs[] = {"{2}{W}{W}", "{1}{U}", "{B}", "{3}{R}{R}", "{X}{G}", "{4}", "{W}{U}"};
  const char* types[] = {"Creature -- Elf Warrior", "Instant", "Sorcery", "Enchantment",
                         "Artifact", "Enchant Creature", "Creature -- Human Wizard"};
  std::uniform_int_distribution<int> pick(0, 6), words(4, 30), lines(1, 3);
  std::string file;
  for (const std::string& name : names) {
    file += name + "\r\n";
    const int kind = pick(rng);
    if (kind != 6 || pick(rng) != 0) file += std::string(costs[pick(rng)]) + "\r\n";
    file += std::string(types[kind]) + "\r\n";
    if (kind == 0 || kind == 6) file += std::to_string(pick(rng)) + "/" + std::to_string(pick(rng)) + "\r\n";
    for (int l = lines(rng); l > 0; --l) {
      std::string text = "{T}: ";
      for (int w = words(rng); w > 0; --w) text += bench::CardWord(rng, 2, 9) + " ";
      file += text + "(Reminder.)\r\n";
    }
    file += "\r\n";
  }
  std::ofstream(CardPath(n), std::ios::binary) << file;

  const std::vector<ops::ParsedCard> cards = ops::ParseCards(file);
  std::vector<std::size_t> order(cards.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  TClientDataSet ds;
  for (const bench::CardColumn& c : bench::CardColumns()) {
    const ClientFieldKind kind = c.type == FT_INT32 ? ClientFieldKind::kInteger
                                 : c.type == FT_BLOB ? ClientFieldKind::kMemo
                                                     : ClientFieldKind::kString;
    ds.FieldDefs().Add(c.name, kind, c.width);
  }
  ds.CreateDataSet();
  ds.SetLogChanges(false);
  ds.DisableControls();
  for (std::size_t i : order) {
    const ops::TCard& card = cards[i].card;
    const bool stale = static_cast<int>(i % 100) < stale_percent;
    ds.Append();
    ds.FieldByName("Name").SetAsString(card.Name);
    ds.FieldByName("Color").SetAsString(card.Color);
    ds.FieldByName("ColorID").SetAsInteger(card.ColorID);
    ds.FieldByName("Cost").SetAsString(stale ? "{1}" : card.Cost);
    ds.FieldByName("Mana").SetAsInteger(card.Mana);
    ds.FieldByName("Type").SetAsString(card.Type);
    ds.FieldByName("TypeIndex").SetAsInteger(card.TypeIndex);
    ds.FieldByName("Power").SetAsString(card.Power);
    ds.FieldByName("Toughness").SetAsString(card.Toughness);
    ds.FieldByName("Text").SetAsString(stale ? "Old wording." : cards[i].text);
    ds.FieldByName("Version").SetAsString(std::string("M").append(std::to_string(i % 10)));
    ds.Post();
  }
  ds.SaveToFile(TablePath(n, stale_percent));
  done.emplace_back(n, stale_percent);
}

void BM_LoadCardTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Prepare(n, 50);
  for (auto _ : state) {
    TClientDataSet ds;
    ds.LoadFromFile(TablePath(n, 50));
    benchmark::DoNotOptimize(ds.RecordCount());
  }
}
BENCHMARK(BM_LoadCardTable)->Arg(30000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window's command after the table is open: read the card file, merge, restore the view.
void BM_CardTextUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int stale_percent = static_cast<int>(state.range(1));
  Prepare(n, stale_percent);
  int updated = 0, expected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TClientDataSet ds;
    ds.LoadFromFile(TablePath(n, stale_percent));
    expected = 0;
    for (int i = 0; i < ds.RecordCount(); ++i) expected += i % 100 < stale_percent ? 1 : 0;
    state.ResumeTiming();
    updated = *ops::UpdateCardTextFromFile(ds, CardPath(n));
    state.PauseTiming();
    if (updated != expected) {
      std::fprintf(stderr, "updated %d of %d records\n", updated, ds.RecordCount());
      std::abort();
    }
    state.ResumeTiming();
  }
  state.counters["updated"] = updated;
  std::ifstream card_file(CardPath(n), std::ios::binary | std::ios::ate);
  state.counters["card_file_MB"] = static_cast<double>(card_file.tellg()) / 1048576.0;
}
BENCHMARK(BM_CardTextUpdate)
    ->Args({30000, 50})
    ->Args({30000, 2})
    ->Args({1000000, 2})
    ->Args({1000000, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace zelvo

BENCHMARK_MAIN();
