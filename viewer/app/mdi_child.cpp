/*
 * A table window: one client data set, shown in a grid and, for memo columns, a memo panel docked
 * below, with filter and search bars above and a record navigation bar under the grid. Every
 * data-set notification reaches OnDataEvent through dsTable_, which keeps the grid model, the
 * memo, the go-to box and the enabled state of the navigation actions in step with the cursor.
 * Handlers wrap their table work in RunHandler and act on its bool result. LoadTable and SaveTable
 * clear Modified, edits posted through kBeforePost set it, and closing goes through
 * FormCloseQuery, which posts any pending edit and offers to save while Modified is set.
 */
#include "mdi_child.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "accept_edit.h"
#include "action_spec.h"
#include "db_grid.h"
#include "db_memo.h"
#include "handlers.h"
#include "integer_edit.h"
#include "text_codec.h"
#include "user_prompts.h"

namespace zelvo::viewer {
namespace {

using client::DataSetState;

// Height in pixels the memo dock is given each time DBGridColEnter shows it after it was hidden.
constexpr int kMemoPanelHeight = 80;

// The toolbars' "blank separator": a little room between items.
void AddBlank(QToolBar* bar) {
  auto* blank = new QWidget(bar);
  blank->setFixedWidth(6);
  bar->addWidget(blank);
}

// The bar stays where it is added: the user can neither drag it to another area nor tear it off.
QToolBar* FixedToolbar(const QString& name, const QString& caption, QWidget* parent) {
  auto* bar = new QToolBar(caption, parent);
  bar->setObjectName(name);
  bar->setMovable(false);
  bar->setFloatable(false);
  return bar;
}

// The filter and search bars' items in one row that asks the bar for no room of its own and
// takes all the bar has. The bar then never hides an item in its overflow menu, whatever
// the edit's width: when the labels come out wider than the room the bar leaves them, they
// give way (their leading blanks first) while the edit keeps the bar's width less its
// allowance.
class BarRow : public QWidget {
 public:
  explicit BarRow(QToolBar* bar) : QWidget(bar) {
    // Expanding horizontally, the row claims all the width the bar has left over.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The bar's own margin would come off the row's width: the row keeps it above and below.
    const QMargins margins = bar->layout()->contentsMargins();
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    bar->layout()->setSpacing(0);
    auto* layout = new QHBoxLayout(this);
    // The row adds itself to the bar on construction, so the caller only fills it.
    layout->setContentsMargins(0, margins.top(), 0, margins.bottom());
    layout->setSpacing(0);
    bar->addWidget(this);
  }
  // Both hints report zero width, so the bar never finds the row too wide for its room and never
  // moves it to the overflow menu; the height still comes from the contents.
  QSize sizeHint() const override { return {0, QWidget::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

  void AddLabel(const QString& text) {
    auto* label = new QLabel(text, this);
    // Right alignment makes a squeezed label lose its left side first, which is where leading
    // spaces such as those in "  Filter:" sit; the minimum width of 1 lets the layout shrink it
    // below its text.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setMinimumWidth(1);
    layout()->addWidget(label);
  }
  void AddBlank() {
    auto* blank = new QWidget(this);
    blank->setFixedWidth(4);
    layout()->addWidget(blank);
  }
  void Add(QWidget* item) { layout()->addWidget(item); }
};

}  // namespace

// Order matters here: the actions must exist before BuildStatusBar places them, and BuildToolbars
// and BuildStatusBar must run before the connects that use EditFilter_, EditSearch_ and
// EditInteger_.
TMDIChild::TMDIChild(QWidget* parent)
    : QMainWindow(parent), clTable_(std::make_unique<client::TClientDataSet>("clTable")) {
  setObjectName("MDIChild");
  // An accepted close deletes the window, and with it the data set held in clTable_.
  setAttribute(Qt::WA_DeleteOnClose);

  MoveFirst_ = MakeAction(this, {"MoveFirst", "&First", nullptr, "First|Go to first record in grid"});
  MovePrior_ = MakeAction(this, {"MovePrior", "&Prior", nullptr, "Prior|Go to prior record in grid"});
  MoveNext_ = MakeAction(this, {"MoveNext", "&Next", nullptr, "Next|Go to next record in grid"});
  MoveLast_ = MakeAction(this, {"MoveLast", "&Last", nullptr, "Last|Go to last record in grid"});
  RecordInsert_ = MakeAction(this, {"RecordInsert", "&Insert", nullptr, nullptr});
  // The update handler runs before every action, as the action list does.
  for (QAction* action : {MoveFirst_, MovePrior_, MoveNext_, MoveLast_, RecordInsert_}) {
    // The enabled states are worked out again on each trigger, so a click that lands after the
    // cursor has already reached an end is dropped. The chain of ifs dispatches on which action
    // fired.
    connect(action, &QAction::triggered, this, [this, action] {
      ActionListControl();
      if (!action->isEnabled()) return;
      if (action == MoveFirst_) MoveFirstExecute();
      if (action == MovePrior_) MovePriorExecute();
      if (action == MoveNext_) MoveNextExecute();
      if (action == MoveLast_) MoveLastExecute();
      if (action == RecordInsert_) RecordInsertExecute();
    });
  }

  BuildToolbars();

  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  DBGrid_ = new DBGrid(clTable_.get(), centre);
  DBGrid_->setObjectName("DBGrid");
  // A stretch of 1 gives the grid all the spare height; the status bar below keeps only its own
  // height.
  layout->addWidget(DBGrid_, 1);
  BuildStatusBar(centre);
  layout->addWidget(ToolbarStatus_);
  setCentralWidget(centre);

  PanelMemoField_ = new QDockWidget("Memo Field", this);
  PanelMemoField_->setObjectName("PanelMemoField");
  // With no features the panel cannot be closed, moved or floated by the user; only DBGridColEnter
  // shows or hides it.
  PanelMemoField_->setFeatures(QDockWidget::NoDockWidgetFeatures);
  DBMemo_ = new DBMemo(clTable_.get(), PanelMemoField_);
  DBMemo_->setObjectName("DBMemo");
  // The memo's scroll bar would ask for more than the panel's height.
  DBMemo_->setMinimumHeight(16);
  PanelMemoField_->setWidget(DBMemo_);
  addDockWidget(Qt::BottomDockWidgetArea, PanelMemoField_);
  PanelMemoField_->hide();

  // Every notification of the bound table arrives through this callback.
  dsTable_.OnEvent = [this](client::DataEvent event, const client::TField* field) {
    OnDataEvent(event, field);
  };
  dsTable_.SetDataSet(clTable_.get());
  connect(DBGrid_, &DBGrid::ColEnter, this, &TMDIChild::DBGridColEnter);
  connect(DBGrid_, &DBGrid::TitleClick, this, &TMDIChild::DBGridTitleClick);
  connect(EditFilter_, &AcceptEdit::AcceptText, this, &TMDIChild::EditFilterAcceptText);
  connect(EditSearch_, &AcceptEdit::AcceptText, this, &TMDIChild::EditSearchAcceptText);
  connect(EditInteger_, &IntegerEdit::KeyUp, this, &TMDIChild::EditIntegerKeyUp);
  // Sets the first enabled states from the table as it is now.
  ActionListControl();
}

// Detaches dsTable_ from the table before the window's members are torn down.
TMDIChild::~TMDIChild() { dsTable_.SetDataSet(nullptr); }

void TMDIChild::BuildToolbars() {
  ToolbarFilter_ = FixedToolbar("ToolbarFilter", "Filter", this);
  auto* filter = new BarRow(ToolbarFilter_);
  filter->AddLabel("  Filter:");
  filter->AddBlank();
  EditFilter_ = new AcceptEdit(filter);
  EditFilter_->setObjectName("EditFilter");
  EditFilter_->setProperty("caption", "&Apply");
  // Only a starting width: ToolbarFilterResize resets it whenever the bar changes size.
  EditFilter_->setFixedWidth(231);
  filter->Add(EditFilter_);
  addToolBar(Qt::TopToolBarArea, ToolbarFilter_);
  addToolBarBreak(Qt::TopToolBarArea);

  ToolbarSearch_ = FixedToolbar("ToolbarSearch", "Search", this);
  auto* search = new BarRow(ToolbarSearch_);
  search->AddLabel("  Search:");
  search->AddBlank();
  EditSearch_ = new AcceptEdit(search);
  EditSearch_->setObjectName("EditSearch");
  EditSearch_->setFixedWidth(94);
  search->Add(EditSearch_);
  search->AddBlank();
  search->AddLabel("in field:");
  search->AddBlank();
  ComboBoxFields_ = new QComboBox(search);
  ComboBoxFields_->setObjectName("ComboBoxFields");
  ComboBoxFields_->setEditable(false);
  ComboBoxFields_->setFixedWidth(80);
  search->Add(ComboBoxFields_);
  addToolBar(Qt::TopToolBarArea, ToolbarSearch_);

  // Resizes of the two bars reach eventFilter, which refits their edits to the new width.
  ToolbarFilter_->installEventFilter(this);
  ToolbarSearch_->installEventFilter(this);
}

void TMDIChild::BuildStatusBar(QWidget* below_grid) {
  // The status bar is a toolbar placed in the central widget below the grid, not the main window's
  // own status bar.
  ToolbarStatus_ = FixedToolbar("ToolbarStatus", "Status", below_grid);
  ToolbarStatus_->addWidget(new QLabel("  Records:", ToolbarStatus_));
  AddBlank(ToolbarStatus_);
  ToolbarStatus_->addAction(MoveFirst_);
  ToolbarStatus_->addAction(MovePrior_);
  AddBlank(ToolbarStatus_);
  EditInteger_ = new IntegerEdit(ToolbarStatus_);
  EditInteger_->setObjectName("EditInteger");
  EditInteger_->setFixedWidth(48);
  EditInteger_->setStatusTip("Go to a specific record in grid");
  ToolbarStatus_->addWidget(EditInteger_);
  AddBlank(ToolbarStatus_);
  ToolbarStatus_->addAction(MoveNext_);
  ToolbarStatus_->addAction(MoveLast_);
  AddBlank(ToolbarStatus_);
  ToolbarStatus_->addAction(RecordInsert_);
  AddBlank(ToolbarStatus_);
  // LoadTable replaces this text with the real count, as in "of 120".
  LabelCount_ = new QLabel("of %d", ToolbarStatus_);
  LabelCount_->setObjectName("LabelCount");
  ToolbarStatus_->addWidget(LabelCount_);
}

// Resizes of the filter and search bars are acted on; every event is then passed on unchanged.
bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == ToolbarFilter_) ToolbarFilterResize();
    if (watched == ToolbarSearch_) ToolbarSearchResize();
  }
  return QMainWindow::eventFilter(watched, event);
}

