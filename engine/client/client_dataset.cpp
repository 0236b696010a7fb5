// TClientDataSet: opening, saving, walking, bookmarks, editing and notifications. Filters,
// orderings and locate are in client_dataset_query.cpp.
#include "client/client_dataset.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "client/field_kinds.h"
#include "client/value_text.h"
#include "packet/packet_file.h"

namespace zelvo::client {
namespace {

// Folds each byte through std::tolower, so "NAME" equals "name"; strings of unequal length fail
// before any byte is compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The extension decides the format in SaveToFile: "cards.XML" writes XML, and a path shorter than
// four characters never does.
bool EndsWithXml(const std::string& path) {
  return path.size() >= 4 && EqualsIgnoringCase(std::string_view(path).substr(path.size() - 4), ".xml");
}

// The engine's field description of one definition.
FieldDesc DescOfDef(const TFieldDef& def) {
  FieldDesc d;
  d.SetName(def.name);
  const EngineTypeOfKind t = EngineTypeOf(def.kind);
  d.type = t.type;
  d.subtype = t.subtype;
  // Each kind gets units1 from the definition's size, except the wide string and a GUID defined
  // without a size; BCD kinds also carry the scale in units2.
  switch (def.kind) {
    case ClientFieldKind::kWideString:
      // A wide string keeps its characters only as UTF-16: an 8-bit field would lose every
      // character outside Windows-1252, and its subtype is not saved either.
      d.type = FT_WIDESTRING;
      d.subtype = kSubtypeNone;
      // units1 is twice the character count: a 20-character wide string gets 40.
      d.units1 = def.size * 2;
      break;
    case ClientFieldKind::kGuid:
      // A GUID defined with size 0 gets 38.
      d.units1 = def.size != 0 ? def.size : 38;
      break;
    case ClientFieldKind::kBcd:
    case ClientFieldKind::kFmtBcd:
      d.units1 = def.size;
      d.units2 = def.scale;
      break;
    default:
      d.units1 = def.size;
      break;
  }
  if (def.required) d.attributes |= kAttrRequired;
  return d;
}

}  // namespace

// Unbinding on destruction takes this source out of the dataset's list, so Notify never calls a
// destroyed source.
TDataSource::~TDataSource() { SetDataSet(nullptr); }

// Rebinding to the same dataset erases and then re-adds, so a source is in sources_ at most once.
void TDataSource::SetDataSet(TClientDataSet* dataset) {
  if (dataset_ != nullptr) {
    auto& s = dataset_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->sources_.push_back(this);
}

TClientDataSet::TClientDataSet(std::string name) : name_(std::move(name)) {}

// Clears each bound source's back pointer, so a source that outlives the dataset does not unbind
// from it later.
TClientDataSet::~TClientDataSet() {
  for (TDataSource* s : sources_) s->dataset_ = nullptr;
}

// A constraint failure uses the table's own error text when it has one; every other code, and a
// constraint with empty text, gets the generic engine message.
std::string TClientDataSet::MessageOf(DBResult r) const {
  // In Windows-1252, as the component's other texts in messages (MessageToUtf8).
  char text[kMaxConstraintMessage + 1];
  if (r == DBResult::kConstraint && table_ &&
      table_->GetErrorText(r, text, sizeof text) == DBResult::kOk && text[0] != '\0') {
    return text;
  }
  return EngineMessage(r);
}

// Every raised error carries the dataset's name in front, e.g. "DS: Field 'Version' not found".
void TClientDataSet::Raise(const std::string& message, DBResult code) const {
  throw EDatabaseError(name_ + ": " + message, code);
}

void TClientDataSet::CheckActive() const {
  if (!Active()) Raise("Cannot perform this operation on a closed dataset");
}

void TClientDataSet::CheckEditing() const {
  CheckActive();
  if (state_ != DataSetState::kEdit && state_ != DataSetState::kInsert) {
    Raise("Dataset not in edit or insert mode");
  }
}

// A pending edit is posted when modified and cancelled otherwise, so moving, saving or inserting
// commits changes implicitly. A failing Post throws and leaves the edit open.
void TClientDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) {
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

// Events raised while controls are disabled are dropped, not queued; EnableControls sends one
// DataSetChanged in their place.
void TClientDataSet::Notify(DataEvent event, const TField* field) {
  if (disable_count_ > 0) return;
  // A handler may unbind its source: walk a copy.
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* s : sources) {
    if (s->OnEvent) s->OnEvent(event, field);
  }
}

// An extra call at zero is ignored, and only the call that brings the count to zero notifies.
void TClientDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) Notify(DataEvent::kDataSetChanged);
}

