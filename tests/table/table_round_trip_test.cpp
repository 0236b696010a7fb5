// Tables built through the engine's own calls, edited at random with fixed seeds, must load
// and save back byte for byte: the promise every stored file relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../packet/packet_test_util.h"
#include "fields/bcd.h"
#include "table_test_util.h"

namespace zelvo {
namespace {

using testing::Bytes;
using testing::CardTable;

// One recipe for a generated field: a name prefix plus the type, units1, units2 and subtype that
// Build copies unchanged into a FieldDesc.
struct Kind {
  const char* name;
  std::uint32_t type, units1, units2, subtype;
};

// Build draws from this pool with equal odds, so one table can mix any kinds. The two FT_BLOB
// entries differ only in subtype, and "Auto" is an FT_INT32 that carries the auto-increment
// subtype.
constexpr Kind kKinds[] = {
    {"Str", FT_STRING, 12, 0, 0},
    {"Date", FT_DATE, 0, 0, 0},
    {"Memo", FT_BLOB, 0, 0, kSubtypeText},
    {"Bool", FT_BOOL, 0, 0, 0},
    {"I16", FT_INT16, 0, 0, 0},
    {"I32", FT_INT32, 0, 0, 0},
    {"Money", FT_FLOAT, 0, 0, kSubtypeMoney},
    {"Bcd", FT_BCD, 12, 2, 0},
    {"Bytes", FT_BYTES, 6, 0, 0},
    {"Time", FT_TIME, 0, 0, 0},
    {"Stamp", FT_DATETIME, 0, 0, 0},
    {"Ext", FT_EXTENDED, 0, 0, 0},
    {"VarB", FT_VARBYTES, 10, 0, 0},
    {"I64", FT_INT64, 0, 0, 0},
    {"FmtBcd", FT_FMTBCD, 20, 4, 0},
    {"U8", FT_UINT8, 0, 0, 0},
    {"Wide", FT_WIDESTRING, 20, 0, 0},
    {"Auto", FT_INT32, 0, 0, kSubtypeAutoinc},
    {"Blob", FT_BLOB, 0, 0, kSubtypeBinary},
};

// One generated table: a few fields of any kind, defined directly or from a packet from
// elsewhere, then a run of edits, option changes and index definitions, some refused.
class Case {
 public:
  // The seed fixes every later Pick, so the same seed always rebuilds the same table and replays
  // the same edits.
  explicit Case(std::uint32_t seed) : rng_(seed) {}

  // Returns a value in [0, n). Every caller passes a nonzero n; the field-count callers rely on
  // Build always laying out at least one field.
  std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // Lays out 1 to 5 fields and defines them either directly or by loading a generated packet. It
  // then stores the engine's field descriptions and runs 0 to 23 random steps, appending each
  // choice to `log`.
  void Build(CardTable* t, std::string* log) {
    std::vector<FieldDesc> fields;
    const std::uint32_t count = 1 + Pick(5);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Kind& k = kKinds[Pick(std::size(kKinds))];
      FieldDesc f;
      // The index suffix keeps names distinct when a kind repeats. For example, drawing Str twice
      // at positions 0 and 2 gives "Str0" and "Str2".
      f.SetName((std::string(k.name) + std::to_string(i)).c_str());
      f.type = k.type;
      f.units1 = k.units1;
      f.units2 = k.units2;
      f.subtype = k.subtype;
      // About one field in six is hidden, so the attribute goes through the round trip too.
      if (Pick(6) == 0) f.attributes = kAttrHidden;
      fields.push_back(f);
      *log += std::string(" field:") + k.name;
    }
    // Half the seeds go through DefineTable and half through LoadPacket, so both ways of creating
    // a table are saved and reloaded.
    if (Pick(2) == 0) {
      ASSERT_EQ(t->Define(fields), DBResult::kOk);
    } else {
      *log += " from_packet";
      // In this void member, ASSERT_EQ returns from Build only. The test's scoped trace still
      // names the seed.
      ASSERT_EQ(t->Load(DefinitionPacket(fields, log)), DBResult::kOk);
    }
    // laid_out_ takes the engine's own descriptions, which include computed lengths and any
    // FT_TABLE column from a loaded packet. FillRecord and Step index fields from these, not from
    // the requested list.
    ASSERT_EQ(t->table()->DescribeFields(&laid_out_), DBResult::kOk);
    // Zero steps is allowed, so an empty, unedited table is also saved and reloaded.
    const std::uint32_t steps = Pick(24);
    for (std::uint32_t s = 0; s < steps; ++s) Step(t, log);
  }

