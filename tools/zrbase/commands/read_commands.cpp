// The commands that only read a database file: info, dump, count and locate.
#include <ostream>

#include "client/field_kinds.h"
#include "client/value_text.h"
#include "commands/commands.h"
#include "commands/options.h"
#include "commands/tsv.h"

namespace zelvo::zrbase {
namespace {

using client::TClientDataSet;

// The view options of dump. Here --no-partial and --case-insensitive go to the filter through
// ApplyView.
const OptionSpec kViewSpec{{"--case-insensitive", "--no-partial", "--sort-case-insensitive"},
                           {"--filter", "--sort"}};
// Locate takes --partial instead of --no-partial, and both flags here shape the Locate call rather
// than the filter, because Locate passes false to ApplyView.
const OptionSpec kLocateSpec{{"--case-insensitive", "--partial", "--sort-case-insensitive"},
                             {"--filter", "--sort"}};

// Writes `text` to `out` once it has grown, so a million records are not a million writes.
void FlushIfLarge(std::string* text, std::ostream& out, bool force = false) {
  // The threshold is 1u << 16 = 65536 bytes. With force, whatever is left is written, even an
  // empty string.
  if (force || text->size() >= (1u << 16)) {
    out.write(text->data(), static_cast<std::streamsize>(text->size()));
    text->clear();
  }
}

}  // namespace

void ApplyView(const Options& options, bool filter_options, TClientDataSet* ds) {
  if (options.HasValue("--sort")) {
    std::vector<client::SortField> fields;
    for (const std::string& spec : options.All("--sort")) {
      client::SortField f;
      f.name = spec;
      // Only the last colon splits: "a:b:desc" sorts field "a:b" descending. "a:b" alone throws,
      // because "b" is neither asc nor desc.
      const std::size_t colon = spec.rfind(':');
      if (colon != std::string::npos) {
        const std::string order = spec.substr(colon + 1);
        if (order != "desc" && order != "asc") throw ToolError("bad sort order in '" + spec + "'");
        f.descending = order == "desc";
        f.name = spec.substr(0, colon);
      }
      // Converted after splitting, so the order suffix is checked in the text as typed.
      f.name = ToCodePage(f.name, "a field name");
      // The case setting is one flag for all sort fields alike.
      f.case_insensitive = options.Has("--sort-case-insensitive");
      fields.push_back(f);
    }
    // Sorting is set up before the filter, and both happen before the caller iterates.
    ds->SortByFields(fields);
  }
  if (options.HasValue("--filter")) {
    FilterOptions fo;
    // When filter_options is false (locate), fo stays default, so --case-insensitive and
    // --no-partial never reach the filter.
    if (filter_options) {
      fo.case_insensitive = options.Has("--case-insensitive");
      fo.no_partial_compare = options.Has("--no-partial");
    }
    // The options are set first, then the expression, and only then is filtering switched on.
    ds->SetFilterOptions(fo);
    ds->SetFilter(ToCodePage(options.Value("--filter"), "the filter"));
    ds->SetFiltered(true);
  }
}

int Info(const Args& args, Io io) {
  const Options options = ParseOptions(args, {}, 1, 1, "zrbase info FILE");
  TClientDataSet ds(kTableName);
  ds.LoadFromFile(options.positional[0]);
  // The output is one format line, one tab-separated line per field, then the record, log, change
  // and locale counts.
  std::string text = std::string("format ") + (ds.LoadedXml() ? "xml" : "binary") + "\n";
  for (int i = 0; i < ds.FieldCount(); ++i) {
    const client::TField& f = ds.Fields(i);
    const FieldDesc& d = f.Desc();
    std::string attrs;
    static constexpr std::pair<std::uint32_t, const char*> kAttrs[] = {
        {kAttrHidden, "hidden"}, {kAttrReadOnly, "readonly"}, {kAttrRequired, "required"},
        {kAttrLinkField, "linkfield"}};
    for (const auto& [bit, name] : kAttrs) {
      // Attributes are joined by commas in kAttrs order: hidden plus required gives
      // "hidden,required". With no attribute set the cell is "-".
      if ((d.attributes & bit) != 0) attrs += (attrs.empty() ? "" : ",") + std::string(name);
    }
    const std::string_view subtype = SubtypeName(d.subtype);
    text += "field\t" + std::to_string(f.FieldNo()) + "\t";
    // The field name is stored in CP1252. It is converted to UTF-8 and escaped as a TSV cell.
    AppendEscaped(client::Cp1252ToUtf8(f.FieldName()), &text);
    text += "\t" + std::string(client::KindName(f.DataType())) + "\t" + std::to_string(f.Size()) +
            "\t" + (subtype.empty() ? std::string("-") : std::string(subtype)) + "\t" +
            (attrs.empty() ? std::string("-") : attrs) + "\n";
  }
  text += "records " + std::to_string(ds.TableRecordCount()) + "\n";
  text += "log " + std::to_string(ds.ChangeLogEntries()) + "\n";
  text += "changes " + std::to_string(ds.ChangeCount()) + "\n";
  text += "lcid " + std::to_string(ds.Lcid()) + "\n";
  io.out << text;
  return kExitOk;
}

int Dump(const Args& args, Io io) {
  const Options options = ParseOptions(
      args, kViewSpec, 1, 1,
      "zrbase dump FILE [--filter EXPR] [--case-insensitive] [--no-partial] [--sort FIELD[:desc]]... "
      "[--sort-case-insensitive]");
  TClientDataSet ds(kTableName);
  ds.LoadFromFile(options.positional[0]);
  ds.DisableControls();
  ApplyView(options, true, &ds);
  std::string text;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    if (i != 0) text += '\t';
    AppendEscaped(client::Cp1252ToUtf8(ds.Fields(i).FieldName()), &text);
  }
  text += '\n';
  // The field pointers are gathered once, so the record loop does not call Fields(i) for every
  // cell.
  std::vector<client::TField*> fields;
  for (int i = 0; i < ds.FieldCount(); ++i) fields.push_back(&ds.Fields(i));
  // Rows come in the view's order. The header line is written even when no record passes the
  // filter.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) text += '\t';
      AppendCell(*fields[i], &text);
    }
    text += '\n';
    FlushIfLarge(&text, io.out);
  }
  // The forced flush writes the tail that stayed under 64 KiB.
  FlushIfLarge(&text, io.out, true);
  return kExitOk;
}