// Notifies only on a real change of state.
void TClientDataSet::SetState(DataSetState state) {
  if (state_ == state) return;
  state_ = state;
  Notify(DataEvent::kStateChanged);
}

bool TClientDataSet::HasBlobFields() const {
  return std::any_of(descs_.begin(), descs_.end(), [](const FieldDesc& d) { return d.type == FT_BLOB; });
}

// ---- Opening, closing, saving ----

void TClientDataSet::LoadFromFile(const std::string& path) {
  // Closing first means a failed load leaves the dataset closed; table_ is set only after the
  // packet has loaded.
  Close();
  PacketBytes bytes;
  std::string error;
  if (!ReadPacketFile(path, &bytes, &error)) Raise(error);
  Ref<DSBASE> table = Ref<DSBASE>::Adopt(NewTable());
  if (!table) Raise(EngineMessage(DBResult::kOutOfMemory));
  // The table takes the file's bytes over: memo values stay in them rather than be copied.
  Check(table->LoadPacket(std::move(bytes), true));
  // The option's read result is ignored, so a failed read counts as a non-XML file.
  std::uint64_t xml_mode = 0;
  (void)table->ReadTableOption(kOptXmlMode, &xml_mode);
  loaded_xml_ = xml_mode != 0;
  table_ = std::move(table);
  Open();
}

// Reads the packet's definition and counts its records, through the filter when one is active,
// without loading them. The dataset is closed on every way out.
int TClientDataSet::CountRecordsInFile(const std::string& path) {
  Close();
  PacketBytes bytes;
  std::string error;
  if (!ReadPacketFile(path, &bytes, &error)) Raise(error);
  Ref<DSBASE> table = Ref<DSBASE>::Adopt(NewTable());
  if (!table) Raise(EngineMessage(DBResult::kOutOfMemory));
  Check(table->LoadPacketDefinition(bytes.data(), bytes.size()));
  // Opening on the empty table gives the fields the filter text is parsed against, as
  // LoadFromFile would; damaged rows still come before a bad filter, as they do there.
  std::vector<std::uint8_t> expression;
  std::uint32_t count = 0;
  try {
    table_ = table;
    Open();
    // With no active filter the expression stays empty and every record is counted.
    if (filtered_ && !filter_.empty()) expression = ParseOrRaise(filter_, filter_options_);
  } catch (...) {
    Close();
    Check(table->CountPacketRecords(&bytes, nullptr, 0, &count));
    throw;
  }
  const DBResult r = table->CountPacketRecords(
      &bytes, expression.data(), static_cast<std::uint32_t>(expression.size()), &count);
  Close();
  Check(r);
  return static_cast<int>(count);
}

// An empty definition list raises before any table is made. A previous table has already been
// closed by then.
void TClientDataSet::CreateDataSet() {
  Close();
  if (field_defs_.Count() == 0) Raise("No fields defined");
  std::vector<FieldDesc> descs;
  for (const TFieldDef& def : field_defs_.Items()) descs.push_back(DescOfDef(def));
  Ref<DSBASE> table = Ref<DSBASE>::Adopt(NewTable());
  if (!table) Raise(EngineMessage(DBResult::kOutOfMemory));
  Check(table->DefineTable(descs.data(), static_cast<std::uint32_t>(descs.size()), ""));
  loaded_xml_ = false;
  table_ = std::move(table);
  Open();
}