 private:
  // The packet another program might have written for `fields`: kept column and table
  // parameters, an unknown subtype, a locale id, now and then a nested table with rows.
  Bytes DefinitionPacket(const std::vector<FieldDesc>& fields, std::string* log) {
    // The fields are defined on a scratch table only to read back their laid-out lengths and
    // attributes. The column types written below then match what Define would have produced.
    CardTable layout;
    EXPECT_EQ(layout.Define(fields), DBResult::kOk);
    std::vector<FieldDesc> laid_out;
    EXPECT_EQ(layout.table()->DescribeFields(&laid_out), DBResult::kOk);
    // One packet in three gets a nested table, which adds the "Lines" and "Qty" columns counted
    // here.
    const bool nested = Pick(3) == 0;
    auto w = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
    const auto columns = static_cast<std::uint16_t>(laid_out.size() + (nested ? 2 : 0));
    EXPECT_EQ(w->BeginPacket(kPacketVersion, columns), DBResult::kOk);
    for (const FieldDesc& d : laid_out) {
      EXPECT_EQ(w->AddColumn(testing::Column(d.name, PacketTypeOfField(d.type, d.length, d.units1),
                                             static_cast<std::uint16_t>(d.attributes))),
                DBResult::kOk);
      // A subtype is written as text with its terminating NUL counted in the size. A plain string
      // field sometimes gets "Hologram", a subtype name the engine does not define, which the
      // reload must keep as written.
      std::string subtype(SubtypeName(d.subtype));
      if (subtype.empty() && d.type == FT_STRING && Pick(3) == 0) subtype = "Hologram";
      if (!subtype.empty()) {
        subtype.push_back('\0');
        EXPECT_EQ(w->AddParameter(kParamColumn, "SUBTYPE", 0x00490002,
                                  static_cast<std::uint32_t>(subtype.size()), subtype.data()),
                  DBResult::kOk);
      }
      // DECIMALS is written only when units2 is nonzero: 2 for Bcd and 4 for FmtBcd.
      const auto decimals = static_cast<std::uint16_t>(d.units2);
      if (decimals != 0) {
        EXPECT_EQ(w->AddParameter(kParamColumn, "DECIMALS", 0x00020002, 2, &decimals),
                  DBResult::kOk);
      }
      // WIDTH follows units1, for example 12 for Str or 20 for Wide; kinds with zero units1 get
      // none.
      const auto width = static_cast<std::uint16_t>(d.units1);
      if (width != 0) {
        EXPECT_EQ(w->AddParameter(kParamColumn, "WIDTH", 0x00020002, 2, &width), DBResult::kOk);
      }
      if (Pick(3) == 0) {
        // The size 7 is exactly the length of "scanner", with no terminator. Saving must reproduce
        // this unknown column parameter unchanged.
        EXPECT_EQ(w->AddParameter(kParamColumn, "ORIGIN", 0x00490001, 7, "scanner"), DBResult::kOk);
      }
    }
    if (nested) {
      *log += " nested";
      EXPECT_EQ(w->AddColumn(testing::Column("Lines", 0x050E0001)), DBResult::kOk);
      EXPECT_EQ(w->AddColumn(testing::Column("Qty", 0x00010002)), DBResult::kOk);
      if (Pick(2) == 0) {
        const std::int32_t note = 5;
        EXPECT_EQ(w->AddParameter(kParamTable, "NOTE", 0x00010004, 4, &note), DBResult::kOk);
      }
      // After the nested columns and the optional NOTE, an empty table-scope parameter (no name,
      // type or data) is always written. The outer table gets the same empty call when it has no
      // table parameter of its own.
      EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
    }
    bool table_parameters = false;
    // Rows with every top-level value null: a key over them would refuse the packet.
    const std::uint32_t rows = nested ? Pick(3) : 0;
    const std::uint32_t key = Pick(static_cast<std::uint32_t>(laid_out.size()));
    // A key is added only when there are no rows and the chosen field is not a blob.
    if (rows == 0 && laid_out[key].type != FT_BLOB && Pick(3) == 0) {
      static const char* kKeys[] = {"DEFAULT_ORDER", "UNIQUE_KEY", "PRIMARY_KEY"};
      const char* name = kKeys[Pick(3)];
      // The low bits hold the 1-based field number; bits 14 and 15 are each set at random. For
      // example, key 0 with both bits set gives 1 | 0x4000 | 0x8000 = 49153.
      const auto field = static_cast<std::uint16_t>((1 + key) | (Pick(2) << 14) | (Pick(2) << 15));
      // Six bytes: the first four start with the value 1, and the last two receive the field word
      // in host byte order.
      std::uint8_t list[6] = {1, 0, 0, 0};
      std::memcpy(list + 4, &field, 2);
      *log += std::string(" ") + name + "=" + std::to_string(field);
      EXPECT_EQ(w->AddParameter(kParamTable, name, 0x00820002, sizeof(list), list), DBResult::kOk);
      table_parameters = true;
    }
    if (Pick(2) == 0) {
      // LCID, when written, takes one of two fixed values, chosen at random.
      const std::int32_t lcid = Pick(2) == 0 ? 0x0409 : 0x7FFF;
      *log += " lcid=" + std::to_string(lcid);
      EXPECT_EQ(w->AddParameter(kParamTable, "LCID", 0x00010004, 4, &lcid), DBResult::kOk);
      table_parameters = true;
    }
    if (Pick(2) == 0) {
      const std::int32_t edition = 7;
      EXPECT_EQ(w->AddParameter(kParamTable, "EDITION", 0x00010004, 4, &edition), DBResult::kOk);
      table_parameters = true;
    }
    // This ensures every packet carries at least one table-scope parameter call.
    if (!table_parameters) {
      EXPECT_EQ(w->AddParameter(kParamTable, nullptr, 0, 0, nullptr), DBResult::kOk);
    }
    const std::uint8_t state = 0;
    for (std::uint32_t r = 0; r < rows; ++r) {
      EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
      for (std::size_t f = 0; f < laid_out.size(); ++f) {
        EXPECT_EQ(w->PutValue(kItemNull, 0, nullptr), DBResult::kOk);
      }
      const std::uint32_t lines = Pick(3);
      EXPECT_EQ(w->PutValue(kItemValue, 4, &lines), DBResult::kOk);
      for (std::uint32_t i = 0; i < lines; ++i) {
        const auto qty = static_cast<std::int16_t>(i + r);
        EXPECT_EQ(w->PutValue(kItemValue, 1, &state), DBResult::kOk);
        EXPECT_EQ(w->PutValue(kItemValue, 2, &qty), DBResult::kOk);
      }
    }
    PacketBytes packet;
    EXPECT_EQ(w->FinishPacket(&packet), DBResult::kOk);
    return testing::ToBytes(packet);
  }

