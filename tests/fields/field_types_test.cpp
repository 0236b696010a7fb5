// Field type catalogue and record layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_types.h"
#include "fields/record_layout.h"
#include "fields/type_word.h"

namespace zelvo {
namespace {

// Fills in only the name, type, both unit counts and length, so each case sets just the sizes
// under test and every other member keeps FieldDesc's defaults.
FieldDesc Field(const char* name, std::uint32_t type, std::uint32_t units1 = 0,
                std::uint32_t units2 = 0, std::uint32_t length = 0) {
  FieldDesc f;
  f.SetName(name);
  f.type = type;
  f.units1 = units1;
  f.units2 = units2;
  f.length = length;
  return f;
}

// One row of the length table: a type, its first unit count and a given length, and the length
// ComputeRecordLayout has to settle on.
struct LayoutCase {
  std::uint32_t type;
  std::uint32_t units1;
  std::uint32_t length_given;
  std::uint32_t expected_length;
};

TEST(RecordLayout, LengthOfEveryType) {
  // Strings take their unit count plus one (20 gives 21, 254 gives 255), but with no units a given
  // length stands (11 stays 11). BCD gives 34 with no units and 7 with 9 or 10. VarBytes add two
  // (100 gives 102), a wide string of 40 gives 42, and a table of 3 gives 4.
  const LayoutCase cases[] = {
      {FT_STRING, 20, 0, 21},     {FT_STRING, 253, 0, 254},   {FT_STRING, 254, 0, 255},
      {FT_STRING, 0, 11, 11},     {FT_DATE, 0, 0, 4},         {FT_BLOB, 0, 0, 4},
      {FT_BOOL, 0, 0, 2},         {FT_INT16, 0, 0, 2},        {FT_INT32, 0, 0, 4},
      {FT_FLOAT, 0, 0, 8},        {FT_BCD, 0, 0, 34},         {FT_BCD, 10, 0, 7},
      {FT_BCD, 9, 0, 7},          {FT_FMTBCD, 32, 0, 18},     {FT_BYTES, 16, 0, 16},
      {FT_BYTES, 0, 5, 5},        {FT_TIME, 0, 0, 4},         {FT_DATETIME, 0, 0, 8},
      {FT_UINT16, 0, 0, 2},       {FT_UINT32, 0, 0, 4},       {FT_EXTENDED, 0, 0, 10},
      {FT_VARBYTES, 100, 0, 102}, {FT_INT64, 0, 0, 8},        {FT_UINT64, 0, 0, 8},
      {FT_TABLE, 3, 0, 4},        {FT_SQLTIMESTAMP, 0, 0, 16}, {FT_INT8, 0, 0, 2},
      {FT_UINT8, 0, 0, 2},        {FT_BOOL8, 0, 0, 2},        {FT_BOOL32, 0, 0, 4},
      {FT_WIDESTRING, 40, 0, 42}, {FT_UNKNOWN, 0, 6, 6},      {FT_REF, 2, 12, 12},
  };
  // Each case lays out a fresh one-field record with default layout options, so no case sees
  // another's results.
  for (const auto& c : cases) {
    std::vector<FieldDesc> fields = {Field("F", c.type, c.units1, 0, c.length_given)};
    std::uint32_t size = 0;
    // The type number is streamed into every message so a failing row can be found in the table.
    ASSERT_EQ(ComputeRecordLayout(&fields, {}, &size), DBResult::kOk) << "type " << c.type;
    EXPECT_EQ(fields[0].length, c.expected_length) << "type " << c.type;
    // With a single field the record holds the field's bytes and one state byte after them, so a
    // 20-character string gives length 21 and size 22.
    EXPECT_EQ(size, c.expected_length + 1) << "type " << c.type;
  }
}

// A string or bytes field with neither units nor length has no size to lay out and is an invalid
// argument. Table, struct, array and unknown without sizes are unusable types, as are the two
// overlong strings.
TEST(RecordLayout, RefusesUnusableFields) {
  struct Case {
    FieldDesc field;
    DBResult expected;
  };
  const Case cases[] = {
      {Field("S", FT_STRING), DBResult::kInvalidArgument},
      {Field("B", FT_BYTES), DBResult::kInvalidArgument},
      {Field("T", FT_TABLE), DBResult::kUnusableType},
      {Field("R", FT_STRUCT), DBResult::kUnusableType},
      {Field("A", FT_ARRAY), DBResult::kUnusableType},
      {Field("U", FT_UNKNOWN), DBResult::kUnusableType},
      {Field("L", FT_STRING, 65531), DBResult::kUnusableType},  // length 65532
      {Field("W", FT_WIDESTRING, 65530), DBResult::kUnusableType},
  };
  for (const auto& c : cases) {
    std::vector<FieldDesc> fields = {c.field};
    std::uint32_t size = 0;
    EXPECT_EQ(ComputeRecordLayout(&fields, {}, &size), c.expected) << c.field.Name();
  }
  // The boundary: 65530 units make a string of length 65531, which is accepted, while 65531 units
  // (length 65532) in the table above are refused.
  std::vector<FieldDesc> fields = {Field("L", FT_STRING, 65530)};
  std::uint32_t size = 0;
  EXPECT_EQ(ComputeRecordLayout(&fields, {}, &size), DBResult::kOk);
}

// Name takes bytes 0 to 20. Pt takes no bytes of its own, so it shares offset 21 with its first
// member X (4 bytes). Y starts at 25 and the 4-byte Memo at 27, so the data ends at 31.
TEST(RecordLayout, OffsetsStatesNumbersAndParents) {
  std::vector<FieldDesc> fields = {
      Field("Name", FT_STRING, 20), Field("Pt", FT_STRUCT, 2, 2), Field("X", FT_INT32),
      Field("Y", FT_INT16),         Field("Memo", FT_BLOB),
  };
  std::uint32_t size = 0;
  ASSERT_EQ(ComputeRecordLayout(&fields, {}, &size), DBResult::kOk);
  const std::uint32_t offsets[] = {0, 21, 21, 25, 27};
  // X and Y carry parent 2, Pt's field number, and top-level fields carry 0. Field numbers are
  // positions counted from 1.
  const std::uint16_t parents[] = {0, 0, 2, 2, 0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].offset, offsets[i]) << i;
    EXPECT_EQ(fields[i].field_number, i + 1);
    EXPECT_EQ(fields[i].parent_number, parents[i]) << i;
    // After the 31 data bytes come one state byte per field in field order, which is why size is
    // 31 plus the five fields.
    EXPECT_EQ(fields[i].state_offset, 31 + i);
  }
  EXPECT_EQ(size, 31u + 5u);
  EXPECT_EQ(fields[4].units1, 0u) << "a blob keeps a first unit count of 0";
  EXPECT_EQ(fields[2].units1, 1u) << "other fields get at least 1";
}

