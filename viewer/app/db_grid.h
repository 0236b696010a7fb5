// The data grid: a table view over TableModel whose current row is the table component's
// current record. Moving to another row posts the record being edited first when it was
// changed and cancels it otherwise, as data-aware grids do; Esc cancels the edit;
// Ctrl+Delete deletes the record after a confirmation.
#pragma once

#include <QTableView>

#include "client/client_dataset.h"
#include "table_model.h"

namespace zelvo::viewer {

class DBGrid : public QTableView {
  Q_OBJECT

 public:
  DBGrid(client::TClientDataSet* table, QWidget* parent = nullptr);

  TableModel* Model() const { return model_; }
  client::TField* SelectedField() const;
  // Puts the grid's current row on the component's current record.
  void FollowTable();
  // Hands the text of an open cell editor to the record, as leaving the cell would.
  void CommitEdit();

 signals:
  void ColEnter();                  // the current column changed
  void TitleClick(int column);      // a column title was clicked

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void MoveToRow(int row);
  void RepaintIndicator(int old_row, int new_row);

  client::TClientDataSet* table_;
  TableModel* model_;
  bool following_ = false;  // the grid moves because the table did: do not move it back
};

}  // namespace zelvo::viewer