// The edit takes the bar's width less the room of the bar's other items, but never less
// than a few characters' width.
static void FitEdit(QToolBar* bar, QWidget* edit, int others) {
  constexpr int kMinEditWidth = 24;
  // The edit takes the bar's width less `others`, never less than 24. Example: a bar 300 wide with
  // `others` 51 gives 249; a bar 60 wide gives 9, so 24 is used.
  edit->setFixedWidth(std::max(kMinEditWidth, bar->width() - others));
}

// 51 and 188 are fixed amounts of room kept for the bar's other items; they do not follow the
// labels, blanks or combo box, so changing any of those means changing these numbers.
void TMDIChild::ToolbarFilterResize() { FitEdit(ToolbarFilter_, EditFilter_, 51); }

void TMDIChild::ToolbarSearchResize() { FitEdit(ToolbarSearch_, EditSearch_, 188); }

// ---- Table ----

void TMDIChild::LoadTable(const QString& path) {
  // Display updates are held off during the load, and the repaint draws the window before a
  // possibly long read.
  clTable_->DisableControls();
  repaint();
  try {
    clTable_->LoadFromFile(FileNameBytes(path));
  } catch (...) {
    // On failure display updates come back on and the error goes on to the caller; Modified and
    // the field list are left as they were.
    clTable_->EnableControls();
    throw;
  }
  Modified = false;
  ComboBoxFields_->clear();
  for (int i = 0; i < clTable_->FieldCount(); ++i) {
    ComboBoxFields_->addItem(QString::fromStdString(clTable_->Fields(i).FieldName()));
  }
  // The first field is preselected so a search has a field to look in.
  if (ComboBoxFields_->count() > 0) ComboBoxFields_->setCurrentIndex(0);
  clTable_->EnableControls();
  const int count = clTable_->RecordCount();
  LabelCount_->setText(QString("of %1").arg(count));
  // The go-to box is bounded by the record count and shows the current record number.
  EditInteger_->SetMaximum(count);
  EditInteger_->SetValue(clTable_->RecNo());
}

