/*
 * Keeps a QTableView and the table component on the same record in both directions. A user's move
 * to another row reaches MoveToRow through a call that currentChanged queues, and MoveToRow moves
 * the component; a move of the component reaches the view through the model's reset signal and
 * FollowTable, whose following_ flag stops currentChanged from sending that move back. Errors from
 * the component become message boxes through RunHandler, and the grid then snaps back to the
 * component's record. Only the header rows whose indicator changed are repainted, and key handling
 * adds Esc and Ctrl+Delete before the view's own keys.
 */
#include "db_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "handlers.h"
#include "user_prompts.h"

namespace zelvo::viewer {

DBGrid::DBGrid(client::TClientDataSet* table, QWidget* parent)
    : QTableView(parent), table_(table), model_(new TableModel(table, this)) {
  setModel(model_);
  setFrameShape(QFrame::NoFrame);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  // Fixed row heights: the view never measures rows, so a million records cost nothing.
  QHeaderView* rows = verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font height plus 6 pixels.
  rows->setDefaultSectionSize(fontMetrics().height() + 6);
  // The row header is as wide as two "M" characters.
  rows->setFixedWidth(fontMetrics().horizontalAdvance("MM"));
  rows->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::TitleClick);
  connect(model_, &QAbstractItemModel::modelReset, this, &DBGrid::FollowTable);
  connect(model_, &TableModel::IndicatorChanged, this, &DBGrid::RepaintIndicator);
}

void DBGrid::RepaintIndicator(int old_row, int new_row) {
  QHeaderView* titles = verticalHeader();
  for (int row : {old_row, new_row}) {
    // A row of -1, or one past the end after the rows shrank, has nothing to repaint.
    if (row < 0 || row >= model_->rowCount()) continue;
    titles->viewport()->update(0, titles->sectionViewportPosition(row), titles->width(),
                               titles->sectionSize(row));
  }
}

client::TField* DBGrid::SelectedField() const { return model_->FieldOfColumn(currentIndex().column()); }

void DBGrid::FollowTable() {
  const int row = model_->CurrentRow();
  // Keeps the user's column; with no current index the column is -1 and becomes 0.
  const int column = std::max(0, currentIndex().column());
  following_ = true;
  // No current record, or no columns: the view has no current cell.
  if (row < 0 || model_->columnCount() == 0) {
    setCurrentIndex(QModelIndex());
  } else if (currentIndex().row() != row || !currentIndex().isValid()) {
    // The column is clamped into the present columns: column 5 with 3 columns gives column 2.
    setCurrentIndex(model_->index(row, std::min(column, model_->columnCount() - 1)));
  }
  following_ = false;
}

void DBGrid::CommitEdit() {
  // Acts only while a cell editor is open.
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    // NoHint leaves the current cell where it is.
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Checked before following_, so a column change is reported also when the grid follows the
  // table.
  if (current.column() != previous.column()) emit ColEnter();
  if (following_ || !current.isValid() || current.row() == previous.row()) return;
  // After the view has finished its own move: posting may reset the model.
  const int row = current.row();
  QMetaObject::invokeMethod(this, [this, row] { MoveToRow(row); }, Qt::QueuedConnection);
}

void DBGrid::MoveToRow(int row) {
  // Closed table, or the component is already on that record (FollowTable may have put it there
  // first): nothing to do.
  if (!table_->Active() || row == model_->CurrentRow()) return;
  const bool ok = RunHandler(this, [&] {
    const int number = model_->RecordNumberOfRow(row);
    // In browse mode the record number is clamped into 1..count, so 0 goes to record 1 and
    // anything above count to the last record.
    if (table_->State() == client::DataSetState::kBrowse) {
      const int count = table_->RecordCount();
      if (count > 0) table_->SetRecNo(std::clamp(number, 1, count));
      return;
    }
    // The rows count the insert row, and a post may move the records: hold on to the
    // record the user aimed at before the rows change under it.
    const client::TBookmark target = table_->BookmarkOfRecord(number);
    // Posting or cancelling can renumber the records, which is why the bookmark was taken first.
    table_->CheckBrowseMode();
    // Without a matching record the table stays where posting left it.
    if (target.assigned) table_->GotoBookmark(target);
  });
  // On failure the grid goes back to the component's current record.
  if (!ok) FollowTable();
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
  // While a cell editor is open all keys go to the view, so Esc then closes the editor instead of
  // cancelling the record.
  if (state() != QAbstractItemView::EditingState && table_->Active()) {
    if (event->key() == Qt::Key_Escape && table_->State() != client::DataSetState::kBrowse) {
      RunHandler(this, [&] { table_->Cancel(); });
      return;
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
      // No confirmation on an empty table; Ctrl+Delete is consumed either way.
      if (!table_->IsEmpty() && ui::Prompts().AskOkCancel(this, "Delete record?")) {
        RunHandler(this, [&] { table_->Delete(); });
      }
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

}  // namespace zelvo::viewer