// Each engine step runs only if the ones before it succeeded. On the first failure the new table
// is dropped and its message raised.
void TClientDataSet::Open() {
  Ref<DSCursor> cursor = Ref<DSCursor>::Adopt(NewCursor());
  DBResult r = table_->WriteTableOption(kOptFieldCountMode, 1);
  TableDesc table_desc;
  if (Ok(r)) r = table_->DescribeTable(&table_desc);
  if (Ok(r)) r = cursor->AttachToTable(table_.get());
  if (Ok(r)) r = cursor->DescribeFields(&descs_);
  if (!Ok(r)) {
    table_ = Ref<DSBASE>();
    Raise(EngineMessage(r));
  }
  cursor_ = std::move(cursor);
  fields_.clear();
  // Fields are rebuilt from the descriptions on each open, so TField references taken before this
  // point are destroyed.
  for (const FieldDesc& d : descs_) fields_.push_back(std::make_unique<TField>(this, d));
  filter_fields_ = FilterFieldsOf(descs_);
  buffer_.assign(cursor_->record_size(), 0);
  index_defs_read_ = false;
  filter_handle_ = 0;
  modified_ = false;
  // Set directly rather than through SetState, so no StateChanged is sent until the end of the
  // open.
  state_ = DataSetState::kBrowse;
  try {
    ApplyOrderingOnOpen();
  } catch (...) {
    Close();
    throw;
  }
  // First without notifying twice: the whole table is news.
  DisableControls();
  First();
  // Decremented by hand rather than through EnableControls, which would send DataSetChanged before
  // StateChanged.
  --disable_count_;
  Notify(DataEvent::kStateChanged);
  Notify(DataEvent::kDataSetChanged);
}

// A no-op on a closed dataset. A pending edit or insert is discarded, never posted.
void TClientDataSet::Close() {
  if (!Active()) return;
  if (state_ != DataSetState::kBrowse) Cancel();
  cursor_ = Ref<DSCursor>();
  table_ = Ref<DSBASE>();
  fields_.clear();
  descs_.clear();
  filter_fields_.clear();
  buffer_.clear();
  has_record_ = false;
  eof_ = bof_ = true;
  filter_handle_ = 0;
  index_defs_read_ = false;
  SetState(DataSetState::kInactive);
  Notify(DataEvent::kDataSetChanged);
}

// CheckBrowseMode posts a pending modified edit before the save. The table option chooses binary
// (0) or one of two XML modes by utf8_xml, and it stays set on the table afterwards. A failed Open
// raises before anything is written.
void TClientDataSet::SaveToFile(const std::string& path, bool utf8_xml) {
  CheckBrowseMode();
  const bool xml = EndsWithXml(path);
  Check(table_->WriteTableOption(kOptXmlMode, xml ? (utf8_xml ? 13 : 5) : 0));
  // Straight into the file as the packet is built: a large table is never held twice.
  PacketFileWriter file(path);
  std::string error;
  if (!file.Open(&error)) Raise(error);
  Check(table_->WritePacket(&file));
  if (!file.Commit(&error)) Raise(error);
}

// ---- Walking ----

// Reads the record the engine cursor stands on into the buffer; false off a record.
bool TClientDataSet::Fetch() {
  // The position is marked only after a successful read, so current_mark_ always names the record
  // in the buffer.
  const DBResult r = cursor_->ReadCurrent(buffer_.data());
  if (!Ok(r)) {
    has_record_ = false;
    return false;
  }
  Check(cursor_->MarkPosition(&current_mark_));
  has_record_ = true;
  return true;
}

// Bof is set even on an empty table, where Eof is set too.
void TClientDataSet::First() {
  CheckBrowseMode();
  (void)cursor_->GoBeforeFirst();
  const DBResult r = cursor_->StepBy(1);
  if (Ok(r)) {
    Fetch();
  } else if (r == DBResult::kAfterLast) {
    has_record_ = false;
  } else {
    Check(r);
  }
  bof_ = true;
  eof_ = !has_record_;
  Notify(DataEvent::kRecordChanged);
}

// The mirror of First: Eof is always set, and Bof only when the table is empty.
void TClientDataSet::Last() {
  CheckBrowseMode();
  (void)cursor_->GoAfterLast();
  const DBResult r = cursor_->StepBy(-1);
  if (Ok(r)) {
    Fetch();
  } else if (r == DBResult::kBeforeFirst) {
    has_record_ = false;
  } else {
    Check(r);
  }
  eof_ = true;
  bof_ = !has_record_;
  Notify(DataEvent::kRecordChanged);
}

// One record forward (+1) or back (-1). False, with Eof or Bof set, at the end.
bool TClientDataSet::StepOnce(int direction) {
  if (!has_record_) {
    eof_ = bof_ = true;
    return false;
  }
  const DBResult r = cursor_->StepBy(direction);
  if (Ok(r)) {
    Fetch();
    eof_ = bof_ = false;
    return true;
  }
  const DBResult end = direction > 0 ? DBResult::kAfterLast : DBResult::kBeforeFirst;
  // Only the expected end result is quiet; any other engine error raises.
  if (r != end) Check(r);
  // Back onto the record we came from: the client's current record does not change.
  ReturnTo(TBookmark{current_mark_, true});
  (direction > 0 ? eof_ : bof_) = true;
  return false;
}