  // Writes random values through the cursor the way a client does. Each field gets v from 0 to 3:
  // 0 writes null, and 1 to 3 picks a value. Write results are ignored, because the round trip
  // only needs whatever the engine stored.
  void FillRecord(CardTable* t) {
    DSCursor* c = t->cursor();
    std::uint8_t* r = t->record().data();
    for (std::uint32_t f = 1; f <= laid_out_.size(); ++f) {
      const FieldDesc& d = laid_out_[f - 1];
      if (d.type == FT_TABLE) continue;  // nested rows come only from packets
      const std::uint32_t v = Pick(4);
      if (v == 0) {
        (void)c->WriteField(r, f, nullptr);
        continue;
      }
      std::vector<std::uint8_t> value(d.length, 0);
      // The default value is field-length bytes counting up from v; for example, v = 2 over 4
      // bytes gives 2, 3, 4, 5. Integer, float and fixed-byte kinds use this as is.
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(v + i);
      switch (d.type) {
        case FT_STRING: {
          static const char* kTexts[] = {"a", "B", "ab", "b"};
          (void)c->WriteField(r, f, kTexts[v]);
          continue;
        }
        case FT_BLOB: {
          static const char* kTexts[] = {"", "m", "memo", "x"};
          (void)c->WriteBlob(r, f, 0, kTexts[v],
                             static_cast<std::uint32_t>(std::strlen(kTexts[v])));
          continue;
        }
        case FT_BCD:
        case FT_FMTBCD:
          (void)BcdFromText(std::to_string(v) + ".5", d.units1, d.units2, value.data(), d.length);
          break;
        case FT_BOOL:
          // 0 or 1, as clients write them: the XML form keeps no other values.
          std::fill(value.begin(), value.end(), 0);
          value[0] = static_cast<std::uint8_t>(v & 1);
          break;
        case FT_DATE:
        case FT_TIME: {
          // Dates store a day count of 730000 + v; times store 1000 * v milliseconds, for example
          // 3000 when v = 3.
          const std::int32_t day_or_ms = d.type == FT_DATE ? 730000 + v : 1000 * v;
          std::memcpy(value.data(), &day_or_ms, 4);
          break;
        }
        case FT_DATETIME: {
          // Whole milliseconds: the XML form keeps no finer part.
          const double ms = (730000.0 + v) * 86400000.0 + v;
          std::memcpy(value.data(), &ms, 8);
          break;
        }
        case FT_VARBYTES:
        case FT_WIDESTRING:
          // The leading two bytes are set to 2 and 0; the remaining bytes keep the counting fill.
          value[0] = 2;
          value[1] = 0;
          break;
        default:
          break;
      }
      (void)c->WriteField(r, f, value.data());
    }
  }