int Count(const Args& args, Io io) {
  // Count's spec has no --sort, so a --sort argument is rejected as an unknown option. Count never
  // calls ApplyView.
  const Options options = ParseOptions(
      {args}, {{"--case-insensitive", "--no-partial"}, {"--filter"}}, 1, 1,
      "zrbase count FILE [--filter EXPR] [--case-insensitive] [--no-partial]");
  TClientDataSet ds(kTableName);
  ds.DisableControls();
  if (options.HasValue("--filter")) {
    std::string filter;
    // If the filter text fails conversion, the file is loaded first, so a load error is reported
    // instead. If the load succeeds, the original ToolError is rethrown.
    try {
      filter = ToCodePage(options.Value("--filter"), "the filter");
    } catch (const ToolError&) {
      ds.LoadFromFile(options.positional[0]);  // a file that does not load is told first
      throw;
    }
    FilterOptions fo;
    fo.case_insensitive = options.Has("--case-insensitive");
    fo.no_partial_compare = options.Has("--no-partial");
    ds.SetFilterOptions(fo);
    ds.SetFilter(filter);
    ds.SetFiltered(true);
  }
  // Counted as the file is read: a million records need not be held to be counted.
  io.out << ds.CountRecordsInFile(options.positional[0]) << "\n";
  return kExitOk;
}

int Locate(const Args& args, Io io) {
  const Options options = ParseOptions(
      args, kLocateSpec, 3, 3,
      "zrbase locate FILE FIELD VALUE [--case-insensitive] [--partial] [--filter EXPR] "
      "[--sort FIELD[:desc]]... [--sort-case-insensitive]");
  TClientDataSet ds(kTableName);
  ds.LoadFromFile(options.positional[0]);
  ds.DisableControls();
  ApplyView(options, false, &ds);
  // The field is looked up by the converted name. The name used for Locate at 380 is the one the
  // found field reports, not the argument text.
  const client::TField& field =
      ds.FieldByName(ToCodePage(options.positional[1], "the field name"));
  std::uint32_t locate_options = 0;
  if (options.Has("--case-insensitive")) locate_options |= client::loCaseInsensitive;
  if (options.Has("--partial")) locate_options |= client::loPartialKey;
  const std::string name = field.FieldName();
  // ValueOfArgument turns VALUE into a value for this field. When no record matches, exit status 1
  // is returned with nothing printed.
  if (!ds.Locate(name, {ValueOfArgument(field, options.positional[2])}, locate_options)) {
    return kExitNotFound;
  }
  // RecNo of the located record within the current sort and filter.
  io.out << ds.RecNo() << "\n";
  return kExitOk;
}

}  // namespace zelvo::zrbase