// Notifies even when the step fails at the end, so controls see the Eof change.
void TClientDataSet::Next() {
  CheckBrowseMode();
  StepOnce(1);
  Notify(DataEvent::kRecordChanged);
}

void TClientDataSet::Prior() {
  CheckBrowseMode();
  StepOnce(-1);
  Notify(DataEvent::kRecordChanged);
}

// Returns how far the current record moved. Standing on record 5 of 10, MoveBy(100) gets
// kAfterLast, steps back onto record 10, returns 10 - 5 = 5 and sets Eof.
int TClientDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0) return 0;
  int moved = 0;
  if (distance == 1 || distance == -1 || !has_record_) {
    if (StepOnce(distance)) moved = distance;
  } else {
    // One jump of the cursor, not a walk: the go-to box may ask for a million records.
    const int from = RecNo();
    const DBResult r = cursor_->StepBy(distance);
    if (Ok(r) && Fetch()) {
      eof_ = bof_ = false;
      moved = distance;
    } else {
      const bool forward = distance > 0;
      // Any other failure restores the current record and raises; an Ok step that cannot be read
      // raises kNoRecord.
      if (r != (forward ? DBResult::kAfterLast : DBResult::kBeforeFirst)) {
        ReturnTo(TBookmark{current_mark_, true});
        Check(Ok(r) ? DBResult::kNoRecord : r);
      }
      // Past the end: onto the record at that end, which sets its flag.
      if (Ok(cursor_->StepBy(forward ? -1 : 1)) && Fetch()) {
        moved = RecNo() - from;
      } else {
        ReturnTo(TBookmark{current_mark_, true});
      }
      eof_ = forward;
      bof_ = !forward;
    }
  }
  Notify(DataEvent::kRecordChanged);
  return moved;
}

// Falls back to the first record when the mark is unassigned or no longer readable; on an empty
// table it leaves no current record.
void TClientDataSet::ReturnTo(const TBookmark& mark) {
  if (mark.assigned) {
    (void)cursor_->GoToMark(mark.mark);
    if (Fetch()) return;
  }
  (void)cursor_->GoBeforeFirst();
  if (Ok(cursor_->StepBy(1))) Fetch();
  else has_record_ = false;
}

// After the current record left the order (deleted, or posted out of the filter): the
// record that followed it, else the new last record with Eof set, else nothing.
void TClientDataSet::SettleAfterRemoval() {
  // Both flags are cleared first; only the fallback steps below set them again.
  bof_ = eof_ = false;
  if (Ok(cursor_->StepBy(1)) && Fetch()) return;
  if (Ok(cursor_->StepBy(-1)) && Fetch()) {
    eof_ = true;
    return;
  }
  has_record_ = false;
  eof_ = bof_ = true;
}

// Returns -1 during an insert and 0 with no current record. Numbers start at 1, as AtRecord
// rejects anything below.
int TClientDataSet::RecNo() {
  CheckActive();
  if (state_ == DataSetState::kInsert) return -1;
  if (!has_record_) return 0;
  std::uint32_t number = 0;
  Check(cursor_->PositionNumber(&number));
  return static_cast<int>(number);
}

// A negative number raises kBeforeFirst. A number the cursor cannot reach restores the previous
// record and then raises.
void TClientDataSet::SetRecNo(int number) {
  CheckBrowseMode();
  if (number < 0) Check(DBResult::kBeforeFirst);
  const DBResult r = cursor_->GoToNumber(static_cast<std::uint32_t>(number));
  if (!Ok(r) || !Fetch()) {
    ReturnTo(TBookmark{current_mark_, has_record_});
    Check(Ok(r) ? DBResult::kNotFound : r);
  }
  eof_ = bof_ = false;
  Notify(DataEvent::kRecordChanged);
}

// Returns -1 when the engine reports the count as unknown, rather than raising.
int TClientDataSet::RecordCount() {
  CheckActive();
  std::uint32_t count = 0;
  const DBResult r = cursor_->CountRecords(&count);
  if (r == DBResult::kCountUnknown) return -1;
  Check(r);
  return static_cast<int>(count);
}