void TMDIChild::SaveTable(const QString& path) {
  if (clTable_->Active()) {
    client::TIndexDefs& defs = clTable_->IndexDefs();
    while (defs.Count() > 0) defs.Delete(0);
    clTable_->SaveToFile(FileNameBytes(path));
  }
  // Modified is cleared even when no table was open and nothing was saved.
  Modified = false;
}

bool TMDIChild::PostPendingEdit() {
  // With no table there is nothing to post, which counts as success.
  if (!clTable_->Active()) return true;
  DBGrid_->CommitEdit();
  return RunHandler(this, [&] {
    if (clTable_->State() == DataSetState::kBrowse) return;
    DBMemo_->UpdateRecord();
    // The grid's open editor is committed first; then, unless the table is already browsing, the
    // memo's text goes into the record and CheckBrowseMode posts it. A failure makes the result
    // false.
    clTable_->CheckBrowseMode();
  });
}

void TMDIChild::OnDataEvent(client::DataEvent event, const client::TField* field) {
  using client::DataEvent;
  TableModel* model = DBGrid_->Model();
  switch (event) {
    case DataEvent::kDataSetChanged:
      model->Refresh();
      DBGrid_->FollowTable();
      DBMemo_->Reload();
      dsTableDataChange(nullptr);
      break;
    case DataEvent::kRecordChanged:
      model->RecordMoved();
      DBGrid_->FollowTable();
      DBMemo_->Reload();
      dsTableDataChange(nullptr);
      break;
    case DataEvent::kFieldChanged:
      model->CurrentRecordChanged();
      // Only a change to the field the memo shows reloads it.
      if (field == DBMemo_->Field()) DBMemo_->Reload();
      dsTableDataChange(field);
      break;
    case DataEvent::kStateChanged:
      model->StateChanged();
      DBGrid_->FollowTable();
      break;
    case DataEvent::kBeforePost:
      // Before a post the memo's text is written into the record and the window is marked
      // modified; the early return skips the navigation update.
      DBMemo_->UpdateRecord();
      dsTableUpdateData();
      return;
  }
  // The navigation buttons follow the cursor's ends wherever the move came from: the grid,
  // the go-to box, a search, a command.
  if (event != DataEvent::kFieldChanged) ActionListControl();
}

