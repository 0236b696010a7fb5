// The MDB commands: export-mdb and import-mdb, over the viewer's operations.
#include <filesystem>

#include "client/client_dataset.h"
#include "commands/commands.h"
#include "commands/options.h"
#include "operations/mdb_export.h"
#include "operations/mdb_import.h"

namespace zelvo::zrbase {

// Loads IN, applies the same sort and filter view as dump (filter options included, since
// ApplyView gets true), then exports the viewed dataset with an empty progress and IN's bare file
// name.
int ExportMdb(const Args& args, Io io) {
  const Options options =
      ParseOptions(args, {{"--case-insensitive", "--no-partial", "--sort-case-insensitive"},
                          {"--filter", "--sort"}},
                   2, 2, "zrbase export-mdb IN OUT.mdb [--filter EXPR] [--sort FIELD[:desc]]...");
  const std::string& in = options.positional[0];
  const std::string& out = options.positional[1];
  CheckNotInput(in, out);
  client::TClientDataSet ds(kTableName);
  ds.LoadFromFile(in);
  ApplyView(options, true, &ds);
  // The last argument drops the directories: "data/cards.zrb" gives "cards.zrb".
  ops::ExportToMdb(&ds, out, ops::Progress{}, std::filesystem::path(in).filename().string());
  return kExitOk;
}

int ImportMdb(const Args& args, Io io) {
  const Options options =
      ParseOptions(args, {{}, {"--table"}}, 2, 2, "zrbase import-mdb IN.mdb OUT [--table NAME]");
  const std::string& in = options.positional[0];
  const std::string& out = options.positional[1];
  CheckNotInput(in, out);
  // Without --table the name is ops::kMdbTableName. When --table is given several times, Value
  // picks the last one.
  const std::string name =
      options.HasValue("--table") ? options.Value("--table") : std::string(ops::kMdbTableName);
  client::TClientDataSet ds(kTableName);
  // Nothing is loaded into ds first. The import fills the empty dataset, which is saved only
  // afterwards.
  ops::ImportFromMdb(&ds, in, ops::Progress{}, name);
  ds.SaveToFile(out);
  return kExitOk;
}

}  // namespace zelvo::zrbase