// ---- Bookmarks ----

TBookmark TClientDataSet::GetBookmark() {
  // Unassigned with no current record or during an insert, as a record being inserted has no
  // stored position yet.
  CheckActive();
  if (!has_record_ || state_ == DataSetState::kInsert) return {};
  return TBookmark{current_mark_, true};
}

// An unusable bookmark puts the cursor back on the current record before raising, so the dataset
// keeps its position.
void TClientDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  if (bookmark.assigned) {
    (void)cursor_->GoToMark(bookmark.mark);
    if (Fetch()) {
      eof_ = bof_ = false;
      Notify(DataEvent::kRecordChanged);
      return;
    }
  }
  ReturnTo(TBookmark{current_mark_, true});
  Raise("Record not found");
}

// Runs act on record `number` and always returns the engine cursor to where it stood. The client
// buffer and flags are not touched.
template <typename Act>
bool TClientDataSet::AtRecord(int number, Act&& act) {
  if (number < 1) return false;
  // A mark taken and returned to under the same ordering restores the exact position and
  // status, also the one an insert in progress set.
  Bookmark here;
  Check(cursor_->MarkPosition(&here));
  const bool done = Ok(cursor_->GoToNumber(static_cast<std::uint32_t>(number))) && act();
  Check(cursor_->GoToMark(here));
  return done;
}

TBookmark TClientDataSet::BookmarkOfRecord(int number) {
  CheckActive();
  TBookmark result;
  // A mark with slot 0 counts as no record.
  result.assigned = AtRecord(number, [&] {
    return Ok(cursor_->MarkPosition(&result.mark)) && result.mark.slot != 0;
  });
  if (!result.assigned) result = TBookmark{};
  return result;
}

// Probes with a read into no buffer. The cursor goes back to current_mark_ only when there is a
// current record.
bool TClientDataSet::BookmarkValid(const TBookmark& bookmark) {
  CheckActive();
  if (!bookmark.assigned) return false;
  (void)cursor_->GoToMark(bookmark.mark);
  const bool valid = Ok(cursor_->ReadCurrent(nullptr));
  if (has_record_) (void)cursor_->GoToMark(current_mark_);
  return valid;
}

// An unassigned bookmark sorts before an assigned one, and two unassigned ones compare equal.
int TClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (!a.assigned || !b.assigned) return a.assigned == b.assigned ? 0 : (a.assigned ? 1 : -1);
  return DSCursor::CompareMarks(a.mark, b.mark);
}

// ---- Editing ----

void TClientDataSet::Edit() {
  // A no-op while already editing or inserting. With no current record it starts an insert
  // instead.
  CheckActive();
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) return;
  if (!has_record_) {
    Insert();
    return;
  }
  // Edit from what is stored now, not from a buffer read before another change.
  if (!Fetch()) Raise("Record not found");
  modified_ = false;
  SetState(DataSetState::kEdit);
}

// Remembers where the insert began, so Cancel, or a Post whose record is filtered out, can return
// there.
void TClientDataSet::Insert() {
  CheckBrowseMode();
  insert_return_ = TBookmark{current_mark_, has_record_};
  Check(cursor_->BlankRecord(buffer_.data()));
  // The engine appends a record inserted on no record at the end of a keyless order.
  if (has_record_) (void)cursor_->WriteCursorOption(kCursorStatus, 0);
  modified_ = false;
  eof_ = bof_ = false;
  SetState(DataSetState::kInsert);
  Notify(DataEvent::kRecordChanged);
}

// Handlers see kBeforePost while the buffer can still change. If the engine refuses the record,
// Check throws before state_ changes, and the edit or insert stays open.
void TClientDataSet::Post() {
  CheckActive();
  if (state_ == DataSetState::kBrowse) return;
  Notify(DataEvent::kBeforePost);
  if (state_ == DataSetState::kInsert) {
    Check(cursor_->AddRecord(buffer_.data()));
    state_ = DataSetState::kBrowse;
    // A record its filter refuses is stored but not shown: back to where the insert began.
    if (!Fetch()) ReturnTo(insert_return_);
  } else {
    Check(cursor_->UpdateCurrent(buffer_.data()));
    state_ = DataSetState::kBrowse;
    // A record whose posted values take it out of the filter is no longer current: the one after
    // it is chosen.
    if (!Fetch()) SettleAfterRemoval();
  }
  modified_ = false;
  if (!has_record_) eof_ = bof_ = true;
  Notify(DataEvent::kStateChanged);
  Notify(DataEvent::kDataSetChanged);
}

