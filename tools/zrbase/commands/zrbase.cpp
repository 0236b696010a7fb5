// The zrbase dispatcher: command names, help texts, and the one place errors become
// "zrbase: MESSAGE" with exit status 2.
#include <cstring>
#include <iostream>
#include <map>
#include <utility>

#include "client/client_error.h"
#include "client/value_text.h"
#include "commands/commands.h"

namespace zelvo::zrbase {
namespace {

// One command entry: the name matched against the first argument, the function run with the
// remaining arguments, the usage line for general help, and the text added for COMMAND --help.
struct CommandInfo {
  const char* name;
  int (*run)(const Args&, Io);
  const char* usage;
  const char* help;
};

// Run searches this array in order, and PrintHelp lists the usage lines in the same order.
constexpr CommandInfo kCommands[] = {
    {"info", Info, "zrbase info FILE",
     "Describes a database file: its format, its fields (number, name, kind, width, subtype,\n"
     "attributes), its live records, change-log entries, number of changes and locale id.\n"},
    {"dump", Dump,
     "zrbase dump FILE [--filter EXPR] [--case-insensitive] [--no-partial]\n"
     "                 [--sort FIELD[:desc]]... [--sort-case-insensitive]",
     "Prints the records a table window would show, as TSV with a header line.\n"
     "  --filter EXPR            show only the records for which EXPR is true\n"
     "  --case-insensitive       string comparisons in EXPR ignore letter case\n"
     "  --no-partial             a trailing * in a string constant is an ordinary character\n"
     "  --sort FIELD[:desc]      order by a temporary index on these fields (repeatable)\n"
     "  --sort-case-insensitive  the sort ignores letter case\n"},
    {"count", Count, "zrbase count FILE [--filter EXPR] [--case-insensitive] [--no-partial]",
     "Prints the number of records that pass the filter (all records without one).\n"},
    {"locate", Locate,
     "zrbase locate FILE FIELD VALUE [--case-insensitive] [--partial] [--filter EXPR]\n"
     "                   [--sort FIELD[:desc]]... [--sort-case-insensitive]",
     "Prints the 1-based number of the first record, in the current order and filter, whose\n"
     "FIELD matches VALUE (\\N for null). Exit status 1, and no output, when none does.\n"
     "  --case-insensitive  letter case does not count\n"
     "  --partial           a string field matches every value that begins with VALUE\n"},
    {"convert", Convert, "zrbase convert IN OUT [--utf8]",
     "Loads IN (binary or XML) and saves it to OUT: XML when OUT ends in .xml (any letter\n"
     "case), UTF-8 XML with --utf8, binary otherwise.\n"},
    {"create", Create,
     "zrbase create OUT --field NAME:KIND[:SIZE[:SCALE]][:required]... [--rows FILE.tsv]",
     "Creates a table from field definitions, filled from a TSV file whose header names the\n"
     "fields; the rows are the table's original content (no change log).\n"
     "KIND: string, fixedchar, widestring, guid (SIZE characters); smallint, integer, word,\n"
     "largeint, autoinc, boolean, float, currency; bcd, fmtbcd (SIZE precision, SCALE places);\n"
     "date, time, datetime, timestamp; bytes, varbytes (SIZE bytes); memo, blob, fmtmemo,\n"
     "graphic, typedbinary.\n"},
    {"edit", Edit, "zrbase edit IN OUT [--no-log]",
     "Applies editing steps read from standard input, one per line, then saves to OUT:\n"
     "  set N FIELD VALUE               write FIELD of record N and post\n"
     "  insert FIELD=VALUE[<TAB>...]    insert a record and post it\n"
     "  delete N                        delete record N\n"
     "  undo | merge                    undo the newest change | merge the change log\n"
     "  log on | log off                switch change logging\n"
     "N counts in the default order; VALUE in the TSV text form, \\N for null.\n"},
    {"cardtext", CardText, "zrbase cardtext IN CARDFILE OUT",
     "The viewer's card text update: reads the card reference text file CARDFILE (8-bit text,\n"
     "byte for byte, blocks in ascending order of name) and rewrites Color, ColorID, Cost,\n"
     "Mana, Type, TypeIndex, Power, Toughness and Text of every record of IN whose Name equals\n"
     "a card's name where they differ; saves the table to OUT and prints N Record updated.\n"},
    {"cleanup", Cleanup, "zrbase cleanup IN",
     "The cleanup tool's run: every empty Version value (empty text or null) becomes null,\n"
     "without change logging. Writes IN with its extension replaced by .new.zrBase (or with\n"
     ".new.zrBase appended) and prints that name.\n"},
    {"batch", Batch, "zrbase batch IN OUT --field F --value V [--old O] [--filter EXPR]",
     "The viewer's batch field update, saved to OUT. Without --old (or with an empty one) F\n"
     "becomes V wherever it differs; with --old every O inside F is replaced by V. Works on\n"
     "the records EXPR selects, all records without --filter. Prints 'N Record modified.'\n"},
    {"export-mdb", ExportMdb,
     "zrbase export-mdb IN OUT.mdb [--filter EXPR] [--case-insensitive] [--no-partial]\n"
     "                             [--sort FIELD[:desc]]... [--sort-case-insensitive]",
     "Exports the records a table window would show (filtered, in the sort order) to a new\n"
     "Access database OUT.mdb holding the table ConvertedTable, as the viewer's Export to MDB\n"
     "does; an existing OUT.mdb is replaced. Values travel as text, nulls stay null.\n"},
    {"import-mdb", ImportMdb, "zrbase import-mdb IN.mdb OUT [--table NAME]",
     "Imports table NAME (default ConvertedTable) of the Access database IN.mdb into a new\n"
     "database file OUT, as the viewer's Import from MDB does: fields and indexes follow the\n"
     "MDB table's, values travel as text, nulls stay null.\n"},
};


// Printed only in the general help, never with a single command's help.
constexpr const char* kValueForms =
    "Values (TSV): strings as text (UTF-8), \\\\ \\t \\n \\r escaped, \\N null; integers decimal;\n"
    "booleans True/False; floats shortest round-trip; BCD with its scale's decimals; dates\n"
    "YYYY-MM-DD; times HH:MM:SS[.mmm]; date-times and time stamps YYYY-MM-DD HH:MM:SS[.mmm];\n"
    "bytes and binary blobs lowercase hexadecimal.\n";

// Run prints this to the error stream with status 2 when there are no arguments, and to the output
// stream with status 0 for --help.
void PrintHelp(std::ostream& out) {
  out << "usage: zrbase COMMAND [options] ARGS...\n\nCommands:\n";
  for (const CommandInfo& c : kCommands) out << "  " << c.usage << "\n";
  out << "\nExit status: 0 success, 1 locate found nothing, 2 error.\n" << kValueForms
      << "'zrbase COMMAND --help' describes one command.\n";
}

}  // namespace

int Run(const std::vector<std::string>& args, Io io) {
  try {
    if (args.empty()) {
      PrintHelp(io.err);
      return kExitError;
    }
    const std::string& name = args[0];
    // Help words are recognised only as the first argument, so they are not mistaken for a command
    // name.
    if (name == "--help" || name == "-h" || name == "help") {
      PrintHelp(io.out);
      return kExitOk;
    }
    for (const CommandInfo& c : kCommands) {
      if (name != c.name) continue;
      const Args rest(args.begin() + 1, args.end());
      // A --help anywhere after the command wins, even where it would be a positional value
      // ("zrbase locate f Name --help"). It is checked before the command's own option parsing
      // runs.
      for (const std::string& a : rest) {
        if (a == "--help") {
          io.out << "usage: " << c.usage << "\n\n" << c.help;
          return kExitOk;
        }
      }
      // The command's own status passes through, so locate can return 1.
      return c.run(rest, io);
    }
    // Thrown inside the try, so the catch below reports it like any other ToolError.
    throw ToolError("unknown command '" + name + "' (see zrbase --help)");
  } catch (const client::EDatabaseError& e) {
    // Messages of the table component go through MessageToUtf8 before printing.
    io.err << "zrbase: " << client::MessageToUtf8(e.what()) << "\n";
  } catch (const ToolError& e) {
    io.err << "zrbase: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    io.err << "zrbase: out of memory\n";
  } catch (const std::exception& e) {
    io.err << "zrbase: " << e.what() << "\n";
  }
  // Reached only after one of the catch blocks has printed a message.
  return kExitError;
}

}  // namespace zelvo::zrbase
