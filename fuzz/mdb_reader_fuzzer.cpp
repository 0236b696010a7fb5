// Fuzz target: the MDB import path on arbitrary bytes. The reader (libmdb underneath) must
// answer every file with tables and rows or with MdbError, and the import must bring each
// table into a table component (field definitions, index definitions, every value set as
// text) or fail with MdbError or the component's EDatabaseError. Anything else is a finding.
#include <cstddef>
#include <cstdint>

#include "client/client_dataset.h"
#include "mdb/mdb_reader.h"
#include "operations/mdb_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvo;
  try {
    auto reader = mdb::Reader::OpenBuffer(data, size);
    for (const std::string& name : reader->TableNames()) {
      client::TClientDataSet table;
      try {
        ops::ImportFromMdb(&table, *reader, "fuzz.mdb", ops::Progress{}, name);
      } catch (const mdb::MdbError&) {
      } catch (const client::EDatabaseError&) {
      }
    }
  } catch (const mdb::MdbError&) {
  }
  return 0;
}
