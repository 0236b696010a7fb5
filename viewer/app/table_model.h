// The grid's model over a table component. A row is a record of the current order and filter;
// rows are read on demand (one record at a time, cached while drawing it), so opening or
// scrolling a table of a million records costs only the rows on screen. The record being
// edited or inserted is read from the component's edit buffer; an insert shows as an extra
// row at the place where it began.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "client/client_dataset.h"

namespace zelvo::viewer {

class TableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TableModel(client::TClientDataSet* table, QObject* parent = nullptr);

  // The whole table may have changed: rows, count, the record being edited.
  void Refresh();
  // Another record became current; the rows are as they were.
  void RecordMoved();
  // Only the current record's values changed (a field written in the edit buffer).
  void CurrentRecordChanged();
  // The component entered or left the insert state.
  void StateChanged();

  // The grid row of the component's current record (the insert row while inserting), -1
  // when there is none.
  int CurrentRow() const;
  client::TField* FieldOfColumn(int column) const;
  // The record number (in the current order and filter) behind a row, 0 for the insert row.
  int RecordNumberOfRow(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  // The record indicator (a row title) left `old_row` and shows on `new_row` now, or changed
  // its sign there when they are equal; -1 for none. Not headerDataChanged: on that, Qt's
  // views lay out and repaint all of themselves.
  void IndicatorChanged(int old_row, int new_row);

 private:
  bool Editing() const;
  // Reads the row's record; false when it is the edit buffer (read through the fields).
  bool LoadRow(int row) const;
  QString CellText(int row, int column, bool for_display) const;
  bool CellIsNull(int row, int column) const;
  // Puts the record indicator on `row` and tells the rows it leaves and reaches.
  void MoveIndicator(int row);

  client::TClientDataSet* table_;
  int count_ = 0;          // records in the current order and filter
  int browse_row_ = -1;    // the current row when the insert began
  int insert_row_ = -1;    // -1 unless inserting
  int indicator_row_ = -1;  // the row whose title shows the record indicator
  mutable int cached_row_ = -1;
  mutable std::vector<std::uint8_t> cached_record_;
};

}  // namespace zelvo::viewer