// ---- Handlers ----

void TMDIChild::ActionListControl() {
  const bool open = clTable_->Active();
  // First and Prior are off at the start, Next and Last at the end, and all four while no table is
  // open.
  MoveFirst_->setEnabled(open && !clTable_->Bof());
  MovePrior_->setEnabled(open && !clTable_->Bof());
  MoveNext_->setEnabled(open && !clTable_->Eof());
  MoveLast_->setEnabled(open && !clTable_->Eof());
  // Insert stays enabled even with no table open.
  RecordInsert_->setEnabled(true);
}

void TMDIChild::dsTableDataChange(const client::TField* field) {
  // Only whole-record changes, which come with a null field, move the go-to box.
  if (field != nullptr || !clTable_->Active()) return;
  EditInteger_->SetValue(clTable_->RecNo());
}

void TMDIChild::dsTableUpdateData() { Modified = true; }

void TMDIChild::EditIntegerKeyUp(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  RunHandler(this, [&] {
    clTable_->DisableControls();
    // Display updates come back on also when a move fails.
    struct Enable {
      client::TClientDataSet* table;
      // The guard's destructor runs when the lambda ends, so display updates come back on also
      // when First or MoveBy throws.
      ~Enable() { table->EnableControls(); }
    } enable{clTable_.get()};
    clTable_->First();
    // The jump counts from the first record: a value of 5 goes to the first record and then 4 on,
    // so record 5.
    clTable_->MoveBy(EditInteger_->Value() - 1);
  });
}

void TMDIChild::DBGridColEnter() {
  client::TField* field = DBGrid_->SelectedField();
  if (field != nullptr && field->DataType() == ClientFieldKind::kMemo) {
    DBMemo_->SetField(field);
    // The height is set only on the change from hidden, so moving between memo columns keeps the
    // current height.
    if (PanelMemoField_->isHidden()) {
      PanelMemoField_->show();
      // A dock shown takes its preferred height unless told otherwise.
      resizeDocks({PanelMemoField_}, {kMemoPanelHeight}, Qt::Vertical);
    }
  } else {
    PanelMemoField_->hide();
  }
}

