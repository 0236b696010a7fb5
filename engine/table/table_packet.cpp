// What a table puts into a data packet and takes from one: columns with their parameters,
// table parameters (well-known ones take effect, the rest are kept and written back in
// place), and rows chosen by the change log.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fields/collation.h"
#include "fields/type_word.h"
#include "guard.h"
#include "packet/field_values.h"
#include "packet/row_batches.h"
#include "packet/row_items.h"
#include "table/dsbase.h"
#include "table/loaded_values.h"
#include "table/record_filter.h"

namespace zelvo {

namespace {

// Type words for the parameters this file writes: a 2-byte unsigned value for DECIMALS, WIDTH and
// CALCULATED, a 4-byte integer for AUTOINCVALUE, the SUBTYPE text, field lists for DEFAULT_ORDER
// and the keys, and the CHANGE_LOG array.
constexpr std::uint32_t kTypeUInt16 = 0x00020002;
constexpr std::uint32_t kTypeInt32 = 0x00010004;
constexpr std::uint32_t kTypeSubtype = 0x00490002;
constexpr std::uint32_t kTypeFieldList = 0x00820002;
constexpr std::uint32_t kTypeChangeLog = 0x00820004;
// Flag bits of a key list entry, set above the field number that KeyListOf takes from the low 14
// bits; WriteTableParameters sets them in DEFAULT_ORDER but leaves them out of a key's own list.
constexpr std::uint16_t kOrderDescending = 0x8000;
constexpr std::uint16_t kOrderCaseInsensitive = 0x4000;

// An integer parameter value; widths 1, 2, 4 and 8 are all taken.
bool ParamNumber(std::uint32_t type, const std::uint8_t* value, std::uint32_t length,
                 std::uint64_t* out) {
  // Only scalar, fixed-width integers and booleans give a number. Arrays, varying types and every
  // other base return false, and each caller then treats the value as not a number.
  const std::uint32_t base = TypeBase(type);
  if (TypeIsArray(type) || TypeIsVarying(type) ||
      (base != PT_INT && base != PT_UINT && base != PT_BOOL)) {
    return false;
  }
  const std::uint32_t size = TypeSize(type);
  // A value shorter than its type's width is refused, so the copy below never reads past the bytes
  // given.
  if ((size != 1 && size != 2 && size != 4 && size != 8) || length < size) return false;
  std::uint64_t v = 0;
  std::memcpy(&v, value, size);
  // When the top bit of a signed value is set, every bit above its width is filled. Example: a
  // 2-byte PT_INT holding 0xFFFE has bit 15 set, so v becomes all ones except the lowest bit,
  // which is -2 as a signed 64-bit value.
  if (base == PT_INT && size < 8 && (v >> (size * 8 - 1)) != 0) {
    v |= ~std::uint64_t{0} << (size * 8);  // sign-extend
  }
  *out = v;
  return true;
}

// The entries of an array parameter of 2- or 4-byte integers.
bool ParamList(std::uint32_t type, const std::uint8_t* value, std::uint32_t length,
               std::vector<std::uint32_t>* out) {
  const std::uint32_t size = TypeSize(type);
  // Layout: a 4-byte entry count, then that many entries of the type's size. Anything shorter than
  // the count word is refused.
  if (!TypeIsArray(type) || (size != 2 && size != 4) || length < 4) return false;
  std::uint32_t count = 0;
  std::memcpy(&count, value, 4);
  // The product is taken in 64 bits so that a huge count cannot wrap around. Example: 3 entries of
  // 2 bytes need a length of at least 10.
  if (std::uint64_t{count} * size > length - 4) return false;
  out->clear();
  // Each entry is copied into a 32-bit word that starts at zero; out is cleared first, so a failed
  // call above leaves it as it was.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, value + 4 + std::size_t{i} * size, size);
    out->push_back(v);
  }
  return true;
}

// Table parameters that AddPacketOption acts on. kNone covers every other name, and such a
// parameter is only kept and written back.
enum class Known {
  kNone,
  kUniqueKey,
  kDefaultOrder,
  kChangeLog,
  kDelta,
  kReadOnly,
  kLcid,
  kAutoIncValue,
  kFieldLinks,
  kUpdateMode,
  kMdSemantics,
  kPrimaryKey,
  kDisableDeletes,
  kDisableInserts,
  kDisableEdits,
  kRecordConstraint,        // kept with the packet
  kClientRecordConstraint,  // the client's own: not written back
};

// Maps a parameter name to its Known value, ignoring ASCII case; DATASET_DELTA and DELTA both give
// kDelta.
Known KnownParameter(std::string_view name) {
  static constexpr std::pair<std::string_view, Known> kNames[] = {
      {"UNIQUE_KEY", Known::kUniqueKey},
      {"DEFAULT_ORDER", Known::kDefaultOrder},
      {"CHANGE_LOG", Known::kChangeLog},
      {"DATASET_DELTA", Known::kDelta},
      {"DELTA", Known::kDelta},
      {"READONLY", Known::kReadOnly},
      {"LCID", Known::kLcid},
      {"AUTOINCVALUE", Known::kAutoIncValue},
      {"MD_FIELDLINKS", Known::kFieldLinks},
      {"UPDATEMODE", Known::kUpdateMode},
      {"MD_SEMANTICS", Known::kMdSemantics},
      {"PRIMARY_KEY", Known::kPrimaryKey},
      {"DISABLE_DELETES", Known::kDisableDeletes},
      {"DISABLE_INSERTS", Known::kDisableInserts},
      {"DISABLE_EDITS", Known::kDisableEdits},
      {"XAQRECORD_X", Known::kRecordConstraint},
      {"XAQRECORD_CL", Known::kClientRecordConstraint},
  };
  // Linear search: the first entry that matches wins, and no match gives kNone.
  for (const auto& [known, value] : kNames) {
    if (EqualsIgnoringAsciiCase(known, name)) return value;
  }
  return Known::kNone;
}

// Types whose units1 goes back into the packet as a WIDTH column parameter in AddColumns.
bool HasWidthParameter(std::uint32_t type) {
  switch (type) {
    case FT_STRING:
    case FT_VARBYTES:
    case FT_WIDESTRING:
    case FT_BLOB:
    case FT_FMTBCD:
    case FT_BCD:
      return true;
    default:
      return false;
  }
}

// Structures and arrays count the fields that follow them as descendants; the packet only
// says how many children or elements they have.
DBResult CountDescendants(std::vector<FieldDesc>* fields, std::size_t pos, int depth,
                          std::size_t* end) {
  // A position past the end means a structure or array promised more fields than follow. The depth
  // limit bounds the recursion on deeply nested input. Both cases give kUnusableType.
  if (pos >= fields->size() || depth > 64) return DBResult::kUnusableType;
  FieldDesc& f = (*fields)[pos];
  std::size_t p = pos + 1;
  if (f.type == FT_STRUCT) {
    // A structure's units1 is its child count. Each child's whole subtree is walked, so p ends
    // just past the structure's last descendant.
    for (std::uint32_t k = 0; k < f.units1; ++k) {
      ZELVO_RETURN_IF_ERROR(CountDescendants(fields, p, depth + 1, &p));
    }
    (*fields)[pos].units2 = static_cast<std::uint32_t>(p - pos - 1);
  } else if (f.type == FT_ARRAY) {
    // An array has one element subtree. units2 is that subtree's size times the element count.
    // Example: 3 elements of a structure with 2 children give a subtree of 3 fields and units2 =
    // 9.
    ZELVO_RETURN_IF_ERROR(CountDescendants(fields, p, depth + 1, &p));
    (*fields)[pos].units2 = static_cast<std::uint32_t>((p - pos - 1) * (*fields)[pos].units1);
  }
  *end = p;
  return DBResult::kOk;
}

// Loading in batches of whole rows: large enough that handing a batch over costs little,
// small enough to stay in the caches. A table of fewer rows loads on one thread.
constexpr std::uint32_t kRowBatch = 1024;
// Row count from which RowBatches gets its threaded flag, both in ForEachTopRow and in WriteRows.
constexpr std::uint32_t kThreadedRows = 8192;

// While loading, a full store grows by its capacity, by half of it past 1,000 slots.
std::uint32_t LoadGrowth(const RecordStore& store) {
  // Example: capacity 800 grows by 800, capacity 1000 grows by 1000 since it is not past 1000, and
  // capacity 4000 grows by 2000.
  return store.capacity() > 1000 ? store.capacity() / 2 : store.capacity();
}

}  // namespace

