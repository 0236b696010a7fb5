// zrbase cardtext: the viewer's card text update on a database file, saved to another file.
#include <ostream>

#include "commands/commands.h"
#include "commands/options.h"
#include "operations/card_text_file.h"
#include "operations/card_text_update.h"

namespace zelvo::zrbase {

int CardText(const Args& args, Io io) {
  const Options options = ParseOptions(args, {}, 3, 3, "zrbase cardtext IN CARDFILE OUT");
  const std::string& in = options.positional[0];
  const std::string& card_file = options.positional[1];
  const std::string& out = options.positional[2];
  CheckNotInput(in, out);
  CheckNotInput(card_file, out);
  client::TClientDataSet ds(kTableName);
  ds.LoadFromFile(in);
  const std::string card_text = ops::ReadCardFile(card_file);
  ds.DisableControls();
  const int updated = ops::UpdateCardText(ds, card_text);
  ds.SaveToFile(out);
  io.out << updated << " Record updated.\n";
  return kExitOk;
}

}  // namespace zelvo::zrbase
