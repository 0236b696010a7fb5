// Packet value converters.
#include "packet/converters.h"

#include <cstring>

#include "fields/type_word.h"

namespace zelvo {

namespace {

// Maps an integer width to its kind; packet and record widths are the same, so size and value_size
// match. Any width but 1, 2, 4 or 8 returns kUnusableType with *c untouched.
DBResult FixedConverter(std::uint32_t size, FLDConv* c) {
  switch (size) {
    case 1: c->kind = ConvKind::FLDCInt8; break;
    case 2: c->kind = ConvKind::FLDCInt16; break;
    case 4: c->kind = ConvKind::FLDCInt32; break;
    case 8: c->kind = ConvKind::FLDCInt64; break;
    default: return DBResult::kUnusableType;
  }
  c->size = c->value_size = size;
  return DBResult::kOk;
}

// For a varying type, TypeSize gives the width of the length prefix, not of the value; for the
// other types it is the value's bytes.
DBResult ElementConverter(std::uint32_t type, FLDConv* c) {
  const std::uint32_t size = TypeSize(type);
  auto fixed = [&](ConvKind kind, std::uint32_t bytes) {
    c->kind = kind;
    c->size = c->value_size = bytes;
    return DBResult::kOk;
  };
  if (TypeIsVarying(type)) {
    switch (TypeBase(type)) {
      case PT_STRING: case PT_WIDESTRING: case PT_BYTES: case PT_BYTES_ALIAS:
        break;
      default:
        return DBResult::kUnusableType;
    }
    // Prefix width 1, 2 or 4 picks Var8, Var16 or Var32; value_size is left as the caller set it.
    switch (size) {
      case 1: c->kind = ConvKind::FLDCVar8; break;
      case 2: c->kind = ConvKind::FLDCVar16; break;
      case 4: c->kind = ConvKind::FLDCVar32; break;
      default: return DBResult::kUnusableType;
    }
    c->size = size;
    return DBResult::kOk;
  }
  switch (TypeBase(type)) {
    case PT_INT:
    case PT_UINT:
      return FixedConverter(size, c);
    case PT_BOOL:
      // Booleans of 1, 2 or 4 bytes go as integers; 8 is refused.
      return size == 8 ? DBResult::kUnusableType : FixedConverter(size, c);
    case PT_DATE:
    case PT_TIME:
      return size == 4 ? FixedConverter(4, c) : DBResult::kUnusableType;
    case PT_NESTED:
      return FixedConverter(4, c);  // the count of nested rows
    case PT_FLOAT:
      if (size == 8) return fixed(ConvKind::FLDCFloat, 8);
      if (size == 10) return fixed(ConvKind::FLDCFloatIEEE, 10);
      return DBResult::kUnusableType;
    case PT_DATETIME:
      return size == 8 ? fixed(ConvKind::FLDCFloat, 8) : DBResult::kUnusableType;
    case PT_SQLTIMESTAMP:
      return size == 16 ? fixed(ConvKind::FLDCSQLTIMESTAMP, 16) : DBResult::kUnusableType;
    case PT_BCD:
    case PT_FMTBCD:
      // The size is the field's own length: only its first 18 bytes travel.
      c->kind = ConvKind::FLDCBcd;
      c->size = kBcdPacketBytes;
      // Example: a 10-byte field gets value_size 10, and Encode zero-pads the other 8 packet
      // bytes; a size of 0 or 20 gets 18.
      c->value_size = (size == 0 || size > kBcdPacketBytes) ? kBcdPacketBytes : size;
      return DBResult::kOk;
    case PT_STRUCT:
    case PT_ARRAY:
      return fixed(ConvKind::FLDCFixed, 0);  // children or elements carry the values
    case 0:
    case PT_STRING:
    case PT_WIDESTRING:
    case PT_BYTES:
    case PT_BYTES_ALIAS:
    case PT_REF:
      return fixed(ConvKind::FLDCFixed, size);
    default:
      return DBResult::kUnusableType;
  }
}

}  // namespace

DBResult ConverterFor(std::uint32_t type_word, FLDConv* conv) {
  // Default-constructed so that fields the chosen path leaves unset stay zero; *conv is written
  // only on success.
  FLDConv c;
  if (TypeIsArray(type_word)) {
    if (TypeIsVarying(type_word)) return DBResult::kUnusableType;
    FLDConv element;
    // Only the element's size is kept: with an element of 4 bytes and a count of 3, PacketSize
    // gives 4 + 3 * 4 = 16.
    ZELVO_RETURN_IF_ERROR(ElementConverter(type_word & ~kTypeArray, &element));
    c.kind = ConvKind::FLDCRepeat;
    c.element_size = element.size;
    *conv = c;
    return DBResult::kOk;
  }
  ZELVO_RETURN_IF_ERROR(ElementConverter(type_word, &c));
  *conv = c;
  return DBResult::kOk;
}

}  // namespace zelvo