// The first packet defines the table and loads its rows; each later packet only adds rows through
// the reader kept from the first. All of it runs under lock_ and inside Guarded.
DBResult DSBASE::LoadPacket(const std::uint8_t* data, std::size_t size, bool last_packet) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (data == nullptr) return DBResult::kNoPacket;
    // An undefined table takes this packet as its first: columns, parameters and rows all come
    // from it.
    if (!defined()) {
      Ref<TDATAPACKET_READ> reader = Ref<TDATAPACKET_READ>::Adopt(NewPacketReader());
      if (!reader) return DBResult::kOutOfMemory;
      DBResult r = reader->OpenPacket(data, size);
      // The header's row count is passed on; LoadFirstPacket checks it against the packet's size
      // before it sizes anything.
      if (Ok(r)) r = LoadFirstPacket(reader.get(), reader->Header().row_count, size);
      if (!Ok(r)) {
        // Reset puts the table back to undefined, so a retry goes through this first-packet path
        // again.
        Reset();
        return r;
      }
      // Recorded so that WritePacketTo writes in the same text mode.
      xml_mode_ = reader->GetTextMode();
      // The reader is kept only while more packets are due; later calls read rows through it.
      if (!last_packet) reader_ = reader;
      return DBResult::kOk;
    }
    // Rows arriving without a kept reader (no first packet, or the last one already loaded) are
    // refused.
    if (!reader_) return DBResult::kWrongState;
    // Only the row part of a later packet is opened; its columns were defined by the first packet.
    ZELVO_RETURN_IF_ERROR(reader_->OpenRowPacket(data, size));
    // Where the table stood before this packet, so that a failure can return it there.
    const std::uint32_t first_new = store_.next_slot();
    const std::uint32_t live_before = live_count_;
    const std::uint32_t blobs_before = store_.blobs().committed();
    // Unique keys are checked when the orderings rebuild, so a packet can fail here after all its
    // rows are in.
    DBResult r = LoadRows(reader_.get(), reader_->Header().row_count, size, true);
    if (Ok(r)) r = RebuildOrderings();
    if (!Ok(r)) {
      // Take the partly loaded rows and their blobs out again: the table is as it was, and
      // the slots given back are all zero, as slots past the highest must be. The count of
      // live records goes back too: the row that failed took a slot but was never counted.
      // The rows' blobs go even when they were committed: a unique key can refuse the rows
      // only once they are all in.
      while (store_.next_slot() > first_new) {
        store_.ZeroSlot(store_.highest_slot());
        store_.GiveBackHighest();
      }
      // Blobs past the count from before this packet are dropped, whether or not they were
      // committed.
      store_.blobs().DropAfter(blobs_before);
      live_count_ = live_before;
      (void)RebuildOrderings();
      return r;
    }
    // Clearing the reader after the last packet makes any further LoadPacket on this table return
    // kWrongState.
    if (last_packet) reader_ = Ref<TDATAPACKET_READ>();
    return DBResult::kOk;
  });
}

// bytes is owned by this call. loading_bytes_ points at it only for the call's length, so that
// LoadedOffset can place rows inside it to discard pages behind and read ahead.
DBResult DSBASE::LoadPacket(PacketBytes bytes, bool last_packet) {
  std::lock_guard guard(lock_);
  // lock_ is held over the whole call, and the inner LoadPacket takes it again.
  loading_bytes_ = &bytes;
  // Empty bytes go in as a null pointer, which the inner call answers with kNoPacket.
  const DBResult r = LoadPacket(bytes.empty() ? nullptr : bytes.data(), bytes.size(), last_packet);
  loading_bytes_ = nullptr;
  return r;
}

DBResult DSBASE::LoadFirstPacket(TDATAPACKET_READ* reader, std::uint32_t row_count,
                                 std::size_t packet_size) {
  // Columns and table parameters come first: the store must know its fields before any row is
  // sized.
  ZELVO_RETURN_IF_ERROR(DefineFromColumns(reader));
  // Every row takes at least its state byte, so a count beyond the packet's size is a lie
  // that must not size the store.
  if (row_count > packet_size) return DBResult::kBadPacket;
  // The blob arena gets room for the whole packet, since every blob byte is also a packet byte.
  ZELVO_RETURN_IF_ERROR(store_.blobs().ReserveBytes(packet_size));
  // Every blob value takes at least its 4-byte length in the packet.
  const auto blob_fields = static_cast<std::size_t>(
      std::count_if(store_.fields().begin(), store_.fields().end(),
                    [](const FieldDesc& d) { return d.type == FT_BLOB; }));
  // Example: 1000 rows with 3 blob fields in an 8000-byte packet reserve min(3000, 2000) = 2000
  // blobs.
  ZELVO_RETURN_IF_ERROR(
      store_.blobs().ReserveBlobs(std::min(row_count * blob_fields, packet_size / 4)));
  // Rows load as the top level; orderings, unique keys among them, are built once all are in.
  ZELVO_RETURN_IF_ERROR(LoadRows(reader, row_count, packet_size, true));
  return RebuildOrderings();
}

// Reads the columns and their parameters into locals and checks them. Only then does it define the
// store and move them into members, so a failure leaves the members as they were, then the table
// parameters follow.
DBResult DSBASE::DefineFromColumns(TDATAPACKET_READ* reader) {
  std::vector<FieldDesc> fields;
  std::vector<KeptParameter> kept;
  std::vector<std::uint16_t> attributes;
  std::vector<Ref<DSBASE>> nested;
  ZELVO_RETURN_IF_ERROR(ReadColumns(reader, &fields, &kept, &attributes, &nested));
  // A packet without columns defines nothing.
  if (fields.empty()) return DBResult::kBadPacket;
  std::size_t end = 0;
  // Each walk starts at a top-level field and jumps past its subtree, so every structure and array
  // is counted once, at the top.
  for (std::size_t pos = 0; pos < fields.size(); pos = end) {
    ZELVO_RETURN_IF_ERROR(CountDescendants(&fields, pos, 0, &end));
  }
  // Arrays would shift the nested tables' places; the two are not combined in one table.
  const bool has_nested =
      std::any_of(nested.begin(), nested.end(), [](auto& t) { return bool(t); });
  const bool has_array = std::any_of(fields.begin(), fields.end(),
                                     [](const FieldDesc& f) { return f.type == FT_ARRAY; });
  // A table with both a nested table and an array is refused.
  if (has_nested && has_array) return DBResult::kUnusableType;
  ZELVO_RETURN_IF_ERROR(store_.Define(std::move(fields), false));
  ZELVO_RETURN_IF_ERROR(FinishDefinition());
  kept_ = std::move(kept);
  packet_attributes_ = std::move(attributes);
  // Resized to the store's field count so every field index has an entry; added entries hold zero
  // attributes and no nested table.
  packet_attributes_.resize(store_.field_count());
  nested_ = std::move(nested);
  nested_.resize(store_.field_count());
  // One empty group list per field: LoadValue appends a group for each nested table value it
  // loads.
  nested_groups_.assign(store_.field_count(), {});
  // The table's own parameters follow its columns in the packet.
  return ReadTableParameters(reader);
}

// Called after rows load with the highest slot, and by CountRows with the row count, since its
// rows are not kept.
DBResult DSBASE::ValidateChangeLog(std::uint32_t highest_slot) const {
  // The change log must name only slots the rows created.
  for (const ChangeEntry& e : change_log_.entries()) {
    // Every entry must be one of the five known kinds; any other kind makes the packet bad.
    const bool kind_ok = e.kind == kChangeSkip || e.kind == kChangeDelete ||
                         e.kind == kChangeInsert || e.kind == kChangeModify ||
                         e.kind == kChangeDetail;
    // Example: with 5 slots loaded, an entry naming slot 6 is bad, only a skip may name slot 0,
    // and a modify must name a nonzero previous slot.
    if (!kind_ok || e.slot > highest_slot || e.previous > highest_slot ||
        (e.kind != kChangeSkip && e.slot == 0) || (e.kind == kChangeModify && e.previous == 0)) {
      return DBResult::kBadPacket;
    }
  }
  return DBResult::kOk;
}