// Blob values written during the edit are dropped from the table. An insert returns to where it
// began, and an edit rereads the stored record.
void TClientDataSet::Cancel() {
  CheckActive();
  if (state_ == DataSetState::kBrowse) return;
  if (HasBlobFields()) (void)table_->DropPendingBlobs(0);
  const bool inserting = state_ == DataSetState::kInsert;
  state_ = DataSetState::kBrowse;
  modified_ = false;
  if (inserting) {
    ReturnTo(insert_return_);
  } else if (!Fetch()) {
    ReturnTo(TBookmark{current_mark_, true});
  }
  if (!has_record_) eof_ = bof_ = true;
  Notify(DataEvent::kStateChanged);
  Notify(DataEvent::kDataSetChanged);
}

// During an insert only the new record is discarded. An edit is cancelled first, so the stored
// record, not the buffer, is removed.
void TClientDataSet::Delete() {
  CheckActive();
  if (state_ == DataSetState::kInsert) {
    Cancel();
    return;
  }
  if (state_ == DataSetState::kEdit) Cancel();
  if (!has_record_) Raise("Cannot perform this operation on an empty dataset");
  Check(cursor_->RemoveCurrent());
  SettleAfterRemoval();
  Notify(DataEvent::kDataSetChanged);
}

// ---- Fields ----

