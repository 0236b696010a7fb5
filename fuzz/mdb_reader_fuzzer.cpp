// Fuzz target: the MDB import path on arbitrary bytes. The reader (libmdb underneath) must
// answer every file with tables and rows or with MdbError; the values it gives must convert to
// the table component's text forms or fail with MdbError. Anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "mdb/mdb_reader.h"
#include "operations/mdb_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvo;
  try {
    auto reader = mdb::Reader::OpenBuffer(data, size);
    for (const std::string& name : reader->TableNames()) {
      try {
        const mdb::Table table = reader->ReadTable(name);
        auto rows = reader->Rows(name);
        mdb::Row row;
        for (int n = 0; n < 10000 && rows->Next(&row); ++n) {
          for (std::size_t i = 0; i < row.size() && i < table.columns.size(); ++i) {
            const auto def = ops::FieldDefOf(table.columns[i]);
            if (def && !row[i].null) (void)ops::TextOfMdbValue(table.columns[i], row[i], def->kind);
          }
        }
      } catch (const mdb::MdbError&) {
      }
    }
  } catch (const mdb::MdbError&) {
  }
  return 0;
}