// Reads columns until the reader reports kAfterLast. Each column's parameters fill in its
// FieldDesc or are kept as written. A nested table's columns are read recursively into a child
// table.
DBResult DSBASE::ReadColumns(TDATAPACKET_READ* reader, std::vector<FieldDesc>* fields,
                             std::vector<KeptParameter>* kept,
                             std::vector<std::uint16_t>* attributes,
                             std::vector<Ref<DSBASE>>* nested) {
  // One buffer for every parameter value, grown to the largest seen.
  std::vector<std::uint8_t> value(256);
  char name[256];
  for (;;) {
    ColumnDesc column;
    DBResult r = reader->NextColumn(&column);
    if (r == DBResult::kAfterLast) break;
    ZELVO_RETURN_IF_ERROR(r);
    FieldTypeOfPacket t;
    ZELVO_RETURN_IF_ERROR(FieldTypeOfPacketType(column.type, &t));
    FieldDesc f;
    f.SetName(column.name);
    f.type = t.type;
    f.length = t.length;
    f.units1 = t.units1;
    f.attributes = column.attributes;
    // 1-based, stored with kept parameters; AddColumns writes them back with the field whose
    // field_number equals it.
    const auto number = static_cast<std::uint32_t>(fields->size() + 1);
    for (;;) {
      std::uint32_t type = 0, length = 0;
      // The peeked size lets the buffer grow before the value is read. Only when NextParameter
      // also reports kAfterLast does the column's parameter list end.
      r = reader->PeekParameterSize(&length);
      if (r == DBResult::kAfterLast) {
        r = reader->NextParameter(name, &type, &length, nullptr);
        if (r == DBResult::kAfterLast) break;
      }
      ZELVO_RETURN_IF_ERROR(r);
      if (value.size() < length) value.resize(length);
      // length goes in as the buffer's room and is afterwards used as the value's size.
      length = static_cast<std::uint32_t>(value.size());
      ZELVO_RETURN_IF_ERROR(reader->NextParameter(name, &type, &length, value.data()));
      const std::string_view param(name);
      std::uint64_t n = 0;
      bool consumed = true;
      if (EqualsIgnoringAsciiCase(param, "SUBTYPE")) {
        // A SUBTYPE that is not text is refused, not kept.
        if (TypeBase(type) != PT_STRING) return DBResult::kInvalidArgument;
        const std::string_view text(reinterpret_cast<const char*>(value.data()),
                                    ::strnlen(reinterpret_cast<const char*>(value.data()), length));
        f.subtype = SubtypeOfName(text);
        // An auto-increment field is made read-only.
        if (f.subtype == kSubtypeAutoinc) f.attributes |= kAttrReadOnly;
        // An unknown subtype name is kept, so it is written back as it came.
        consumed = f.subtype != kSubtypeUnknownName;
      } else if (EqualsIgnoringAsciiCase(param, "DECIMALS") &&
                 ParamNumber(type, value.data(), length, &n)) {
        f.units2 = static_cast<std::uint32_t>(n);
      } else if ((EqualsIgnoringAsciiCase(param, "WIDTH") ||
                  EqualsIgnoringAsciiCase(param, "ELEMENTS")) &&
                 ParamNumber(type, value.data(), length, &n)) {
        f.units1 = static_cast<std::uint32_t>(n);
      } else if (EqualsIgnoringAsciiCase(param, "CALCULATED") &&
                 ParamNumber(type, value.data(), length, &n)) {
        f.calculated = static_cast<std::uint32_t>(n);
      } else {
        consumed = false;
      }
      // Kept parameters keep their type and bytes exactly, so a saved packet repeats them.
      if (!consumed) {
        kept->push_back({number, std::string(param), type,
                         std::vector<std::uint8_t>(value.begin(), value.begin() + length)});
      }
    }
    Ref<DSBASE> child;
    // The child table is defined on the same reader, which advances past the nested columns before
    // the next parent column is read.
    if (f.type == FT_TABLE) {
      // The nested level's columns and table parameters follow the column directly.
      child = Ref<DSBASE>::Adopt(NewTable());
      if (!child) return DBResult::kOutOfMemory;
      ZELVO_RETURN_IF_ERROR(child->DefineFromColumns(reader));
    }
    // The three vectors grow together, one entry per column; nested holds an empty Ref for every
    // column that is not a table.
    fields->push_back(f);
    attributes->push_back(column.attributes);
    nested->push_back(std::move(child));
  }
  return DBResult::kOk;
}

// Same read pattern as a column's parameters; each goes through AddPacketOption until the list
// ends.
DBResult DSBASE::ReadTableParameters(TDATAPACKET_READ* reader) {
  std::vector<std::uint8_t> value(256);
  char name[256];
  for (;;) {
    std::uint32_t type = 0, length = 0;
    DBResult r = reader->PeekParameterSize(&length);
    if (r == DBResult::kAfterLast) {
      r = reader->NextParameter(name, &type, &length, nullptr);
      if (r == DBResult::kAfterLast) return DBResult::kOk;
    }
    ZELVO_RETURN_IF_ERROR(r);
    if (value.size() < length) value.resize(length);
    length = static_cast<std::uint32_t>(value.size());
    ZELVO_RETURN_IF_ERROR(reader->NextParameter(name, &type, &length, value.data()));
    ZELVO_RETURN_IF_ERROR(AddPacketOption(name, type, value.data(), length));
  }
}

// Applies one table parameter: known ones take effect, and most are also kept. CHANGE_LOG, a
// numeric AUTOINCVALUE and XAQRECORD_CL are not kept, because this table writes them itself or
// they belong to the client.
DBResult DSBASE::AddPacketOption(std::string_view name, std::uint32_t type, const void* value,
                                 std::uint32_t length) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    // A null value is accepted only with length 0.
    if (value == nullptr && length != 0) return DBResult::kInvalidArgument;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    std::uint64_t n = 0;
    // Parsed once; cases that need a number act only when the value is one.
    const bool number = ParamNumber(type, bytes, length, &n);
    bool keep = true;
    switch (KnownParameter(name)) {
      case Known::kDefaultOrder:
        // The list replaces the default order's fields; the parameter is still kept.
        ZELVO_RETURN_IF_ERROR(ApplyDefaultOrder(value, length, type));
        break;
      case Known::kUniqueKey:
      case Known::kPrimaryKey:
        // KnownParameter runs again only to tell the two key names apart.
        ZELVO_RETURN_IF_ERROR(
            ApplyKeyParameter(KnownParameter(name) == Known::kPrimaryKey, value, length, type));
        break;
      case Known::kChangeLog: {
        std::vector<std::uint32_t> list;
        // The log is a list of 4-byte entries, at least one (slot, previous, kind) triple.
        if (TypeSize(type) != 4 || !ParamList(type, bytes, length, &list) || list.size() < 3) {
          return DBResult::kInvalidArgument;
        }
        // Entries past the last whole triple are ignored. Example: 7 entries give two triples.
        for (std::size_t i = 0; i + 2 < list.size(); i += 3) {
          change_log_.Append({list[i], list[i + 1], list[i + 2]});
        }
        // Not kept: WriteTableParameters writes the log from change_log_.
        keep = false;
        break;
      }
      case Known::kAutoIncValue:
        if (number) next_auto_inc_ = static_cast<std::int32_t>(n);
        // A numeric value is held in next_auto_inc_ and written from there; any other value is
        // kept as it came.
        keep = !number;
        break;
      case Known::kLcid:
        if (number) {
          // An unknown locale is stored as 0.
          lcid_ = IsKnownLocale(static_cast<std::uint32_t>(n)) ? static_cast<std::uint32_t>(n) : 0;
          // Constraints compare text in the table's locale.
          ZELVO_RETURN_IF_ERROR(constraints_.Recompile(this));
        }
        break;
      case Known::kRecordConstraint:
      case Known::kClientRecordConstraint:
        if (!defined()) return DBResult::kWrongState;
        ZELVO_RETURN_IF_ERROR(constraints_.Add(this, bytes, length));
        // Both names add a constraint. Only XAQRECORD_X is kept to go back into the packet.
        keep = KnownParameter(name) == Known::kRecordConstraint;
        break;
      case Known::kReadOnly:
        if (number) read_only_ = n != 0;
        break;
      case Known::kUpdateMode:
        if (number) update_mode_ = n;
        break;
      case Known::kMdSemantics:
        // Only the low three bits are taken, and they are ORed into master_detail_, so earlier
        // bits stay.
        if (number) master_detail_ |= n & 7;
        break;
      case Known::kDelta:
        // Any value turns delta mode on, even a zero or a non-number.
        delta_ = true;
        break;
      case Known::kDisableDeletes:
        if (number) no_deletes_ = n != 0;
        break;
      case Known::kDisableInserts:
        if (number) no_inserts_ = n != 0;
        break;
      case Known::kDisableEdits:
        if (number) no_edits_ = n != 0;
        break;
      case Known::kFieldLinks:
      case Known::kNone:
        break;
    }
    // Kept table parameters carry field number 0; ReadPacketOption and WriteTableParameters look
    // only at those.
    if (keep) {
      kept_.push_back(
          {0, std::string(name), type, std::vector<std::uint8_t>(bytes, bytes + length)});
    }
    return DBResult::kOk;
  });
}

