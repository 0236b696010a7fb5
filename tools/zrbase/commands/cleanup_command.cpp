// zrbase cleanup: the cleanup tool's run on one file, with the tool's component name so its
// messages read as the window shows them.
#include <ostream>

#include "commands/commands.h"
#include "commands/options.h"
#include "version_cleanup.h"

namespace zelvo::zrbase {

int Cleanup(const Args& args, Io io) {
  const Options options = ParseOptions(args, {}, 1, 1, "zrbase cleanup IN");
  client::TClientDataSet ds("DS");
  io.out << cleanup::CleanVersionField(ds, options.positional[0]) << "\n";
  return kExitOk;
}

}  // namespace zelvo::zrbase