  // Moves to a random 1-based record from 1 to n. On an empty table the cursor stays where it was,
  // and the following operation runs there.
  void GoSomewhere(CardTable* t) {
    std::uint32_t n = 0;
    (void)t->cursor()->CountRecords(&n);
    if (n != 0) (void)t->cursor()->GoToNumber(1 + Pick(n));
  }

  void Step(CardTable* t, std::string* log) {
    DSBASE* table = t->table();
    DSCursor* c = t->cursor();
    // Ops 0 and 1 insert, so inserts are twice as likely as any other op; 11 and 13 both fall to
    // reordering. The log records each op and its result code, so a failing seed's trace shows the
    // whole history.
    const std::uint32_t op = Pick(14);
    *log += " op" + std::to_string(op);
    switch (op) {
      case 0:
      case 1:
        (void)c->BlankRecord(t->record().data());
        (void)c->WriteCursorOption(kCursorStatus, 0);
        FillRecord(t);
        *log += ":" + std::to_string(Code(c->AddRecord(t->record().data())));
        break;
      case 2:
        GoSomewhere(t);
        // The record is refilled and posted only if reading the current record succeeds, which
        // fails when the table is empty.
        if (Ok(c->ReadCurrent(t->record().data()))) {
          FillRecord(t);
          *log += ":" + std::to_string(Code(c->UpdateCurrent(t->record().data())));
        }
        break;
      case 3:
        GoSomewhere(t);
        *log += ":" + std::to_string(Code(c->RemoveCurrent()));
        break;
      case 4:
        *log += ":" + std::to_string(Code(c->UndoNewestChange(false)));
        break;
      case 5:
        GoSomewhere(t);
        *log += ":" + std::to_string(Code(c->RestoreCurrent()));
        break;
      case 6:
        (void)table->MergeChanges();
        break;
      case 7: {
        std::uint64_t on = 0;
        (void)table->ReadTableOption(kOptLogChanges, &on);
        (void)table->WriteTableOption(kOptLogChanges, on == 0 ? 1 : 0);
        break;
      }
      case 8: {
        // LCID is listed twice so each of its two values gets its own slot; every other name gets
        // a value from 0 to 2.
        static const char* kNames[] = {"EDITION",         "LCID",     "LCID",       "MD_SEMANTICS",
                                       "DISABLE_DELETES", "READONLY", "UPDATEMODE", "DISABLE_EDITS",
                                       "MD_FIELDLINKS"};
        const std::uint32_t which = Pick(std::size(kNames));
        std::int32_t value = static_cast<std::int32_t>(Pick(3));
        if (which == 1) value = 0x0409;
        if (which == 2) value = 0x7FFF;
        // READONLY as a boolean: the XML form reads the name back as one whatever it was.
        const std::uint32_t type = which == 5 ? 0x00030002 : 0x00010004;
        *log += std::string(":") + kNames[which] + "=" + std::to_string(value);
        (void)table->AddPacketOption(kNames[which], type, &value, type & 0xFF);
        break;
      }
      case 9: {
        IndexDesc desc;
        // One or two key fields, each a random 1-based field number that may repeat or be a blob.
        // DefineIndex may refuse, and its result code is logged.
        desc.field_count = 1 + Pick(2);
        for (std::uint32_t i = 0; i < desc.field_count; ++i) {
          desc.fields[i] = 1 + Pick(static_cast<std::uint32_t>(laid_out_.size()));
          desc.descending[i] = Pick(3) == 0;
          desc.case_insensitive[i] = Pick(3) == 0;
        }
        // unique takes 0, 1 or 2.
        desc.unique = Pick(3);
        if (Pick(2) == 0) desc.SetName("ByKey");
        *log += ":index" + std::string(desc.Name()) + "/" + std::to_string(desc.fields[0]) + "/" +
                std::to_string(desc.unique) + ":" + std::to_string(Code(table->DefineIndex(desc)));
        break;
      }
      case 10: {
        static const std::uint32_t kOptions[] = {kOptReadOnly, kOptNoDeletes, kOptNoInserts,
                                                 kOptNoEdits,  kOptNoTrim,    kOptNoAutoIncrement};
        const std::uint32_t option = kOptions[Pick(std::size(kOptions))];
        *log += ":opt" + std::to_string(option);
        (void)table->WriteTableOption(option, Pick(2));
        break;
      }
      case 12:
        *log += ":delta";
        (void)table->AddPacketOption("DATASET_DELTA", 0x00030002, "\1\0", 2);
        break;
      default: {
        *log += ":order";
        // Orders the cursor by one random 1-based field.
        const std::uint32_t field = 1 + Pick(static_cast<std::uint32_t>(laid_out_.size()));
        (void)c->OrderByFields(1, &field, nullptr, nullptr);
        break;
      }
    }
  }