// Turns a key list parameter into an IndexDesc. Example: entry 0x8003 names field 3, descending.
DBResult DSBASE::KeyListOf(const void* value, std::uint32_t length, std::uint32_t type,
                           IndexDesc* desc) const {
  std::vector<std::uint32_t> list;
  // More entries than an index can hold are refused.
  if (!ParamList(type, static_cast<const std::uint8_t*>(value), length, &list) ||
      list.size() > kMaxKeyFields) {
    return DBResult::kInvalidArgument;
  }
  desc->field_count = static_cast<std::uint32_t>(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint32_t entry = list[i];
    desc->fields[i] = entry & 0x3FFF;
    desc->descending[i] = (entry & kOrderDescending) != 0;
    desc->case_insensitive[i] = (entry & kOrderCaseInsensitive) != 0;
    // Field numbers are 1-based: 0 or one past the store's count is refused, after the fields
    // before it have been filled in.
    if (desc->fields[i] == 0 || desc->fields[i] > store_.field_count()) {
      return DBResult::kInvalidArgument;
    }
  }
  return DBResult::kOk;
}

// The default order takes the new fields and flags and keeps its present uniqueness.
DBResult DSBASE::ApplyDefaultOrder(const void* value, std::uint32_t length, std::uint32_t type) {
  IndexDesc desc;
  ZELVO_RETURN_IF_ERROR(KeyListOf(value, length, type, &desc));
  desc.unique = default_order()->desc().unique;
  return default_order()->Redefine(desc);
}

// A key list that names the default order's fields makes that order unique. Any other list becomes
// its own index, and a primary key may also be appended to a non-unique default order.
DBResult DSBASE::ApplyKeyParameter(bool primary, const void* value, std::uint32_t length,
                                   std::uint32_t type) {
  IndexDesc key;
  ZELVO_RETURN_IF_ERROR(KeyListOf(value, length, type, &key));
  // 2 marks a primary key, 1 a unique key; WriteTableParameters chooses the parameter name from
  // that value.
  key.unique = primary ? 2 : 1;
  Ordering* order = default_order();
  IndexDesc current = order->desc();
  // A table writes the key of its unique default order without marks, so a list without
  // marks names the default order's fields whatever their case flags: comparing the flags
  // would turn a case-insensitive key into a case-sensitive index on reload (and clash
  // with a kept key parameter of the same name). A list that carries marks must match them.
  const bool marked = std::any_of(key.case_insensitive, key.case_insensitive + key.field_count,
                                  [](auto flag) { return flag != 0; });
  // Same count and same fields in order, and, only for a marked list, the same case flags;
  // descending flags are not compared.
  bool same = current.field_count == key.field_count;
  for (std::uint32_t i = 0; same && i < key.field_count; ++i) {
    same = current.fields[i] == key.fields[i] &&
           (!marked || (current.case_insensitive[i] != 0) == (key.case_insensitive[i] != 0));
  }
  // An empty list never matches, so it goes on to define an index of its own.
  if (same && key.field_count != 0) {
    current.unique = key.unique;
    return order->Redefine(current);
  }
  // The index is named after the parameter.
  key.SetName(primary ? "PRIMARY_KEY" : "UNIQUE_KEY");
  ZELVO_RETURN_IF_ERROR(DefineIndex(key));
  // Example: a default order on field 2 and a primary key on field 5 make the default order (2, 5)
  // and primary, when both fit in kMaxKeyFields.
  if (primary && current.field_count != 0 && current.unique == 0 &&
      current.field_count + key.field_count <= kMaxKeyFields) {
    for (std::uint32_t i = 0; i < key.field_count; ++i) {
      const std::uint32_t at = current.field_count + i;
      current.fields[at] = key.fields[i];
      current.descending[at] = key.descending[i];
      current.case_insensitive[at] = key.case_insensitive[i];
    }
    current.field_count += key.field_count;
    current.unique = 2;
    return order->Redefine(current);
  }
  return DBResult::kOk;
}

// Returns the first kept table-level parameter of that name, ignoring case. Parameters that were
// applied and not kept are kNotFound.
DBResult DSBASE::ReadPacketOption(std::string_view name, std::uint32_t* type,
                                  std::vector<std::uint8_t>* value) const {
  std::lock_guard guard(lock_);
  for (const KeptParameter& p : kept_) {
    if (p.field_number == 0 && EqualsIgnoringAsciiCase(p.name, name)) {
      *type = p.type;
      *value = p.value;
      return DBResult::kOk;
    }
  }
  return DBResult::kNotFound;
}

// Checks the row count against the packet, reserves slots, then loads the rows whole through
// LoadWholeRows where it can, or one row at a time. Then blobs are committed and the change log
// checked. Nested tables also come through here, with top_level false.
DBResult DSBASE::LoadRows(TDATAPACKET_READ* reader, std::uint32_t row_count,
                          std::size_t packet_size, bool top_level) {
  // Every top-level row takes its state byte and flag bytes: a count the packet cannot hold
  // is refused before room is made for it.
  const std::size_t least_row = top_level ? 1 + RowFlagBytes(reader->ItemCount()) : 1;
  // Each top-level row needs at least least_row bytes, so a count above packet_size / least_row
  // cannot be honest and is refused before the store grows.
  if (row_count > packet_size / least_row) return DBResult::kBadPacket;
  // Room for the new rows plus SpareSlots(25) more.
  ZELVO_RETURN_IF_ERROR(store_.Reserve(store_.highest_slot() + row_count + store_.SpareSlots(25)));
  RowWalker rows;
  // The whole-row path needs top-level rows with no nested tables and one item per field.
  if (top_level && !HasNestedTables() && reader->ItemCount() == store_.field_count() &&
      Ok(reader->TopRows(&rows))) {
    const std::uint8_t* end = nullptr;
    ZELVO_RETURN_IF_ERROR(LoadWholeRows(rows, row_count, &end));
    // The reader is moved past the rows the whole-row path consumed, ending at end.
    ZELVO_RETURN_IF_ERROR(reader->SkipTopRows(row_count, end));
  } else {
    // A row at a time, its items as the reader gives them.
    for (std::uint32_t n = 0; n < row_count; ++n) {
      LoadedRow loaded;
      ZELVO_RETURN_IF_ERROR(StoreRow(reader, nullptr, packet_size, &loaded));
      // Rows 0, 4096, 8192 and so on move the packet window, discarding pages behind the row and
      // reading ahead.
      if (top_level && (n & 0xFFF) == 0) AdvanceLoadedBytes(loaded.start);
      // In delta mode every row counts, whatever its state.
      if (IsLive(loaded.state) || delta_) ++live_count_;
    }
  }
  // Only the top level checks that no items are left; a nested table's rows are followed by its
  // parent's next value.
  if (top_level) ZELVO_RETURN_IF_ERROR(CheckRowsEnd(reader));
  store_.blobs().Commit();
  // The log is checked against every slot the rows created, so it may name rows of earlier packets
  // too.
  ZELVO_RETURN_IF_ERROR(ValidateChangeLog(store_.highest_slot()));
  for (const Ref<DSBASE>& child : nested_) {
    // Nested tables gained rows through LoadValue, so their orderings are rebuilt here.
    if (child) ZELVO_RETURN_IF_ERROR(child->RebuildOrderings());
  }
  return DBResult::kOk;
}