// With the text subtype a VarBytes field becomes a 4-byte blob. In XML mode it becomes plain bytes
// of its unit count, 10, not the 12 a VarBytes of 10 would take.
TEST(RecordLayout, VarBytesTurnIntoBlobsOrBytesByMode) {
  std::vector<FieldDesc> memo = {Field("M", FT_VARBYTES, 10)};
  memo[0].subtype = kSubtypeText;
  std::uint32_t size = 0;
  ASSERT_EQ(ComputeRecordLayout(&memo, {}, &size), DBResult::kOk);
  EXPECT_EQ(memo[0].type, FT_BLOB);
  EXPECT_EQ(memo[0].length, 4u);

  std::vector<FieldDesc> xml = {Field("V", FT_VARBYTES, 10)};
  // size is reused from the memo layout because ComputeRecordLayout writes it fresh each call.
  ASSERT_EQ(ComputeRecordLayout(&xml, {.xml_mode = true}, &size), DBResult::kOk);
  EXPECT_EQ(xml[0].type, FT_BYTES);
  EXPECT_EQ(xml[0].length, 10u);
}

// The array entry stays at index 0 and its element entry is replaced by one copy per element,
// named with the index in brackets. Three elements plus the array and After give five entries.
TEST(RecordLayout, ArrayExpandsIntoNamedElements) {
  std::vector<FieldDesc> fields = {Field("Scores", FT_ARRAY, 3, 3), Field("E", FT_INT32),
                                   Field("After", FT_INT16)};
  ASSERT_EQ(ExpandArrayFields(&fields), DBResult::kOk);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[1].Name(), "Scores[0]");
  EXPECT_EQ(fields[3].Name(), "Scores[2]");
  EXPECT_EQ(fields[4].Name(), "After");

  // The 31-character name is cut to 27 characters so that name plus "[11]" is again 31.
  // long_name[12] is the twelfth element, because the array entry sits at index 0.
  std::vector<FieldDesc> long_name = {
      Field("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", FT_ARRAY, 12, 12), Field("E", FT_INT32)};
  ASSERT_EQ(ExpandArrayFields(&long_name), DBResult::kOk);
  EXPECT_EQ(long_name[12].Name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0[11]");
  EXPECT_LE(long_name[12].Name().size(), kMaxFieldName);

  // First and second unit counts disagree (2 against 3), and that is refused as an unusable type.
  std::vector<FieldDesc> broken = {Field("A", FT_ARRAY, 2, 3), Field("E", FT_INT32)};
  EXPECT_EQ(ExpandArrayFields(&broken), DBResult::kUnusableType);

  // The most a record can hold, and one more (refused before any copy is made).
  std::vector<FieldDesc> widest = {Field("A", FT_ARRAY, 0xFFFE, 0xFFFE), Field("E", FT_INT32)};
  ASSERT_EQ(ExpandArrayFields(&widest), DBResult::kOk);
  // 0xFFFE elements plus the array entry make 0xFFFF entries, which this test expects to equal
  // kMaxRecordFields; 0xFFFF elements would make one entry more.
  EXPECT_EQ(widest.size(), kMaxRecordFields);
  std::vector<FieldDesc> too_wide = {Field("A", FT_ARRAY, 0xFFFF, 0xFFFF), Field("E", FT_INT32)};
  EXPECT_EQ(ExpandArrayFields(&too_wide), DBResult::kInvalidArgument);
  std::vector<FieldDesc> millions = {Field("A", FT_ARRAY, 50000000, 50000000),
                                     Field("E", FT_INT32)};
  EXPECT_EQ(ExpandArrayFields(&millions), DBResult::kInvalidArgument);
}

