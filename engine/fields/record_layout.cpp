// Record layout of a table's fields.
#include "fields/record_layout.h"

#include <string>

namespace zelvo {

// Builds the expanded list in a separate vector and moves it into *fields only on success, so a
// failed call leaves *fields as it was. The input holds one element's fields after each array. The
// array's units1 is its element count, and units2 is the number of fields all its elements take
// together. Example: 3 elements of 2 fields each gives units1 3, units2 6 and per_element 2, and
// the 2 fields that follow the array are copied 3 times.
DBResult ExpandArrayFields(std::vector<FieldDesc>* fields) {
  std::vector<FieldDesc> out;
  out.reserve(fields->size());
  std::size_t i = 0;
  while (i < fields->size()) {
    const FieldDesc array = (*fields)[i];
    out.push_back(array);
    ++i;
    if (array.type != FT_ARRAY) continue;
    const std::uint32_t elements = array.units1;
    // A units2 that does not divide evenly among the elements, such as 7 fields over 3 elements,
    // is refused.
    if (elements == 0 || array.units2 % elements != 0) return DBResult::kUnusableType;
    const std::uint32_t per_element = array.units2 / elements;
    // All of one element's fields must follow the array. Element fields that are arrays themselves
    // are copied as they stand and are not expanded again.
    if (per_element == 0 || i + per_element > fields->size()) return DBResult::kUnusableType;
    // A record holds at most kMaxRecordFields fields: refused before the copies are made, as
    // a packet of a few bytes may claim millions of elements.
    if (out.size() + std::uint64_t{elements} * per_element > kMaxRecordFields) {
      return DBResult::kInvalidArgument;
    }
    for (std::uint32_t e = 0; e < elements; ++e) {
      // Only the first field of each copy is renamed, so "Colors" gives "Colors[0]", "Colors[1]"
      // and so on. The base is cut short so that base plus suffix stays within kMaxFieldName.
      std::string suffix = "[" + std::to_string(e) + "]";
      std::string base(array.Name());
      if (base.size() + suffix.size() > kMaxFieldName) {
        base.resize(kMaxFieldName > suffix.size() ? kMaxFieldName - suffix.size() : 0);
      }
      for (std::uint32_t k = 0; k < per_element; ++k) {
        FieldDesc copy = (*fields)[i + k];
        if (k == 0) copy.SetName(base + suffix);
        out.push_back(copy);
      }
    }
    // Skips the source element fields, which reach out only as copies.
    i += per_element;
  }
  *fields = std::move(out);
  return DBResult::kOk;
}

namespace {

// The record length of one field, with its first unit count settled.
DBResult FieldLength(FieldDesc* f, const RecordLayoutOptions& options) {
  // Varying bytes with the text subtype always become blobs. In XML mode, subtypes from
  // kSubtypeText to kSubtypeTypedBinary also become blobs, and those with no subtype become fixed
  // bytes. The new type then picks its length below, for example 4 for a blob.
  if (f->type == FT_VARBYTES) {
    if (f->subtype == kSubtypeText ||
        (options.xml_mode && f->subtype >= kSubtypeText && f->subtype <= kSubtypeTypedBinary)) {
      f->type = FT_BLOB;
    } else if (options.xml_mode && f->subtype == kSubtypeNone) {
      f->type = FT_BYTES;
    }
  }
  switch (f->type) {
    case FT_STRING:
      // length counts the terminator and units1 does not: length 21 gives units1 20, and units1 20
      // gives length 21.
      if (f->length != 0) f->units1 = f->length - 1;
      else if (f->units1 != 0) f->length = f->units1 + 1;
      else return DBResult::kInvalidArgument;
      break;
    case FT_DATE: case FT_INT32: case FT_TIME: case FT_UINT32: case FT_BOOL32: case FT_BLOB:
      f->length = 4;
      break;
    case FT_BOOL: case FT_INT16: case FT_UINT16: case FT_INT8: case FT_UINT8: case FT_BOOL8:
      f->length = 2;
      break;
    case FT_FLOAT: case FT_DATETIME: case FT_INT64: case FT_UINT64:
      f->length = 8;
      break;
    case FT_BCD: case FT_FMTBCD: {
      // Two digits per byte plus two bytes: units1 10 gives 5 + 2 = 7, and units1 0 takes 34.
      std::uint32_t bytes = (f->units1 + 1) / 2;
      f->length = bytes == 0 ? 34 : bytes + 2;
      break;
    }
    case FT_EXTENDED:
      f->length = 10;
      break;
    case FT_BYTES:
      // Unlike strings, fixed bytes have no terminator, so length and units1 are equal.
      if (f->length != 0) f->units1 = f->length;
      else if (f->units1 != 0) f->length = f->units1;
      else return DBResult::kInvalidArgument;
      break;
    case FT_SQLTIMESTAMP:
      f->length = 16;
      break;
    case FT_TABLE:
      if (f->units1 == 0) return DBResult::kUnusableType;
      f->length = 4;
      break;
    case FT_STRUCT:
    case FT_ARRAY:
      if (f->units1 == 0) return DBResult::kUnusableType;
      f->length = 0;
      break;
    case FT_WIDESTRING:
      f->length = f->units1 + 2;
      break;
    case FT_VARBYTES:
      f->length = f->units1 + 2;
      break;
    default:  // FT_UNKNOWN, FT_REF and unlisted codes keep the length they were given
      break;
  }
  // A unit count still at 0 becomes 1, except for blobs.
  if (f->units1 == 0 && f->type != FT_BLOB) f->units1 = 1;
  const bool composite = f->type == FT_STRUCT || f->type == FT_ARRAY;
  // Only structures and arrays may have no value bytes of their own. Any other length of 0, such
  // as an unlisted type that was given none, is refused.
  if ((f->length == 0 && !composite) || f->length > kMaxFieldLength) {
    return DBResult::kUnusableType;
  }
  return DBResult::kOk;
}

}  // namespace

// Values follow one another in field order, and structures and arrays take 0 bytes, so a
// container's first child shares its offset. Example: struct S with units2 2 holding INT32 a and
// INT16 b, then FLOAT c. S is number 1 at offset 0; a is number 2, parent 1, at 0; b is number 3,
// parent 1, at 4; c is number 4, parent 0, at 6. Values end at 14, the state bytes sit at 14 to
// 17, and the record size is 18.
DBResult ComputeRecordLayout(std::vector<FieldDesc>* fields, const RecordLayoutOptions& options,
                             std::uint32_t* record_size) {
  // Keeping the count within 0xFFFF keeps every field number i + 1 within 16 bits.
  if (fields->size() > kMaxRecordFields) return DBResult::kInvalidArgument;
  std::uint32_t offset = 0;
  // Open structures and arrays: field number and the descendants still to come.
  struct Open {
    std::uint16_t number;
    std::uint32_t remaining;
  };
  std::vector<Open> open;
  for (std::size_t i = 0; i < fields->size(); ++i) {
    FieldDesc& f = (*fields)[i];
    ZELVO_RETURN_IF_ERROR(FieldLength(&f, options));
    while (!open.empty() && open.back().remaining == 0) open.pop_back();
    // Containers whose descendants are all placed are closed first, so a field after a full
    // structure goes to the next open level.
    f.field_number = static_cast<std::uint16_t>(i + 1);
    f.parent_number = open.empty() ? 0 : open.back().number;
    // Every open container counts this field as one of its descendants, so a nested field uses up
    // room in each enclosing level.
    for (Open& o : open) --o.remaining;
    if ((f.type == FT_STRUCT || f.type == FT_ARRAY) && f.units2 != 0) {
      // Pushed after the count-down so that a container does not count itself.
      open.push_back({f.field_number, f.units2});
    }
    f.offset = offset;
    offset += f.length;
    // Keeping the running total within 31 bits leaves room for the per-field state bytes added
    // below.
    if (offset > 0x7FFFFFFF) return DBResult::kUnusableType;
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    (*fields)[i].state_offset = offset + static_cast<std::uint32_t>(i);
  }
  *record_size = offset + static_cast<std::uint32_t>(fields->size());
  return DBResult::kOk;
}

}  // namespace zelvo