DBResult DSBASE::CheckRowsEnd(TDATAPACKET_READ* reader) {
  // The header's count must cover every row: bytes left over mean a damaged count.
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0, item_state = 0;
  // Any result but kAfterLast, an error or an item, makes the packet bad.
  if (reader->NextValueRef(&data, &length, &item_state) != DBResult::kAfterLast) {
    return DBResult::kBadPacket;
  }
  return DBResult::kOk;
}

bool DSBASE::HasNestedTables() const {
  return std::any_of(nested_.begin(), nested_.end(),
                     [](const Ref<DSBASE>& child) { return bool(child); });
}

// Calls each(n, row) for every top-level row, n counting from 0 across batches. row is null when
// the reader must give the items one by one.
template <typename Each>
DBResult DSBASE::ForEachTopRow(TDATAPACKET_READ* reader, std::uint32_t row_count, Each&& each) {
  // Whole rows where the reader gives them (no nested tables), in batches that a second
  // thread decodes while this one handles the batch before.
  if (HasNestedTables() || reader->ItemCount() != store_.field_count()) {
    // No whole rows: each callback reads its row's items from the reader.
    for (std::uint32_t n = 0; n < row_count; ++n) ZELVO_RETURN_IF_ERROR(each(n, nullptr));
    return DBResult::kOk;
  }
  const std::size_t width = 1 + store_.field_count();
  // A batch holds kRowBatch rows of width items; from kThreadedRows rows on, batches are decoded
  // on a second thread.
  RowBatches batches(reader, row_count, width, kRowBatch, row_count >= kThreadedRows);
  for (std::uint32_t n = 0;;) {
    const PacketValueRef* rows = nullptr;
    std::uint32_t count = 0;
    ZELVO_RETURN_IF_ERROR(batches.Next(&rows, &count));
    // An empty batch ends the rows.
    if (count == 0) return DBResult::kOk;
    for (std::uint32_t i = 0; i < count; ++i, ++n) ZELVO_RETURN_IF_ERROR(each(n, rows + i * width));
  }
}

// Stores one row into a newly taken slot, from whole-row items or from the reader. Fields whose
// wanted entry is false are not stored, except nested tables. loaded reports the row's start,
// state and slot.
DBResult DSBASE::StoreRow(TDATAPACKET_READ* reader, const PacketValueRef* row,
                          std::size_t packet_size, LoadedRow* loaded,
                          const std::vector<bool>* wanted) {
  const auto& fields = store_.fields();
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0, item_state = 0;
  const bool whole = row != nullptr;
  if (whole) {
    data = row[0].data;
    length = row[0].length;
    item_state = row[0].state;
  } else {
    const DBResult r = reader->NextValueRef(&data, &length, &item_state);
    if (r == DBResult::kAfterLast) return DBResult::kBadPacket;
    ZELVO_RETURN_IF_ERROR(r);
  }
  // The first item must be a single-byte value: the row's state.
  if (item_state != kItemValue || length != 1) return DBResult::kBadPacket;
  loaded->start = data;
  loaded->state = data[0];
  std::uint32_t slot = 0;
  // The store grows by LoadGrowth when full.
  ZELVO_RETURN_IF_ERROR(store_.TakeSlot(LoadGrowth(store_), &slot));
  loaded->slot = slot;
  store_.set_state(slot, loaded->state);
  std::uint8_t* states = store_.FieldStates(slot);
  // Locals, not members, in the loop: stores through byte pointers may alias any member,
  // which would make the compiler reload them per value.
  const FieldDesc* descs = fields.data();
  const std::uint32_t field_count = store_.field_count();
  const PacketValueRef* items = whole ? row + 1 : nullptr;
  for (std::uint32_t f = 0; f < field_count; ++f) {
    if (whole) {
      data = items[f].data;
      length = items[f].length;
      item_state = items[f].state;
    } else {
      DBResult r = reader->NextValueRef(&data, &length, &item_state);
      // A null value is no error here: its state comes through item_state.
      if (r == DBResult::kValueIsNull) r = DBResult::kOk;
      // The reader ending inside a row means a short packet.
      if (r == DBResult::kAfterLast) return DBResult::kBadPacket;
      ZELVO_RETURN_IF_ERROR(r);
    }
    auto state = static_cast<std::uint8_t>(item_state);
    const FieldDesc& d = descs[f];
    // A nested table's value is always taken: its rows follow it in the packet.
    const bool skip = wanted != nullptr && !(*wanted)[f] && d.type != FT_TABLE;
    // A skipped field keeps the state it came with, but its bytes are not stored.
    if (state == kFieldValue && !skip) {
      ZELVO_RETURN_IF_ERROR(LoadValue(reader, slot, f, data, length, packet_size, &state));
    }
    states[f] = state;
  }
  return DBResult::kOk;
}

// Defines the table from a packet's columns and parameters only, with no rows. An already defined
// table is refused, and a failure resets it.
DBResult DSBASE::LoadPacketDefinition(const std::uint8_t* data, std::size_t size) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    if (data == nullptr) return DBResult::kNoPacket;
    if (defined()) return DBResult::kWrongState;
    Ref<TDATAPACKET_READ> reader = Ref<TDATAPACKET_READ>::Adopt(NewPacketReader());
    if (!reader) return DBResult::kOutOfMemory;
    DBResult r = reader->OpenPacket(data, size);
    if (Ok(r)) r = DefineFromColumns(reader.get());
    if (Ok(r)) r = RebuildOrderings();
    if (!Ok(r)) {
      Reset();
      return r;
    }
    xml_mode_ = reader->GetTextMode();
    return DBResult::kOk;
  });
}

// Counts the packet's records that pass the expression, with loading_bytes_ set for the call as
// LoadPacket does.
DBResult DSBASE::CountPacketRecords(PacketBytes* bytes, const std::uint8_t* expression,
                                    std::uint32_t length, std::uint32_t* count) {
  std::lock_guard guard(lock_);
  if (bytes == nullptr) return DBResult::kInvalidArgument;
  loading_bytes_ = bytes;
  const DBResult r =
      CountRows(bytes->empty() ? nullptr : bytes->data(), bytes->size(), expression, length, count);
  loading_bytes_ = nullptr;
  return r;
}