  std::mt19937 rng_;
  // Filled once in Build and read by FillRecord and Step; field f is laid_out_[f - 1].
  std::vector<FieldDesc> laid_out_;
};

// For each of 400 seeds, builds and edits a table, then under three text modes saves it, loads it
// into a fresh table and saves again, requiring identical bytes.
TEST(TableRoundTrip, EveryPacketTheEngineWritesSavesBackUnchanged) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::string log;
    CardTable t;
    Case c(seed);
    {
      // During Build the log is still growing, so only the seed is traced. The trace after Build
      // adds the full log.
      SCOPED_TRACE("seed " + std::to_string(seed));
      c.Build(&t, &log);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + log);
    // Nonzero modes are the only ones allowed to fail with kXmlBadValue; mode 0 must always write.
    for (const std::uint64_t mode : {0, 5, 13}) {
      SCOPED_TRACE("text mode " + std::to_string(mode));
      ASSERT_EQ(t.table()->WriteTableOption(kOptXmlMode, mode), DBResult::kOk);
      PacketBytes packet;
      // The XML form refuses values it has no text for (64-bit integers, extended floats).
      const DBResult written = t.table()->WritePacket(&packet);
      if (mode != 0 && written == DBResult::kXmlBadValue) continue;
      ASSERT_EQ(written, DBResult::kOk);
      const Bytes saved = testing::ToBytes(packet);
      CardTable back;
      ASSERT_EQ(back.Load(saved), DBResult::kOk);
      const Bytes again = back.Save();
      // Both byte sequences are compared as strings, so gtest prints the two sides on a mismatch.
      EXPECT_EQ(std::string(again.begin(), again.end()), std::string(saved.begin(), saved.end()));
      // The whole test ends at the first mismatch, so only one differing seed is reported.
      if (again != saved) return;
    }
  }
}

}  // namespace
}  // namespace zelvo
