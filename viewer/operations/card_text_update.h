// The card text update ("Update Oracle Text"): brings the card records of a table up to date
// from the card reference text file. The window's command and `zrbase cardtext` both call
// it; the caller saves the table (or marks its window modified) afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/client_dataset.h"
#include "operations/progress.h"

namespace zelvo::ops {

// The temporary index the update walks the table under.
inline constexpr const char* kCardTextIndexName = "OracleIndex";

// Reads every card of `card_text` (the card file's bytes, see SplitCardLines and CardParser)
// and walks `table` in step with them under a temporary case-insensitive index on Name. Each
// record whose Name equals a card's name byte for byte gets those of Color, ColorID, Cost,
// Mana, Type, TypeIndex, Power, Toughness and Text that differ rewritten and is posted;
// records already equal are not edited; a name that differs only in letter case is not the
// card's. The table is walked forward once, never searched, so the card file must list its
// blocks in ascending order of that index (a card out of order is passed by and not applied).
//
// Returns the number of records rewritten. Progress: Start(number of lines), one Step per
// line, Finish at the end, also after a failure.
//
// Afterwards the table's filter, active index, current record and display updates are as
// they were before, on success and on failure alike; pending edits are posted first.
//
// Errors: EDatabaseError ("clTable: Field 'Text' not found" when one of the ten fields is
// missing, checked before anything changes; a value a field cannot take, such as a cost
// longer than Cost). The records posted before the error stay changed; `updated`, when
// given, holds their number then (and the running count while the update runs), so the
// window can mark itself modified.
int UpdateCardText(client::TClientDataSet& table, std::string_view card_text,
                   const Progress& progress = {}, int* updated = nullptr);

// The window's command: UpdateCardText with the card file at `path`. nullopt, with nothing
// touched, when there is no such file. Throws CardFileError when it exists but cannot be
// read, before the table is touched.
std::optional<int> UpdateCardTextFromFile(client::TClientDataSet& table, const std::string& path,
                                          const Progress& progress = {}, int* updated = nullptr);

}  // namespace zelvo::ops