// Counts live rows of a packet that pass an optional filter, on a defined but empty table. Without
// unique orderings each row passes through one slot and is given back; with them the rows are
// loaded and stay.
DBResult DSBASE::CountRows(const std::uint8_t* data, std::size_t size,
                           const std::uint8_t* expression, std::uint32_t length,
                           std::uint32_t* count) {
  return Guarded([&] {
    if (data == nullptr) return DBResult::kNoPacket;
    if (count == nullptr) return DBResult::kInvalidArgument;
    // next_slot 1 means no slot is taken: the table must hold no rows yet.
    if (!defined() || store_.next_slot() != 1) return DBResult::kWrongState;
    std::unique_ptr<RecordFilter> filter;
    if (length != 0) ZELVO_RETURN_IF_ERROR(NewExpressionFilter(this, expression, length, &filter));
    Ref<TDATAPACKET_READ> reader = Ref<TDATAPACKET_READ>::Adopt(NewPacketReader());
    if (!reader) return DBResult::kOutOfMemory;
    ZELVO_RETURN_IF_ERROR(reader->OpenPacket(data, size));
    const std::uint32_t row_count = reader->Header().row_count;
    // Same check as LoadFirstPacket: every row takes at least one byte.
    if (row_count > size) return DBResult::kBadPacket;
    const bool unique = std::any_of(orderings_.begin(), orderings_.end(),
                                    [](const Ordering* o) { return o->desc().unique != 0; });
    // Any unique ordering makes this a full load, and the rows stay in the table after counting.
    if (unique) {
      // A unique key refuses duplicates only over all the rows together: they are loaded.
      ZELVO_RETURN_IF_ERROR(LoadRows(reader.get(), row_count, size, true));
      ZELVO_RETURN_IF_ERROR(RebuildOrderings());
      std::uint32_t passing = 0;
      for (std::uint32_t slot = 1; slot <= store_.highest_slot(); ++slot) {
        if (IsLive(store_.state(slot)) && (!filter || filter->Accepts(slot))) ++passing;
      }
      *count = passing;
      return DBResult::kOk;
    }
    // Room for the one slot every row goes through.
    ZELVO_RETURN_IF_ERROR(store_.Reserve(1));
    // Values nobody reads are checked as every value is, but not stored.
    std::vector<bool> wanted(store_.field_count());
    for (std::uint32_t f = 0; f < wanted.size(); ++f) {
      // Nested table fields are always wanted, since their rows must be read.
      wanted[f] = store_.fields()[f].type == FT_TABLE || (filter && filter->ReadsField(f));
    }
    std::uint32_t passing = 0;
    // Every row goes through slot 1 and its blob values through the arena's pending end,
    // so the pass holds one record whatever the packet's size.
    DBResult r =
        ForEachTopRow(reader.get(), row_count, [&](std::uint32_t n, const PacketValueRef* whole) {
          LoadedRow loaded;
          const DBResult stored =
              StoreRow(whole ? nullptr : reader.get(), whole, size, &loaded, &wanted);
          if (Ok(stored)) {
            if ((n & 0xFFF) == 0) AdvanceLoadedBytes(loaded.start);
            // Only live rows count here, delta mode or not.
            if (IsLive(loaded.state) && (!filter || filter->Accepts(loaded.slot))) ++passing;
          }
          // The slot is zeroed and given back whether or not the row stored, keeping slots past
          // the highest all zero for the next row.
          if (loaded.slot != 0) {
            store_.ZeroSlot(loaded.slot, &wanted);
            store_.GiveBackHighest();
          }
          // Blob bytes of the row are dropped before the next row uses the same room.
          store_.blobs().DropPending();
          return stored;
        });
    if (Ok(r)) r = CheckRowsEnd(reader.get());
    // No rows stay, so the log may name slots up to the row count.
    if (Ok(r)) r = ValidateChangeLog(row_count);
    if (Ok(r)) *count = passing;
    return r;
  });
}

// The window moves to the row's offset, only when the row lies inside loading_bytes_.
void DSBASE::AdvanceLoadedBytes(const std::uint8_t* row) {
  // Only bytes before the row now read are done with.
  std::size_t offset = 0;
  if (!LoadedOffset(row, &offset)) return;
  loading_bytes_->DiscardBefore(offset);
  loading_bytes_->ReadAheadFrom(offset);
}

// Stores one value into the slot. A nested table's value is its row count; its rows follow it, and
// LoadRows loads them into the child.
DBResult DSBASE::LoadValue(TDATAPACKET_READ* reader, std::uint32_t slot, std::uint32_t f,
                           const std::uint8_t* data, std::uint32_t length, std::size_t packet_size,
                           std::uint8_t* state) {
  const FieldDesc& d = store_.fields()[f];
  std::uint8_t* dst = store_.Value(slot, f);
  // Slots past the highest are all zero, so values go in without clearing first.
  if (d.type != FT_TABLE) return StoreLoadedValue(d, dst, data, length, &store_.blobs(), state);
  std::uint32_t count = 0;
  // The first 4 bytes of a nested table value are its row count.
  std::memcpy(&count, data, 4);
  std::uint32_t group = kNestedNotFetched;
  // When the kNestedNotFetched bits are set, no rows follow and the slot keeps kNestedNotFetched.
  if ((count & kNestedNotFetched) == 0) {
    DSBASE* child = nested_[f].get();
    std::vector<NestedGroup>& groups = nested_groups_[f];
    groups.push_back({child->store_.next_slot(), count});
    // 1-based group number. Example: the third group loaded into field f stores 3, and WriteRow
    // reads it as nested_groups_[f][2].
    group = static_cast<std::uint32_t>(groups.size());
    ZELVO_RETURN_IF_ERROR(child->LoadRows(reader, count, packet_size, false));
  }
  std::memcpy(dst, &group, 4);
  return DBResult::kOk;
}

// Writes into the given bytes with no sink.
DBResult DSBASE::WritePacket(PacketBytes* packet) {
  if (packet == nullptr) return DBResult::kInvalidArgument;
  return WritePacketTo(packet, nullptr);
}

DBResult DSBASE::WritePacket(PacketSink* sink) {
  if (sink == nullptr) return DBResult::kInvalidArgument;
  PacketBytes packet;
  // Whatever FinishPacket leaves in packet is appended to the sink as one piece.
  ZELVO_RETURN_IF_ERROR(WritePacketTo(&packet, sink));
  // The XML form is made from the whole binary packet, so it arrives whole.
  if (!packet.empty()) sink->Append(packet.data(), packet.size());
  return DBResult::kOk;
}

// Writes the table as one packet: header, columns and table parameters, then rows. With
// no_metadata_ set, it writes a row packet that carries only the column list.
DBResult DSBASE::WritePacketTo(PacketBytes* packet, PacketSink* sink) {
  std::lock_guard guard(lock_);
  return Guarded([&] {
    // An undefined table has nothing to write.
    if (!defined()) return DBResult::kBadPacket;
    Ref<TDATAPACKET_WRITE> writer = Ref<TDATAPACKET_WRITE>::Adopt(NewPacketWriter());
    if (!writer) return DBResult::kOutOfMemory;
    ZELVO_RETURN_IF_ERROR(writer->SetTextMode(static_cast<std::uint32_t>(xml_mode_)));
    // An XML text mode refuses a sink: that packet is built whole.
    if (sink != nullptr) (void)writer->SetSink(sink);
    std::vector<ColumnDesc> columns;
    CollectColumns(&columns);
    // The column count goes into the header as 16 bits, so more columns are refused.
    if (columns.size() > 0xFFFF) return DBResult::kUnusableType;
    const auto count = static_cast<std::uint16_t>(columns.size());
    if (no_metadata_) {
      ZELVO_RETURN_IF_ERROR(writer->BeginRowPacket(kPacketVersion, count, columns.data()));
    } else {
      ZELVO_RETURN_IF_ERROR(writer->BeginPacket(kPacketVersion, count));
      ZELVO_RETURN_IF_ERROR(AddColumns(writer.get()));
      ZELVO_RETURN_IF_ERROR(WriteTableParameters(writer.get(), false));
    }
    ZELVO_RETURN_IF_ERROR(WriteRows(writer.get()));
    return writer->FinishPacket(packet);
  });
}

// Marks which fields are packet columns: every field but the engine-calculated ones and an array's
// element copies after the first.
std::vector<bool> DSBASE::ColumnFields() const {
  const auto& fields = store_.fields();
  // Not the engine's own calculated fields, and of an array's element copies only the
  // first: the packet repeats it in rows.
  std::vector<bool> column(fields.size(), true);
  for (std::size_t f = 0; f < fields.size(); ++f) {
    // Fields inside copies already marked are not looked at again.
    if (!column[f]) continue;
    if (fields[f].calculated == kCalculatedByEngine) column[f] = false;
    if (fields[f].type == FT_ARRAY && fields[f].units1 != 0) {
      // Example: an array at field 10 with units1 3 and units2 9 keeps fields 11 to 13 and drops
      // 14 to 19.
      const std::size_t per_element = fields[f].units2 / fields[f].units1;
      for (std::size_t c = f + 1 + per_element; c < f + 1 + fields[f].units2 && c < fields.size();
           ++c) {
        column[c] = false;
      }
    }
  }
  return column;
}