TField* TClientDataSet::FindField(std::string_view name) {
  // Case-insensitive; the first field with a matching name wins.
  for (auto& f : fields_) {
    if (EqualsIgnoringCase(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TClientDataSet::FieldByName(std::string_view name) {
  CheckActive();
  TField* f = FindField(name);
  if (f == nullptr) Raise("Field '" + std::string(name) + "' not found");
  return *f;
}

// A closed dataset, or browsing with no record, reads every field as null; otherwise the field's
// state byte in the buffer decides.
bool TClientDataSet::FieldIsNull(const FieldDesc& desc) const {
  if (!Active() || (!has_record_ && state_ == DataSetState::kBrowse)) return true;
  return buffer_[desc.state_offset] != kFieldValue;
}

std::string TClientDataSet::FieldText(const FieldDesc& desc) const {
  if (FieldIsNull(desc)) return {};
  return TextOfValue(buffer_.data(), desc);
}

std::string TClientDataSet::TextOfValue(const std::uint8_t* record, const FieldDesc& desc) const {
  switch (desc.type) {
    // Memo kinds return their bytes as text; every other blob kind returns hexadecimal.
    case FT_BLOB: {
      std::uint32_t length = 0;
      Check(cursor_->BlobLength(record, desc.field_number, &length));
      std::string bytes(length, '\0');
      if (length != 0) {
        // The read may return fewer bytes than the reported length, so the string is cut to what
        // arrived.
        Check(cursor_->ReadBlob(record, desc.field_number, 0, bytes.data(), &length));
        bytes.resize(length);
      }
      const ClientFieldKind kind = ClientKindOf(desc.type, desc.subtype);
      if (kind == ClientFieldKind::kMemo || kind == ClientFieldKind::kFmtMemo ||
          kind == ClientFieldKind::kOraClob) {
        return bytes;
      }
      return HexOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    case FT_STRUCT:
    case FT_ARRAY:
    case FT_TABLE:
      return {};
    default:
      return ValueToText(desc, record + desc.offset);
  }
}

// Reads another record into `record` without moving the client's current record or buffer.
bool TClientDataSet::PeekRecord(int number, std::vector<std::uint8_t>* record) {
  CheckActive();
  if (number < 1) return false;
  record->resize(buffer_.size());
  return AtRecord(number, [&] { return Ok(cursor_->ReadCurrent(record->data())); });
}

bool TClientDataSet::IsNullIn(const std::vector<std::uint8_t>& record, const TField& field) const {
  // A record whose size differs from the current buffer reads as null, so a buffer kept from
  // another open is never indexed.
  return record.size() != buffer_.size() || record[field.Desc().state_offset] != kFieldValue;
}

std::string TClientDataSet::TextIn(const std::vector<std::uint8_t>& record,
                                   const TField& field) const {
  if (IsNullIn(record, field)) return {};
  return TextOfValue(record.data(), field.Desc());
}

void TClientDataSet::WriteFieldText(const TField& field, std::string_view text) {
  CheckEditing();
  const FieldDesc& desc = field.Desc();
  if (desc.type == FT_BLOB) {
    std::string bytes;
    if (KindIsBinary(field.DataType())) {
      if (!BytesOfHex(text, &bytes)) Raise("'" + std::string(text) + "' is not a valid hexadecimal value");
    } else {
      bytes.assign(text);
    }
    Check(cursor_->WriteBlob(buffer_.data(), desc.field_number, 0, bytes.data(),
                             static_cast<std::uint32_t>(bytes.size())));
  } else if (desc.type == FT_STRUCT || desc.type == FT_ARRAY || desc.type == FT_TABLE) {
    Raise("Field '" + field.FieldName() + "' cannot be written");
  } else if (text.empty() && desc.type != FT_STRING) {
    WriteFieldNull(field);
    return;
  } else {
    std::string value;
    const std::string error = TextToValue(desc, text, &value);
    if (!error.empty()) Raise(error);
    const DBResult r = cursor_->WriteField(buffer_.data(), desc.field_number, value.data());
    // The message names the field's limit from units1, e.g. "(20 characters)".
    if (r == DBResult::kTextTooLong) {
      Raise("Text too long for field '" + field.FieldName() + "' (" +
            std::to_string(desc.units1) + " characters)");
    }
    Check(r);
  }
  modified_ = true;
  Notify(DataEvent::kFieldChanged, &field);
}

void TClientDataSet::WriteFieldNull(const TField& field) {
  CheckEditing();
  // A null value pointer marks the field null in the buffer.
  Check(cursor_->WriteField(buffer_.data(), field.FieldNo(), nullptr));
  modified_ = true;
  Notify(DataEvent::kFieldChanged, &field);
}

// ---- Change log ----

bool TClientDataSet::LogChanges() {
  CheckActive();
  std::uint64_t on = 0;
  Check(table_->ReadTableOption(kOptLogChanges, &on));
  return on != 0;
}

void TClientDataSet::SetLogChanges(bool on) {
  CheckActive();
  Check(table_->WriteTableOption(kOptLogChanges, on ? 1 : 0));
}

int TClientDataSet::ChangeCount() {
  CheckActive();
  std::uint64_t n = 0;
  Check(table_->ReadTableOption(kOptChangeCount, &n));
  return static_cast<int>(n);
}

int TClientDataSet::ChangeLogEntries() {
  CheckActive();
  return static_cast<int>(table_->change_log().size());
}

// A pending edit is posted before the undo. If the current record is gone afterwards, ReturnTo
// picks one.
void TClientDataSet::UndoLastChange(bool follow_change) {
  CheckBrowseMode();
  Check(cursor_->UndoNewestChange(follow_change));
  if (!Fetch()) ReturnTo(TBookmark{current_mark_, true});
  eof_ = bof_ = !has_record_;
  Notify(DataEvent::kDataSetChanged);
}

void TClientDataSet::MergeChangeLog() {
  CheckBrowseMode();
  Check(table_->MergeChanges());
  // The dataset returns to the record it stood on, or to the first record when that is gone.
  ReturnTo(TBookmark{current_mark_, has_record_});
  Notify(DataEvent::kDataSetChanged);
}

// Read from the table's live count, not counted by the cursor as RecordCount is.
int TClientDataSet::TableRecordCount() {
  CheckActive();
  std::uint64_t n = 0;
  Check(table_->ReadTableOption(kOptLiveCount, &n));
  return static_cast<int>(n);
}

std::uint32_t TClientDataSet::Lcid() {
  CheckActive();
  TableDesc desc;
  Check(table_->DescribeTable(&desc));
  return desc.lcid;
}

// Gives filters fixed separators and date format, so a filter writes 1.5 and 2001-02-03 whatever
// the user's settings.
FormatSettings TClientDataSet::FilterFormat() {
  FormatSettings s = FormatSettings::Fixed();
  s.decimal_separator = '.';
  s.date_separator = '-';
  s.short_date_format = "yyyy-MM-dd";
  s.time_separator = ':';
  return s;
}

}  // namespace zelvo::client