// Each row pairs a field type, its laid-out length and first unit count with the type word
// expected for them. Only the field type is checked on the way back, since a word does not carry
// the unit count.
TEST(PacketTypes, EveryFieldTypeMapsToItsTypeWordAndBack) {
  struct Case {
    std::uint32_t type;
    std::uint32_t length;
    std::uint32_t units1;
    std::uint32_t type_word;
  };
  // Lengths matter to the word: strings of length 254 and 255 give different words, as do VarBytes
  // of 102 and 302.
  const Case cases[] = {
      {FT_UNKNOWN, 6, 0, 0x00000006},      {FT_STRING, 21, 20, 0x00490001},
      {FT_STRING, 254, 253, 0x00490001},   {FT_STRING, 255, 254, 0x00490002},
      {FT_DATE, 4, 0, 0x00060004},         {FT_BLOB, 4, 0, 0x004B0004},
      {FT_BOOL, 2, 0, 0x00030002},         {FT_INT16, 2, 0, 0x00010002},
      {FT_INT32, 4, 0, 0x00010004},        {FT_FLOAT, 8, 0, 0x00040008},
      {FT_BCD, 7, 10, 0x00050007},         {FT_BYTES, 16, 16, 0x000B0010},
      {FT_TIME, 4, 0, 0x00070004},         {FT_DATETIME, 8, 0, 0x00080008},
      {FT_UINT16, 2, 0, 0x00020002},       {FT_UINT32, 4, 0, 0x00020004},
      {FT_EXTENDED, 10, 0, 0x0004000A},    {FT_VARBYTES, 102, 100, 0x004B0001},
      {FT_VARBYTES, 302, 300, 0x004B0002}, {FT_INT64, 8, 0, 0x00010008},
      {FT_UINT64, 8, 0, 0x00020008},       {FT_STRUCT, 0, 2, 0x010C0002},
      {FT_ARRAY, 0, 3, 0x030D0003},        {FT_TABLE, 4, 5, 0x050E0005},
      {FT_SQLTIMESTAMP, 16, 0, 0x00110010}, {FT_FMTBCD, 18, 32, 0x00120012},
      {FT_INT8, 2, 0, 0x00010001},         {FT_UINT8, 2, 0, 0x00020001},
      {FT_BOOL8, 2, 0, 0x00030001},        {FT_BOOL32, 4, 0, 0x00030004},
      {FT_WIDESTRING, 42, 40, 0x004A0001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PacketTypeOfField(c.type, c.length, c.units1), c.type_word) << "type " << c.type;
    FieldTypeOfPacket back;
    ASSERT_EQ(FieldTypeOfPacketType(c.type_word, &back), DBResult::kOk);
    EXPECT_EQ(back.type, c.type) << "type word " << std::hex << c.type_word;
  }
  // Type numbers 16 and 17 have no type word and give 0.
  EXPECT_EQ(PacketTypeOfField(16, 4, 0), 0u);
  EXPECT_EQ(PacketTypeOfField(17, 4, 0), 0u);
}