// Builds the packet column for field f.
ColumnDesc DSBASE::ColumnOf(std::size_t f) const {
  const FieldDesc& d = store_.fields()[f];
  ColumnDesc c;
  std::memcpy(c.name, d.name, sizeof(c.name));
  // A nested table's column carries its child's field count in place of units1.
  const DSBASE* child = f < nested_.size() ? nested_[f].get() : nullptr;
  c.type = PacketTypeOfField(d.type, d.length,
                             child != nullptr ? child->store_.field_count() : d.units1);
  // Attributes as the packet gave them where recorded, else the field's own.
  c.attributes = f < packet_attributes_.size() ? packet_attributes_[f]
                                               : static_cast<std::uint16_t>(d.attributes);
  return c;
}

// Lists columns in packet order, each nested table's columns right after its own column,
// recursively.
void DSBASE::CollectColumns(std::vector<ColumnDesc>* columns) const {
  const std::vector<bool> column = ColumnFields();
  for (std::size_t f = 0; f < column.size(); ++f) {
    if (!column[f]) continue;
    columns->push_back(ColumnOf(f));
    // A nested table's columns follow its column, as the packet lists them.
    if (f < nested_.size() && nested_[f]) nested_[f]->CollectColumns(columns);
  }
}

// Writes each column with its parameters. A nested table's columns and parameters follow its
// column, in the order ReadColumns reads them back.
DBResult DSBASE::AddColumns(TDATAPACKET_WRITE* writer) {
  const auto& fields = store_.fields();
  const std::vector<bool> column = ColumnFields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (!column[f]) continue;
    const FieldDesc& d = fields[f];
    ZELVO_RETURN_IF_ERROR(writer->AddColumn(ColumnOf(f)));
    const std::string_view subtype = SubtypeName(d.subtype);
    // The name ends with a zero byte, which ReadColumns reads up to.
    if (!subtype.empty()) {
      std::string text(subtype);
      text.push_back('\0');
      ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamColumn, "SUBTYPE", kTypeSubtype,
                                                 static_cast<std::uint32_t>(text.size()),
                                                 text.data()));
    }
    // Structures and arrays use units2 for their descendant count, so they get no DECIMALS.
    if (d.units2 != 0 && d.type != FT_STRUCT && d.type != FT_ARRAY) {
      const auto decimals = static_cast<std::uint16_t>(d.units2);
      ZELVO_RETURN_IF_ERROR(
          writer->AddParameter(kParamColumn, "DECIMALS", kTypeUInt16, 2, &decimals));
    }
    if (d.units1 != 0 && HasWidthParameter(d.type)) {
      const auto width = static_cast<std::uint16_t>(d.units1);
      ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamColumn, "WIDTH", kTypeUInt16, 2, &width));
    }
    // A link field gets no CALCULATED parameter.
    if (d.calculated != kStoredField && (d.attributes & kAttrLinkField) == 0) {
      const std::uint16_t one = 1;
      ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamColumn, "CALCULATED", kTypeUInt16, 2, &one));
    }
    // Kept column parameters go back after the ones written from the field.
    for (const KeptParameter& p : kept_) {
      if (p.field_number != d.field_number) continue;
      ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamColumn, p.name.c_str(), p.type,
                                                 static_cast<std::uint32_t>(p.value.size()),
                                                 p.value.data()));
    }
    // The nested level's table parameters end with the closing parameter that WriteTableParameters
    // always adds for a nested level.
    if (f < nested_.size() && nested_[f]) {
      ZELVO_RETURN_IF_ERROR(nested_[f]->AddColumns(writer));
      ZELVO_RETURN_IF_ERROR(nested_[f]->WriteTableParameters(writer, true));
    }
  }
  return DBResult::kOk;
}

// Writes the change log, the auto-increment value and a defined default order with its key, then
// the kept table parameters. AddPacketOption reads each back in the same form.
DBResult DSBASE::WriteTableParameters(TDATAPACKET_WRITE* writer, bool nested) {
  if (!change_log_.empty()) {
    const auto& entries = change_log_.entries();
    // The first word is the entry count of the array. Example: 2 log entries give 7 words, 28
    // bytes, read back as two triples.
    std::vector<std::uint32_t> log = {static_cast<std::uint32_t>(entries.size() * 3)};
    for (const ChangeEntry& e : entries) log.insert(log.end(), {e.slot, e.previous, e.kind});
    ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamTable, "CHANGE_LOG", kTypeChangeLog,
                                               static_cast<std::uint32_t>(log.size() * 4),
                                               log.data()));
  }
  // Also while option 6 has auto-increment off: the option does not travel with the file,
  // so a load gives the field its auto-increment back and would write the value.
  if (DefinedAutoIncrementField() != 0) {
    // Written whenever an auto-increment field is defined.
    ZELVO_RETURN_IF_ERROR(
        writer->AddParameter(kParamTable, "AUTOINCVALUE", kTypeInt32, 4, &next_auto_inc_));
  }
  // An order the owner defined goes where a load keeps it: with the parameters it does not
  // manage, after those it does, so that a packet loads and saves back byte for byte.
  const IndexDesc& order = default_order()->desc();
  if (default_order_defined_ && order.field_count != 0) {
    // Two lists: DEFAULT_ORDER with its flag bits, and the key with field numbers alone.
    std::vector<std::uint8_t> list(4 + 2 * order.field_count);
    std::vector<std::uint8_t> keys(list.size());
    std::memcpy(list.data(), &order.field_count, 4);
    std::memcpy(keys.data(), &order.field_count, 4);
    for (std::uint32_t i = 0; i < order.field_count; ++i) {
      auto entry = static_cast<std::uint16_t>(order.fields[i]);
      // The key's copy is taken before the flags are added.
      std::memcpy(keys.data() + 4 + 2 * i, &entry, 2);
      if (order.descending[i] != 0) entry |= kOrderDescending;
      if (order.case_insensitive[i] != 0) entry |= kOrderCaseInsensitive;
      std::memcpy(list.data() + 4 + 2 * i, &entry, 2);
    }
    ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamTable, "DEFAULT_ORDER", kTypeFieldList,
                                               static_cast<std::uint32_t>(list.size()),
                                               list.data()));
    // unique 2 is written as PRIMARY_KEY, any other nonzero value as UNIQUE_KEY.
    if (order.unique != 0) {
      ZELVO_RETURN_IF_ERROR(writer->AddParameter(
          kParamTable, order.unique == 2 ? "PRIMARY_KEY" : "UNIQUE_KEY", kTypeFieldList,
          static_cast<std::uint32_t>(keys.size()), keys.data()));
    }
  }
  // At the top level, the closing empty parameter is written only when no kept parameter was.
  bool kept_written = false;
  for (const KeptParameter& p : kept_) {
    if (p.field_number != 0) continue;
    ZELVO_RETURN_IF_ERROR(writer->AddParameter(kParamTable, p.name.c_str(), p.type,
                                               static_cast<std::uint32_t>(p.value.size()),
                                               p.value.data()));
    kept_written = true;
  }
  // Closes a nested level; at the top this leaves nothing in the packet.
  if (nested || !kept_written) return writer->AddParameter(kParamTable, nullptr, 0, 0, nullptr);
  return DBResult::kOk;
}

