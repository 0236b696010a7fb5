// zrbase batch: the viewer's batch field update on a file, saved to another.
#include <ostream>

#include "operations/batch_update.h"
#include "commands/commands.h"
#include "commands/options.h"
#include "commands/tsv.h"

namespace zelvo::zrbase {

// Both --field and --value must be given; --old and --filter may be left out, and Value then
// yields "" for them, so the texts hold empty strings.
int Batch(const Args& args, Io io) {
  const Options options =
      ParseOptions(args, {{}, {"--field", "--value", "--old", "--filter"}}, 2, 2,
                   "zrbase batch IN OUT --field F --value V [--old O] [--filter EXPR]");
  if (!options.HasValue("--field") || !options.HasValue("--value")) {
    throw ToolError("batch needs --field and --value");
  }
  ops::BatchTexts texts;
  texts.filter = ToCodePage(options.Value("--filter"), "--filter");
  texts.field = ToCodePage(options.Value("--field"), "--field");
  texts.new_value = ToCodePage(options.Value("--value"), "--value");
  texts.old_value = ToCodePage(options.Value("--old"), "--old");
  // Checked before anything is loaded, so a command naming IN as OUT fails without doing any work.
  CheckNotInput(options.positional[0], options.positional[1]);
  client::TClientDataSet ds(kTableName);
  ds.LoadFromFile(options.positional[0]);
  // The count comes back from RunBatchUpdate and is printed unchanged, after the table has been
  // saved.
  const int count = ops::RunBatchUpdate(ds, texts);
  ds.SaveToFile(options.positional[1]);
  io.out << count << " Record modified.\n";
  return kExitOk;
}

}  // namespace zelvo::zrbase
