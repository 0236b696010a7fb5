#include "table_model.h"

#include <QBrush>
#include <QFont>
#include <QPalette>
#include <algorithm>

#include "handlers.h"
#include "text_codec.h"

namespace zelvo::viewer {
namespace {

using client::DataSetState;

bool IsMemo(ClientFieldKind kind) {
  return kind == ClientFieldKind::kMemo || kind == ClientFieldKind::kFmtMemo ||
         kind == ClientFieldKind::kOraClob;
}

bool IsNumeric(ClientFieldKind kind) {
  switch (kind) {
    case ClientFieldKind::kSmallint:
    case ClientFieldKind::kInteger:
    case ClientFieldKind::kWord:
    case ClientFieldKind::kLargeint:
    case ClientFieldKind::kAutoInc:
    case ClientFieldKind::kFloat:
    case ClientFieldKind::kCurrency:
    case ClientFieldKind::kBcd:
    case ClientFieldKind::kFmtBcd:
      return true;
    default:
      return false;
  }
}

// A grid cell shows a memo's first line, at most this many characters of it.
constexpr qsizetype kMemoCellChars = 256;

// The bytes of a memo's first line worth converting for its cell. Line ends are single
// bytes in both the code page and UTF-8, and 4 bytes always hold a character.
std::size_t FirstLineBytes(const std::string& text) {
  const std::size_t end = text.find_first_of("\r\n");
  return std::min<std::size_t>(end == std::string::npos ? text.size() : end, 4 * kMemoCellChars);
}

}  // namespace

TableModel::TableModel(client::TClientDataSet* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  Refresh();
}

bool TableModel::Editing() const {
  return table_->State() == DataSetState::kEdit || table_->State() == DataSetState::kInsert;
}

void TableModel::Refresh() {
  cached_row_ = -1;
  const int count = table_->Active() ? table_->RecordCount() : 0;
  const int rows = count + (insert_row_ >= 0 ? 1 : 0);
  if (rows != rowCount() || columnCount() != (table_->Active() ? table_->FieldCount() : 0)) {
    beginResetModel();
    count_ = count;
    endResetModel();
  } else if (rows > 0 && columnCount() > 0) {
    // One range for the view to repaint what it shows; the row titles are empty but for the
    // indicator's.
    emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
  }
  RecordMoved();
}

void TableModel::RecordMoved() {
  if (table_->Active() && table_->State() == DataSetState::kBrowse) {
    browse_row_ = table_->RecNo() - 1;
  }
  // The rows and their records stay: only the indicator moves, from its old row to the new.
  MoveIndicator(CurrentRow());
}

void TableModel::MoveIndicator(int row) {
  const int old_row = indicator_row_;
  indicator_row_ = row;
  emit IndicatorChanged(old_row, row);
}

void TableModel::CurrentRecordChanged() {
  const int row = CurrentRow();
  if (row < 0 || columnCount() == 0) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  MoveIndicator(row);
}

void TableModel::StateChanged() {
  const bool inserting = table_->Active() && table_->State() == DataSetState::kInsert;
  if (inserting == (insert_row_ >= 0)) {
    CurrentRecordChanged();
    return;
  }
  cached_row_ = -1;
  if (inserting) {
    const int row = std::clamp(browse_row_, 0, count_);
    beginInsertRows(QModelIndex(), row, row);
    insert_row_ = row;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), insert_row_, insert_row_);
    insert_row_ = -1;
    endRemoveRows();
  }
}

int TableModel::CurrentRow() const {
  if (!table_->Active()) return -1;
  if (insert_row_ >= 0) return insert_row_;
  return table_->RecNo() - 1;
}

client::TField* TableModel::FieldOfColumn(int column) const {
  if (!table_->Active() || column < 0 || column >= table_->FieldCount()) return nullptr;
  return &table_->Fields(column);
}

int TableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return count_ + (insert_row_ >= 0 ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !table_->Active()) return 0;
  return table_->FieldCount();
}

int TableModel::RecordNumberOfRow(int row) const {
  if (insert_row_ < 0 || row < insert_row_) return row + 1;
  return row == insert_row_ ? 0 : row;
}

bool TableModel::LoadRow(int row) const {
  if (Editing() && row == CurrentRow()) return false;
  if (row != cached_row_) {
    cached_record_.clear();
    const int number = RecordNumberOfRow(row);
    if (number == 0 || !table_->PeekRecord(number, &cached_record_)) cached_record_.clear();
    cached_row_ = row;
  }
  return true;
}

bool TableModel::CellIsNull(int row, int column) const {
  const client::TField& field = table_->Fields(column);
  if (!LoadRow(row)) return field.IsNull();
  return table_->IsNullIn(cached_record_, field);
}

QString TableModel::CellText(int row, int column, bool for_display) const {
  const client::TField& field = table_->Fields(column);
  const bool memo = IsMemo(field.DataType());
  if (for_display && !memo && field.IsBlob()) return QString("(BLOB)");
  std::string text = LoadRow(row) ? table_->TextIn(cached_record_, field) : field.AsString();
  if (!for_display || !memo) return DisplayText(field, text);
  text.resize(FirstLineBytes(text));
  return DisplayText(field, text).left(kMemoCellChars);
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !table_->Active()) return {};
  const int row = index.row();
  const int column = index.column();
  try {
    switch (role) {
      case Qt::DisplayRole:
        // Null and empty text differ: a null shows as a faint NULL.
        return CellIsNull(row, column) ? QString("NULL") : CellText(row, column, true);
      case Qt::EditRole:
        return CellIsNull(row, column) ? QString() : CellText(row, column, false);
      case Qt::ForegroundRole:
        if (CellIsNull(row, column)) return QBrush(QPalette().color(QPalette::PlaceholderText));
        return {};
      case Qt::FontRole:
        if (CellIsNull(row, column)) {
          QFont font;
          font.setItalic(true);
          return font;
        }
        return {};
      case Qt::TextAlignmentRole:
        if (IsNumeric(table_->Fields(column).DataType())) {
          return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      default:
        return {};
    }
  } catch (const std::exception&) {
    return {};  // a row that vanished between a change and its notification
  }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    const client::TField* field = FieldOfColumn(section);
    return field != nullptr ? QString::fromStdString(field->FieldName()) : QVariant();
  }
  // The record indicator: the current record, being edited, being inserted.
  if (section != CurrentRow()) return QString();
  switch (table_->State()) {
    case DataSetState::kInsert:
      return QString("*");
    case DataSetState::kEdit:
      return QString("I");
    default:
      return QString::fromUtf8("\u25B6");
  }
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  const client::TField* field = FieldOfColumn(index.column());
  // Memos are edited in the memo panel; blobs have no text form worth typing.
  if (field != nullptr && !field->IsBlob() && !field->ReadOnly()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  client::TField* field = FieldOfColumn(index.column());
  if (field == nullptr) return false;
  const QString text = value.toString();
  return RunHandler(nullptr, [&] {
    // The editor commits whenever it closes, also when nothing was typed: text equal to the
    // value is no edit, and an empty text leaves a null value null.
    if (field->IsNull() ? text.isEmpty() : text == DisplayText(*field, field->AsString())) return;
    std::string stored;
    QString error;
    if (!StoredText(*field, text, &stored, &error)) {
      throw client::EDatabaseError(error.toStdString());
    }
    if (table_->State() == DataSetState::kBrowse) table_->Edit();
    field->SetAsString(stored);
  });
}

}  // namespace zelvo::viewer