// Picks the slots to write and the state to give each, then writes rows whole through RowBatches,
// or row by row when there are nested tables.
DBResult DSBASE::WriteRows(TDATAPACKET_WRITE* writer) {
  // Without pending changes the live records in the default order; otherwise every version in
  // slot order, so that the change log's slot numbers stay row numbers.
  const Ordering* order = default_order();
  // With pending changes, or an empty default order, rows go in slot order.
  const bool by_order = change_log_.empty() && order->Count() != 0;
  std::vector<std::uint32_t> slots;
  if (by_order) {
    slots.reserve(order->Count());
    for (std::uint32_t p = 1; p <= order->Count(); ++p) slots.push_back(order->SlotAt(p));
  } else {
    for (std::uint32_t slot = 1; slot <= store_.highest_slot(); ++slot) {
      const std::uint8_t state = store_.state(slot);
      if (change_log_.empty()) {
        if ((state & RowUnused) != 0) continue;
        // With no change log, unused slots are skipped, and so are deleted and original versions
        // unless logging_ is on.
        if (!logging_ && (state & (RowDeleted | RowOriginal)) != 0) continue;
      }
      slots.push_back(slot);
    }
  }
  // Written in order without logging, an inserted or modified row goes out with state 0.
  const auto state_of = [&](std::uint32_t slot) {
    const std::uint8_t state = store_.state(slot);
    return by_order && !logging_ && (state & (RowInserted | RowModified)) != 0 ? 0 : state;
  };
  // Nested rows must follow their parent's value, so each row is written with WriteRow.
  if (HasNestedTables()) {
    for (std::uint32_t slot : slots) ZELVO_RETURN_IF_ERROR(WriteRow(writer, slot, state_of(slot)));
    return DBResult::kOk;
  }
  // Whole rows, gathered for a large table on a second thread while this one encodes.
  const std::size_t width =
      1 + static_cast<std::size_t>(std::count_if(
              store_.fields().begin(), store_.fields().end(),
              [](const FieldDesc& d) { return d.calculated != kCalculatedByEngine; }));
  // Each row's width is the state byte plus every field that is not engine-calculated, as
  // GatherRow fills.
  const auto rows = static_cast<std::uint32_t>(slots.size());
  RowBatches batches(
      [&](std::uint32_t first, std::uint32_t count, PacketValueRef* items, std::uint32_t* made) {
        // made counts the rows gathered, so it tells how far the batch got if one fails.
        for (std::uint32_t r = 0; r < count; ++r, ++*made) {
          const std::uint32_t slot = slots[first + r];
          ZELVO_RETURN_IF_ERROR(GatherRow(slot, state_of(slot), items + r * width));
        }
        return DBResult::kOk;
      },
      rows, width, kRowBatch, rows >= kThreadedRows);
  for (;;) {
    const PacketValueRef* items = nullptr;
    std::uint32_t count = 0;
    ZELVO_RETURN_IF_ERROR(batches.Next(&items, &count));
    if (count == 0) return DBResult::kOk;
    for (std::uint32_t r = 0; r < count; ++r) {
      ZELVO_RETURN_IF_ERROR(WriteWholeRow(writer, items + r * width, width));
    }
  }
}

// Gives the packet item for one field of a slot. Items point at stored bytes, at blob bytes or at
// a static zero byte, so they outlive the call.
DBResult DSBASE::ItemOfField(std::uint32_t slot, std::uint32_t f, std::uint8_t field_state,
                             PacketValueRef* item) const {
  // One zero byte for items with no bytes of their own to point at.
  static const std::uint8_t kNoBytes = 0;
  const FieldDesc& d = store_.fields()[f];
  // A field without a value goes out with its state and no bytes.
  if (field_state != kFieldValue) {
    *item = {nullptr, 0, field_state};
    return DBResult::kOk;
  }
  const std::uint8_t* value = store_.Value(slot, f);
  if (d.type == FT_BLOB) {
    std::uint32_t handle = 0;
    // A blob field holds a 4-byte handle into the blob store.
    std::memcpy(&handle, value, 4);
    if ((handle & 0x80000000u) != 0) {  // not fetched: the length word travels alone
      *item = {&kNoBytes, handle, kItemValue};
      return DBResult::kOk;
    }
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // A blob of length 0 goes out as null.
    ZELVO_RETURN_IF_ERROR(store_.blobs().BlobBytes(handle, &data, &length));
    *item = length == 0 ? PacketValueRef{nullptr, 0, kItemNull}
                        : PacketValueRef{data, length, kItemValue};
    return DBResult::kOk;
  }
  if (d.length == 0) {  // structures and arrays: no bytes of their own
    *item = {&kNoBytes, 0, kItemValue};
    return DBResult::kOk;
  }
  *item = PacketValueOfField(d, value, kFieldValue);
  return DBResult::kOk;
}

DBResult DSBASE::WriteRow(TDATAPACKET_WRITE* writer, std::uint32_t slot, std::uint8_t state) {
  // The state byte comes first, as StoreRow reads it.
  ZELVO_RETURN_IF_ERROR(writer->PutValue(kItemValue, 1, &state));
  const auto& fields = store_.fields();
  const std::uint8_t* states = store_.FieldStates(slot);
  for (std::uint32_t f = 0; f < fields.size(); ++f) {
    const FieldDesc& d = fields[f];
    // Engine-calculated fields are not written, as they are not columns.
    if (d.calculated == kCalculatedByEngine) continue;
    if (states[f] == kFieldValue && d.type == FT_TABLE && f < nested_.size() && nested_[f]) {
      std::uint32_t group = 0;
      std::memcpy(&group, store_.Value(slot, f), 4);
      // A not-fetched group writes kNestedNotFetched so it loads back as not fetched; group 0 or
      // one out of range writes a count of 0.
      if (group == kNestedNotFetched || group == 0 || group > nested_groups_[f].size()) {
        const std::uint32_t count = group == kNestedNotFetched ? kNestedNotFetched : 0;
        ZELVO_RETURN_IF_ERROR(writer->PutValue(kItemValue, 4, &count));
        continue;
      }
      // The count, then that many rows of the nested table, before the next value.
      const NestedGroup& rows = nested_groups_[f][group - 1];
      // The group's rows lie in consecutive child slots from first_slot.
      ZELVO_RETURN_IF_ERROR(writer->PutValue(kItemValue, 4, &rows.count));
      DSBASE* child = nested_[f].get();
      // Each child row goes out with its own stored state, recursively through its own nested
      // tables.
      for (std::uint32_t s = rows.first_slot; s < rows.first_slot + rows.count; ++s) {
        ZELVO_RETURN_IF_ERROR(child->WriteRow(writer, s, child->store_.state(s)));
      }
      continue;
    }
    PacketValueRef item;
    ZELVO_RETURN_IF_ERROR(ItemOfField(slot, f, states[f], &item));
    ZELVO_RETURN_IF_ERROR(writer->PutValue(item.state, item.length, item.data));
  }
  return DBResult::kOk;
}

// Every state byte, for the row items to point at.
constexpr std::array<std::uint8_t, 256> kStateBytes = [] {
  // Entry i holds i, so &bytes[state] is a one-byte value equal to state that lasts for the whole
  // program.
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}();

// Fills the items of one row: its state, then every field that is not engine-calculated. It reads
// the store only, so RowBatches can call it from a second thread.
DBResult DSBASE::GatherRow(std::uint32_t slot, std::uint8_t state, PacketValueRef* items) const {
  const FieldDesc* fields = store_.fields().data();
  const std::uint32_t field_count = store_.field_count();
  const std::uint8_t* states = store_.FieldStates(slot);
  // Points into kStateBytes, not at state, which ends with this call.
  items[0] = {&kStateBytes[state], 1, kItemValue};
  // n runs behind f for each skipped field, so items stay packed.
  std::size_t n = 1;
  for (std::uint32_t f = 0; f < field_count; ++f) {
    if (fields[f].calculated == kCalculatedByEngine) continue;
    ZELVO_RETURN_IF_ERROR(ItemOfField(slot, f, states[f], &items[n++]));
  }
  return DBResult::kOk;
}

// Writes one row of count items, whole when the writer takes it.
DBResult DSBASE::WriteWholeRow(TDATAPACKET_WRITE* writer, const PacketValueRef* items,
                               std::size_t count) {
  const DBResult r = writer->PutRow(items, count);
  // Only kWrongState turns to item-by-item writing; any other result is returned as it is.
  if (r != DBResult::kWrongState) return r;
  // A writer that cannot take the row whole takes it item by item.
  for (std::size_t i = 0; i < count; ++i) {
    ZELVO_RETURN_IF_ERROR(writer->PutValue(items[i].state, items[i].length, items[i].data));
  }
  return DBResult::kOk;
}

}  // namespace zelvo