void TMDIChild::DBGridTitleClick(int column) {
  client::TField* field = DBGrid_->Model()->FieldOfColumn(column);
  if (field == nullptr) return;
  Hourglass hourglass;
  // The current sort field and direction go in, and SortByTitle updates them; they are copied back
  // only after it succeeds.
  ops::SortState state{SortField.toStdString(), SortAscending};
  // A sort that fails leaves the previous order in force, and the title goes on showing it.
  if (!RunHandler(this, [&] { ops::SortByTitle(*clTable_, field->FieldName(), &state); })) return;
  SortField = QString::fromStdString(state.field);
  SortAscending = state.ascending;
  QHeaderView* titles = DBGrid_->horizontalHeader();
  titles->setSortIndicatorShown(true);
  titles->setSortIndicator(column, SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TMDIChild::EditFilterAcceptText(const QString& text) {
  RunHandler(this, [&] {
    std::string filter;
    QString error;
    // A text that cannot be converted is reported as a database error through RunHandler, the same
    // way as a filter the table rejects.
    if (!CodePageText(text, &filter, &error)) throw client::EDatabaseError(error.toStdString());
    ops::ApplyFilterText(*clTable_, filter);
  });
}

void TMDIChild::EditSearchAcceptText(const QString& text) {
  RunHandler(this, [&] {
    const std::string field = ComboBoxFields_->currentText().toStdString();
    std::string value;
    QString error;
    if (!CodePageText(text, &value, &error)) throw client::EDatabaseError(error.toStdString());
    if (!ops::SearchField(*clTable_, field, value)) {
      ui::Prompts().Beep();
      // The message names the search text as typed, before conversion.
      ui::Prompts().ShowMessage(this, QString::fromStdString(ops::NoOccurrenceMessage(text.toStdString())));
    }
  });
}

void TMDIChild::Navigate(void (client::TClientDataSet::*move)()) {
  // `move` is one of the table's cursor methods, called on clTable_ through the member pointer.
  RunHandler(this, [&] { (clTable_.get()->*move)(); });
}

void TMDIChild::MoveFirstExecute() { Navigate(&client::TClientDataSet::First); }
void TMDIChild::MovePriorExecute() { Navigate(&client::TClientDataSet::Prior); }
void TMDIChild::MoveNextExecute() { Navigate(&client::TClientDataSet::Next); }
void TMDIChild::MoveLastExecute() { Navigate(&client::TClientDataSet::Last); }

void TMDIChild::RecordInsertExecute() {
  RunHandler(this, [&] { clTable_->Insert(); });
  // Focus goes to the grid whether or not the insert succeeded.
  DBGrid_->setFocus();
}

void TMDIChild::FormCloseQuery(bool& can_close) {
  // An edit still in the grid or the memo is a change like any other: the question below
  // must know of it.
  can_close = PostPendingEdit();
  // The question is asked only when the pending edit posted and the table is marked modified.
  if (!can_close || !Modified) return;
  ui::Prompts().Beep();
  const QString question =
      QString("\"%1\" has been modified.\rDo you want to save it?").arg(windowTitle());
  switch (ui::Prompts().AskYesNoCancel(this, question)) {
    case ui::Answer::kCancel:
      can_close = false;
      return;
    case ui::Answer::kNo:
      return;
    case ui::Answer::kYes:
      break;
  }
  QString path = FilePath;
  if (path.isEmpty()) {
    // A window with no file path asks for one; cancelling that dialog keeps the window open.
    const std::optional<QString> chosen = ui::Prompts().AskSaveFileName(this, QString());
    if (!chosen) {
      can_close = false;
      return;
    }
    path = *chosen;
  }
  Hourglass hourglass;
  // A save that fails keeps the window open, so the changes are not lost.
  can_close = RunHandler(this, [&] { SaveTable(path); });
}

void TMDIChild::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  // When close_asked_ is set the question is skipped and the close goes ahead.
  if (!close_asked_) FormCloseQuery(can_close);
  if (can_close) {
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace zelvo::viewer
