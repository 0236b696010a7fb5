// Loading and saving a card table file, side by side with SQLite restoring the same data
// from its own database file into memory and backing the in-memory database up to a file.
// Each measurement also reports the peak memory it added to the process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "card_data.h"
#include "packet/packet_file.h"
#include "table/cursor.h"
#include "table/dsbase.h"

namespace zelvo {
namespace {

std::string ZrBasePath(int rows) { return "/tmp/zelvo_bench_" + std::to_string(rows) + ".zrBase"; }
std::string SqlitePath(int rows) { return "/tmp/zelvo_bench_" + std::to_string(rows) + ".sqlite"; }

// Resident memory now, and the peak since the last ResetPeak (Linux).
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  }
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename F>
double PeakMbDuring(F&& body) {
  ResetPeak();
  const long before = StatusKb("VmRSS:");
  body();
  return static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
}

PacketBytes ReadFile(const std::string& path) {
  PacketBytes bytes;
  std::string error;
  if (!ReadPacketFile(path, &bytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return bytes;
}

void WriteFile(const std::string& path, const PacketBytes& bytes) {
  std::string error;
  if (!WritePacketFile(path, bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
}

Ref<DSBASE> BuildTable(int rows) {
  const bench::CardRows& d = bench::CardData(rows);
  auto table = Ref<DSBASE>::Adopt(NewTable());
  const std::vector<FieldDesc> fields = bench::CardFieldDescs();
  (void)table->DefineTable(fields.data(), static_cast<std::uint32_t>(fields.size()), "cards");
  (void)table->WriteTableOption(kOptLogChanges, 0);
  auto cursor = Ref<DSCursor>::Adopt(NewCursor());
  (void)cursor->AttachToTable(table.get());
  std::vector<std::uint8_t> record(cursor->record_size());
  for (int r = 0; r < rows; ++r) {
    (void)cursor->BlankRecord(record.data());
    for (std::uint32_t c = 0; c < fields.size(); ++c) {
      if (d.IsNumber(c)) {
        (void)cursor->WriteField(record.data(), c + 1, &d.number[c][r]);
      } else if (fields[c].type == FT_BLOB) {
        const std::string& text = d.text[c][r];
        (void)cursor->WriteBlob(record.data(), c + 1, 0, text.data(),
                                static_cast<std::uint32_t>(text.size()));
      } else {
        (void)cursor->WriteField(record.data(), c + 1, d.text[c][r].c_str());
      }
    }
    (void)cursor->WriteCursorOption(kCursorStatus, 0);
    (void)cursor->AddRecord(record.data());
  }
  return table;
}

void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

void BuildSqliteFile(int rows) {
  std::remove(SqlitePath(rows).c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(SqlitePath(rows).c_str(), &db), db);
  Check(sqlite3_exec(db,
                     "CREATE TABLE cards(Name TEXT, Color TEXT, ColorID INTEGER, Cost TEXT, "
                     "Mana INTEGER, Type TEXT, TypeIndex INTEGER, Power TEXT, Toughness TEXT, "
                     "Text TEXT, Version TEXT); BEGIN;",
                     nullptr, nullptr, nullptr),
        db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO cards VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                           nullptr),
        db);
  const bench::CardRows& d = bench::CardData(rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 11; ++c) {
      if (d.IsNumber(static_cast<std::size_t>(c))) {
        sqlite3_bind_int(insert, c + 1, d.number[c][r]);
      } else {
        const std::string& s = d.text[c][r];
        sqlite3_bind_text(insert, c + 1, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      }
    }
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

void Prepare(int rows) {
  static std::vector<int> done;
  for (int r : done) {
    if (r == rows) return;
  }
  Ref<DSBASE> table = BuildTable(rows);
  PacketBytes packet;
  (void)table->WritePacket(&packet);
  WriteFile(ZrBasePath(rows), packet);
  BuildSqliteFile(rows);
  done.push_back(rows);
}

void Backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
}

// As the programs load a file: the table takes the file's bytes over.
void LoadZrBaseOnce(int rows) {
  PacketBytes bytes = ReadFile(ZrBasePath(rows));
  auto table = Ref<DSBASE>::Adopt(NewTable());
  if (table->LoadPacket(std::move(bytes), true) != DBResult::kOk) std::abort();
  benchmark::DoNotOptimize(table->live_count());
}

// SQLite's file restored into an in-memory database, which the caller closes.
sqlite3* RestoreIntoMemory(int rows) {
  sqlite3* file = nullptr;
  sqlite3* memory = nullptr;
  sqlite3_open(SqlitePath(rows).c_str(), &file);
  sqlite3_open(":memory:", &memory);
  Backup(file, memory);
  sqlite3_close(file);
  return memory;
}

void RestoreSqliteOnce(int rows) { sqlite3_close(RestoreIntoMemory(rows)); }

void BM_LoadZrBase(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  double peak = 0;
  for (auto _ : state) peak = PeakMbDuring([&] { LoadZrBaseOnce(rows); });
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = static_cast<double>(ReadFile(ZrBasePath(rows)).size()) / 1048576.0;
}
BENCHMARK(BM_LoadZrBase)->Arg(30000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteRestoreIntoMemory(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  double peak = 0;
  for (auto _ : state) peak = PeakMbDuring([&] { RestoreSqliteOnce(rows); });
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_SqliteRestoreIntoMemory)
    ->Arg(30000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same loads, each in a process of its own, as a user opening a file meets them. In one
// long process both engines reuse memory that the loads before them faulted in and freed,
// and how much depends on the allocator's history: SQLite's restore takes its pages from
// the heap that building the data and the earlier loads left behind, and ran up to twice as
// slow in a process whose heap had been given back.
constexpr char kLoadOnceFlag[] = "--load-once";

// In the child: one load, then its time and peak memory on stdout.
int LoadOnce(const std::string& engine, int rows) {
  double ms = 0;
  const double peak = PeakMbDuring([&] {
    const auto start = std::chrono::steady_clock::now();
    if (engine == "zrbase") {
      LoadZrBaseOnce(rows);
    } else {
      RestoreSqliteOnce(rows);
    }
    ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  });
  std::printf("%f %f\n", ms, peak);
  return 0;
}

void LoadsInFreshProcesses(benchmark::State& state, const std::string& engine) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  // This program's own path: under the shell that popen starts, /proc/self is the shell.
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' " + kLoadOnceFlag + " " + engine + " " + std::to_string(rows);
  double peak = 0;
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    double ms = 0;
    const bool read = child != nullptr && std::fscanf(child, "%lf %lf", &ms, &peak) == 2;
    if (child == nullptr || ::pclose(child) != 0 || !read) {
      state.SkipWithError("the loading process failed");
      break;
    }
    state.SetIterationTime(ms / 1000);
  }
  state.counters["peak_MB"] = peak;
}

// Both sizes, timed by the child around the load alone.
void FreshProcessRuns(benchmark::internal::Benchmark* b) {
  b->Arg(30000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

void BM_LoadZrBaseFreshProcess(benchmark::State& state) { LoadsInFreshProcesses(state, "zrbase"); }
BENCHMARK(BM_LoadZrBaseFreshProcess)->Apply(FreshProcessRuns);

void BM_SqliteRestoreFreshProcess(benchmark::State& state) {
  LoadsInFreshProcesses(state, "sqlite");
}
BENCHMARK(BM_SqliteRestoreFreshProcess)->Apply(FreshProcessRuns);

// Both loads in turn, in one long process: each meets the heap the other just left, as in a
// program that does other work between loads, rather than only its own freed memory. The
// time is ours; SQLite's median is the counter beside it.
void BM_LoadsInTurn(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  using Clock = std::chrono::steady_clock;
  std::vector<double> sqlite_ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    LoadZrBaseOnce(rows);
    const auto ours_done = Clock::now();
    RestoreSqliteOnce(rows);
    sqlite_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - ours_done).count());
    state.SetIterationTime(std::chrono::duration<double>(ours_done - start).count());
  }
  std::sort(sqlite_ms.begin(), sqlite_ms.end());
  if (!sqlite_ms.empty()) state.counters["sqlite_ms"] = sqlite_ms[sqlite_ms.size() / 2];
}
BENCHMARK(BM_LoadsInTurn)
    ->Arg(30000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

void BM_SaveZrBase(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  PacketBytes bytes = ReadFile(ZrBasePath(rows));
  auto table = Ref<DSBASE>::Adopt(NewTable());
  (void)table->LoadPacket(bytes.data(), bytes.size(), true);
  const std::string out = ZrBasePath(rows) + ".saved";
  for (auto _ : state) {
    // As the programs save: straight into a synced temporary file renamed over the target.
    PacketFileWriter file(out);
    std::string error;
    if (!file.Open(&error) || table->WritePacket(&file) != DBResult::kOk ||
        !file.Commit(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_SaveZrBase)->Arg(30000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteBackupToFile(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Prepare(rows);
  sqlite3* memory = RestoreIntoMemory(rows);
  const std::string out = SqlitePath(rows) + ".saved";
  for (auto _ : state) {
    std::remove(out.c_str());
    sqlite3* target = nullptr;
    sqlite3_open(out.c_str(), &target);
    Backup(memory, target);
    sqlite3_close(target);
  }
  sqlite3_close(memory);
  std::remove(out.c_str());
}
BENCHMARK(BM_SqliteBackupToFile)
    ->Arg(30000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zelvo

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], zelvo::kLoadOnceFlag) == 0) {
    return zelvo::LoadOnce(argv[2], std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