// A packet type with no matching field type is taken in as FT_UNKNOWN keeping its size (3 here),
// while the array flag on an unsigned word is refused outright.
TEST(PacketTypes, OddTypeWordsBecomeUnknownFieldsOrAreRefused) {
  FieldTypeOfPacket f;
  ASSERT_EQ(FieldTypeOfPacketType(MakeType(PT_INT, 3), &f), DBResult::kOk);
  EXPECT_EQ(f.type, FT_UNKNOWN);
  EXPECT_EQ(f.length, 3u);
  ASSERT_EQ(FieldTypeOfPacketType(MakeType(PT_REF, 12), &f), DBResult::kOk);
  EXPECT_EQ(f.type, FT_UNKNOWN);
  ASSERT_EQ(FieldTypeOfPacketType(MakeVaryingType(PT_BYTES_ALIAS, 4), &f), DBResult::kOk);
  EXPECT_EQ(f.type, FT_BLOB);
  ASSERT_EQ(FieldTypeOfPacketType(MakeType(PT_STRING, 11), &f), DBResult::kOk);
  EXPECT_EQ(f.type, FT_STRING);
  // This matches the layout table, where a string with no units and length 11 keeps 11.
  EXPECT_EQ(f.length, 11u) << "a fixed string takes its width from the size";
  EXPECT_EQ(FieldTypeOfPacketType(MakeType(PT_UINT, 2) | kTypeArray, &f),
            DBResult::kUnusableType);
}

// SubtypeName gives the stored spelling of a subtype and nothing for kSubtypeWideText.
// SubtypeOfName matches names ignoring case, and any name it does not know, the empty one
// included, gives kSubtypeUnknownName.
TEST(Subtypes, NamesBothWaysIgnoringCase) {
  EXPECT_EQ(SubtypeName(kSubtypeMoney), "Money");
  EXPECT_EQ(SubtypeName(kSubtypeQKortOle), "qKORTOle");
  EXPECT_EQ(SubtypeName(kSubtypeWideText), "");
  EXPECT_EQ(SubtypeOfName("autoinc"), kSubtypeAutoinc);
  EXPECT_EQ(SubtypeOfName("QKORTOLE"), kSubtypeQKortOle);
  EXPECT_EQ(SubtypeOfName("Guid"), kSubtypeGuid);
  EXPECT_EQ(SubtypeOfName("NoSuchType"), kSubtypeUnknownName);
  EXPECT_EQ(SubtypeOfName(""), kSubtypeUnknownName);
}

// Each listed kind has to come back as itself through EngineTypeOf and ClientKindOf. kDBaseOle is
// left out because it maps to the same blob subtype as kParadoxOle, which is what that pair comes
// back as.
TEST(ClientKinds, MapToEngineTypesAndBack) {
  using K = ClientFieldKind;
  const K round_trip[] = {K::kString,   K::kFixedString, K::kWideString, K::kGuid,
                          K::kSmallint, K::kInteger,     K::kAutoInc,    K::kWord,
                          K::kLargeint, K::kBoolean,     K::kFloat,      K::kCurrency,
                          K::kBcd,      K::kFmtBcd,      K::kDate,       K::kTime,
                          K::kDateTime, K::kTimeStamp,   K::kBytes,      K::kVarBytes,
                          K::kMemo,     K::kBlob,        K::kFmtMemo,    K::kGraphic,
                          K::kParadoxOle, K::kTypedBinary, K::kOraClob,  K::kOraBlob,
                          K::kStruct,   K::kArray,       K::kReference,  K::kDataSet};
  for (K kind : round_trip) {
    EngineTypeOfKind e = EngineTypeOf(kind);
    EXPECT_EQ(ClientKindOf(e.type, e.subtype), kind) << static_cast<int>(kind);
  }
  EXPECT_EQ(EngineTypeOf(K::kDBaseOle).subtype, kSubtypeQKortOle);
  EXPECT_EQ(ClientKindOf(FT_BLOB, kSubtypeQKortOle), K::kParadoxOle);
  // A blob whose subtype names no blob kind falls back to a plain blob, and unsigned 32- and
  // 64-bit engine types come back as the signed client kinds.
  EXPECT_EQ(ClientKindOf(FT_BLOB, kSubtypeMoney), K::kBlob);
  EXPECT_EQ(ClientKindOf(FT_UINT32, 0), K::kInteger);
  EXPECT_EQ(ClientKindOf(FT_UINT64, 0), K::kLargeint);
}

}  // namespace
}  // namespace zelvo
