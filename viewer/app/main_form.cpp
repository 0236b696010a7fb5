/*
 * Builds and runs the viewer's main MDI window. Actions are made from the kActions table, found
 * again by object name, and most are wired through RunAction, which runs the handler inside
 * RunHandler between two calls of ActionListControl, so a command's error ends in a message box
 * and the enabled states are refreshed after it. ActionListControl is where the actions are
 * enabled; it also runs on focus, selection, clipboard and sub-window changes. Table windows are
 * TMDIChild widgets in sub-windows deleted on close; the recent-files list fills both the File
 * menu and the Open button's drop-down, and the batch commands report progress on the status bar.
 */
#include "main_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "about_box.h"
#include "action_spec.h"
#include "operations/batch_update.h"
#include "operations/card_text_update.h"
#include "operations/mdb_export.h"
#include "operations/mdb_import.h"
#include "text_codec.h"
#include "handlers.h"
#include "mdi_child.h"
#include "user_prompts.h"

namespace zelvo::viewer {
namespace {

// Each entry becomes one action in this order; a null shortcut means none, and a null hint leaves
// the tool tip empty.
const ActionSpec kActions[] = {
    {"FileNew", "&New", "Ctrl+N", "New|Create a new file"},
    {"FileOpen", "&Open", "Ctrl+O", "Open|Open a file"},
    {"FileClose", "&Close", nullptr, "Close|Close current file"},
    {"FileSave", "&Save", "Ctrl+S", "Save|Save current file"},
    {"FileSaveAs", "Save &As...", nullptr, "Save As|Save current file with different name"},
    {"FileExit", "E&xit", nullptr, "Exit|Exit application"},
    {"EditCut1", "Cu&t", "Ctrl+X", "Cut|Cuts the selection and puts it on the Clipboard"},
    {"EditCopy1", "&Copy", "Ctrl+C", "Copy|Copies the selection and puts it on the Clipboard"},
    {"EditPaste1", "&Paste", "Ctrl+V", "Paste|Inserts Clipboard contents"},
    {"WindowCascade1", "&Cascade", nullptr, "Cascade"},
    {"WindowTileHorizontal1", "Tile &Horizontally", nullptr, "Tile Horizontally"},
    {"WindowTileVertical1", "Tile &Vertically", nullptr, "Tile Vertically"},
    {"WindowMinimizeAll1", "&Minimize All", nullptr, "Minimize All"},
    {"WindowArrangeAll1", "&Arrange All", nullptr, "Arrange All"},
    {"HelpAbout1", "&About...", nullptr,
     "About|Displays program information, version number, and copyright"},
    {"UpdateOracleText", "Update Oracle Text", nullptr,
     "Update Oracle Text|Asks for latest Oracle Cards' Text File and updates the current "
     "database"},
    {"FileExportToMDB", "Export to MDB...", nullptr, nullptr},
    {"FileImportFromMDB", "Import from MDB...", nullptr, nullptr},
};

// The widget that Cut, Copy and Paste act on: the focused one-line or multi-line edit.
QWidget* FocusedEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QPlainTextEdit*>(focus) != nullptr) {
    return focus;
  }
  return nullptr;
}

bool EditHasSelection(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) return line->hasSelectedText();
  if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) return text->textCursor().hasSelection();
  return false;
}

bool EditIsReadOnly(QWidget* edit) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) return line->isReadOnly();
  if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) return text->isReadOnly();
  // Anything that is not an edit counts as read-only, which keeps Cut and Paste disabled.
  return true;
}

// The image beside a link label: the hand cursor, and a click on it is a click on the link.
class LinkImage : public QLabel {
 public:
  LinkImage(QLabel* link, QWidget* parent) : QLabel(parent), link_(link) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on a release inside the image, as a button does, so dragging off the image cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      // The link text is empty; the handler connected in BuildActionPanel ignores it.
      emit link_->linkActivated(QString());
    }
  }

 private:
  QLabel* link_;
};

// The bulk commands post with the grid's notifications off, so the window learns of their
// posts from the count they report; records posted before an error stay changed, so the
// window is marked then too.
class MarkModifiedWhenPosted {
 public:
  explicit MarkModifiedWhenPosted(TMDIChild* child) : child_(child) {}
  ~MarkModifiedWhenPosted() {
    // Runs also when the command throws, as the object is destroyed while the exception unwinds.
    if (posted > 0) child_->Modified = true;
  }
  MarkModifiedWhenPosted(const MarkModifiedWhenPosted&) = delete;
  MarkModifiedWhenPosted& operator=(const MarkModifiedWhenPosted&) = delete;

  int posted = 0;  // filled in by the command as it posts

 private:
  TMDIChild* child_;
};

}  // namespace

TMainForm::TMainForm(const QString& ini_path, QWidget* parent)
    : QMainWindow(parent),
      ini_path_(ini_path),
      card_file_(QCoreApplication::applicationDirPath() + "/Oracle-All.txt") {
  setObjectName("MainForm");
  setWindowTitle("Zelvo DB Viewer");
  resize(440, 352);
  mdi_area_ = new QMdiArea(this);
  mdi_area_->setObjectName("ClientArea");
  setCentralWidget(mdi_area_);
  // BuildMenus comes before BuildActionPanel and BuildStatusBar, which find "ViewMenu";
  // BuildToolbars comes before BuildStatusBar, which uses ToolbarStandard_, and before the first
  // ActionListControl, which uses open_button_.
  BuildActions();
  BuildMenus();
  BuildToolbars();
  BuildActionPanel();
  BuildStatusBar();
  connect(mdi_area_, &QMdiArea::subWindowActivated, this, [this] {
    RebuildWindowButtons();
    ActionListControl();
  });
  // The action list's update event: whenever focus, the focused edit's selection, the
  // clipboard or the windows change.
  connect(qApp, &QApplication::focusChanged, this, [this] {
    // Moves the selection watch to the edit that now has the focus, or drops it when the focus is
    // not in an edit.
    WatchSelection(FocusedEdit());
    ActionListControl();
  });
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ActionListControl(); });
  // Last, because loading the recent files enables actions and fills menus that must exist by
  // then.
  FormCreate();
}

TMainForm::~TMainForm() {
  // Destroying the widgets moves the focus: no update handler on a half-destroyed window.
  disconnect(qApp, nullptr, this, nullptr);
  disconnect(selection_watch_);
  disconnect(QApplication::clipboard(), nullptr, this, nullptr);
  disconnect(mdi_area_, nullptr, this, nullptr);
  // Closed windows not yet deleted are no longer listed: find them all.
  for (QMdiSubWindow* sub : mdi_area_->findChildren<QMdiSubWindow*>()) {
    disconnect(sub, nullptr, this, nullptr);
    // Also drops the title connection made to each table window.
    disconnect(sub->widget(), nullptr, this, nullptr);
  }
}

// A linear search over the 18 actions; nullptr for an unknown name.
QAction* TMainForm::Action(const char* name) const {
  for (QAction* action : actions_) {
    if (action->objectName() == QLatin1String(name)) return action;
  }
  return nullptr;
}

void TMainForm::RunAction(QAction* action, void (TMainForm::*handler)()) {
  connect(action, &QAction::triggered, this, [this, action, handler] {
    // Refreshing first checks a shortcut against the present state: a command that is now disabled
    // does not run.
    ActionListControl();
    if (action->isEnabled()) RunHandler(this, [&] { (this->*handler)(); });
    // The second refresh shows what the command changed, such as a window opened or closed.
    ActionListControl();
  });
}

void TMainForm::BuildActions() {
  for (const ActionSpec& spec : kActions) actions_.push_back(MakeAction(this, spec));
  QStyle* s = style();
  Action("FileNew")->setIcon(s->standardIcon(QStyle::SP_FileIcon));
  Action("FileOpen")->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
  Action("FileSave")->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
  Action("WindowCascade1")->setIcon(s->standardIcon(QStyle::SP_TitleBarNormalButton));
  Action("WindowTileHorizontal1")->setIcon(s->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
  Action("WindowTileVertical1")->setIcon(s->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
  for (QAction* action : actions_) addAction(action);  // shortcuts work with the menus hidden

  RunAction(Action("FileNew"), &TMainForm::FileNewExecute);
  RunAction(Action("FileOpen"), &TMainForm::FileOpenExecute);
  RunAction(Action("FileClose"), &TMainForm::FileCloseExecute);
  RunAction(Action("FileSave"), &TMainForm::FileSaveExecute);
  RunAction(Action("FileSaveAs"), &TMainForm::FileSaveAsExecute);
  // Exit goes through close(), so closeEvent asks every table window first.
  connect(Action("FileExit"), &QAction::triggered, this, &QWidget::close);
  // Cut, Copy and Paste are not run through RunAction; they call the focused edit's slot by name.
  connect(Action("EditCut1"), &QAction::triggered, this, [this] { EditCommand("cut"); });
  connect(Action("EditCopy1"), &QAction::triggered, this, [this] { EditCommand("copy"); });
  connect(Action("EditPaste1"), &QAction::triggered, this, [this] { EditCommand("paste"); });
  connect(Action("WindowCascade1"), &QAction::triggered, mdi_area_, &QMdiArea::cascadeSubWindows);
  RunAction(Action("WindowTileHorizontal1"), &TMainForm::WindowTileHorizontalExecute);
  RunAction(Action("WindowTileVertical1"), &TMainForm::WindowTileVerticalExecute);
  connect(Action("WindowMinimizeAll1"), &QAction::triggered, this, [this] {
    for (QMdiSubWindow* sub : mdi_area_->subWindowList()) sub->showMinimized();
  });
  RunAction(Action("WindowArrangeAll1"), &TMainForm::WindowArrangeAllExecute);
  RunAction(Action("HelpAbout1"), &TMainForm::HelpAbout1Execute);
  RunAction(Action("UpdateOracleText"), &TMainForm::UpdateOracleTextExecute);
  RunAction(Action("FileExportToMDB"), &TMainForm::FileExportToMDBExecute);
  RunAction(Action("FileImportFromMDB"), &TMainForm::FileImportFromMDBExecute);
}

void TMainForm::WatchSelection(QWidget* edit) {
  disconnect(selection_watch_);
  const auto update = [this] { ActionListControl(); };
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    selection_watch_ = connect(line, &QLineEdit::selectionChanged, this, update);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) {
    selection_watch_ = connect(text, &QPlainTextEdit::selectionChanged, this, update);
  }
}

void TMainForm::EditCommand(const char* slot) {
  // QLineEdit and QPlainTextEdit both have cut, copy and paste slots, so one name serves both.
  if (QWidget* edit = FocusedEdit()) QMetaObject::invokeMethod(edit, slot);
}

void TMainForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("ToolbarMenu");
  file_menu_ = bar->addMenu("&File");
  file_menu_->setObjectName("FileMenu");
  file_menu_->addActions({Action("FileNew"), Action("FileOpen"), Action("FileClose")});
  file_menu_->addSeparator();
  file_menu_->addActions({Action("FileSave"), Action("FileSaveAs")});
  file_menu_->addSeparator();
  file_menu_->addActions({Action("FileImportFromMDB"), Action("FileExportToMDB")});
  file_menu_->addSeparator();
  // Recent-file entries are inserted before this separator, so they sit between the two
  // separators, above Exit.
  recent_separator_ = file_menu_->addSeparator();
  file_menu_->addAction(Action("FileExit"));

  QMenu* edit = bar->addMenu("&Edit");
  edit->setObjectName("EditMenu");
  edit->addActions({Action("EditCut1"), Action("EditCopy1"), Action("EditPaste1")});

  QMenu* view = bar->addMenu("&View");
  view->setObjectName("ViewMenu");
  QMenu* tools = bar->addMenu("&Tools");
  tools->setObjectName("ToolsMenu");
  tools->addAction(Action("UpdateOracleText"));

  window_menu_ = bar->addMenu("&Window");
  window_menu_->setObjectName("WindowMenu");
  // Rebuilt each time the menu opens, so the list and its check mark match the present windows.
  connect(window_menu_, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
  FillWindowMenu();

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("HelpMenu");
  help->addAction(Action("HelpAbout1"));
}

void TMainForm::FillWindowMenu() {
  window_menu_->clear();
  window_menu_->addActions({Action("WindowCascade1"), Action("WindowTileHorizontal1"),
                            Action("WindowTileVertical1"), Action("WindowMinimizeAll1"),
                            Action("WindowArrangeAll1")});
  window_menu_->addSeparator();
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList();
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* sub = windows[i];
    QAction* entry = window_menu_->addAction(
        QString(i < 9 ? "&%1 %2" : "%1 %2").arg(i + 1).arg(sub->windowTitle()));
    entry->setCheckable(true);
    entry->setChecked(sub == mdi_area_->currentSubWindow());
    connect(entry, &QAction::triggered, this, [this, sub] { mdi_area_->setActiveSubWindow(sub); });
  }
}

void TMainForm::BuildToolbars() {
  ToolbarStandard_ = new QToolBar("Standard", this);
  ToolbarStandard_->setObjectName("ToolbarStandard");
  ToolbarStandard_->addAction(Action("FileNew"));
  open_button_ = new QToolButton(ToolbarStandard_);
  open_button_->setObjectName("OpenButton");
  open_button_->setDefaultAction(Action("FileOpen"));
  open_button_->setPopupMode(QToolButton::MenuButtonPopup);
  ToolbarStandard_->addWidget(open_button_);
  // Attached to the button only when the list has entries; ActionListControl decides.
  recent_menu_ = new QMenu(open_button_);
  ToolbarStandard_->addAction(Action("FileSave"));
  ToolbarStandard_->addSeparator();
  ToolbarStandard_->addActions({Action("EditCut1"), Action("EditCopy1"), Action("EditPaste1")});
  ToolbarStandard_->addSeparator();
  ToolbarStandard_->addActions({Action("WindowCascade1"), Action("WindowTileHorizontal1"),
                                Action("WindowTileVertical1")});
  addToolBar(Qt::TopToolBarArea, ToolbarStandard_);

  ToolbarWindows_ = new QToolBar("Windows", this);
  ToolbarWindows_->setObjectName("ToolbarWindows");
  ToolbarWindows_->setMovable(false);
  addToolBar(Qt::BottomToolBarArea, ToolbarWindows_);
  // Shown while a table window is active.
  ToolbarWindows_->hide();
}

void TMainForm::BuildActionPanel() {
  PanelActions_ = new QDockWidget("Action Panel", this);
  PanelActions_->setObjectName("PanelActions");
  auto* content = new QWidget(PanelActions_);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(3, 4, 3, 4);
  auto* heading = new QLabel("Batch Operations:", content);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setUnderline(true);
  heading->setFont(bold);
  heading->setWordWrap(true);  // rather than widen the panel where the font is wide
  layout->addWidget(heading);
  const ops::BatchTexts texts = ops::DefaultBatchTexts();
  const struct {
    const char* label;
    const char* name;
    const std::string& text;
  } edits[] = {
      {"Filter:", "Edit1", texts.filter},
      {"Target Field:", "Edit2", texts.field},
      {"New Value:", "Edit3", texts.new_value},
      {"Old Value:", "Edit4", texts.old_value},
  };
  for (const auto& edit : edits) {
    layout->addWidget(new QLabel(edit.label, content));
    auto* line = new QLineEdit(FromCodePage(edit.text), content);
    line->setObjectName(edit.name);
    line->setCursorPosition(0);
    layout->addWidget(line);
  }
  // The link and its image, either of which starts the run.
  auto* link_row = new QWidget(content);
  auto* link_layout = new QHBoxLayout(link_row);
  link_layout->setContentsMargins(0, 0, 0, 0);
  auto* start = new QLabel("<a href=\"#\">Start Batch</a>", link_row);
  start->setObjectName("StartBatch");
  start->setCursor(Qt::PointingHandCursor);
  start->setToolTip("Start Batch");
  // An error from the batch run ends in a message box.
  connect(start, &QLabel::linkActivated, this, [this] { RunHandler(this, [&] { StartBatchClick(); }); });
  auto* image = new LinkImage(start, link_row);
  image->setObjectName("StartBatchImage");
  image->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(16, 16));
  link_layout->addWidget(image);
  link_layout->addWidget(start, 1);
  layout->addWidget(link_row);
  layout->addStretch(1);
  PanelActions_->setWidget(content);
  addDockWidget(Qt::LeftDockWidgetArea, PanelActions_);
  // The panel starts 130 pixels wide.
  resizeDocks({PanelActions_}, {130}, Qt::Horizontal);

  // Found by the object name BuildMenus gave it.
  QMenu* view = menuBar()->findChild<QMenu*>("ViewMenu");
  QAction* panel = PanelActions_->toggleViewAction();
  panel->setText("Action Panel");
  view->addAction(panel);
}

void TMainForm::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  ProgressBar_ = new QProgressBar(bar);
  ProgressBar_->setObjectName("ProgressBar");
  ProgressBar_->setFixedWidth(150);
  ProgressBar_->setRange(0, 100);
  ProgressBar_->setValue(0);
  ProgressBar_->setTextVisible(false);
  bar->addWidget(ProgressBar_);
  hint_panel_ = new QLabel(bar);
  hint_panel_->setObjectName("HintPanel");
  hint_panel_->setFixedWidth(228);
  bar->addWidget(hint_panel_);

  QMenu* view = menuBar()->findChild<QMenu*>("ViewMenu");
  QAction* status = view->addAction("Status Bar");
  status->setCheckable(true);
  status->setChecked(true);
  // Unchecking hides the status bar and checking shows it again.
  connect(status, &QAction::toggled, bar, &QWidget::setVisible);
  QAction* standard = ToolbarStandard_->toggleViewAction();
  standard->setText("Standard");
  view->addAction(standard);
}

// ---- Start and end ----

void TMainForm::FormCreate() {
  // The recent files are read from the ini file before the menus are filled from them.
  MRUList_.Load(ini_path_);
  RebuildRecentFiles();
  ActionListControl();
}

void TMainForm::FormClose() {
  // Save reports failure by returning false.
  if (!MRUList_.Save(ini_path_)) {
    ui::Prompts().ShowError(this, QString("Unable to write to %1").arg(ini_path_));
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Every table window agrees first; one refusal keeps the program running.
  const std::vector<TMDIChild*> children = Children();
  // All windows are asked before any closes, so a refusal leaves every window open.
  for (TMDIChild* child : children) {
    bool can_close = true;
    child->FormCloseQuery(can_close);
    if (!can_close) {
      event->ignore();
      return;
    }
  }
  for (TMDIChild* child : children) child->SetCloseAsked(true);
  FormClose();
  // The recent files are saved before the windows close.
  mdi_area_->closeAllSubWindows();
  event->accept();
}

// ---- Status bar and hints ----

bool TMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Hovering over an action with a status tip sends this event; its text goes to the hint panel
    // instead of the status bar's message area.
    AppEventsHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

// A "short|long" hint shows its long part; one without "|" is shown whole.
void TMainForm::AppEventsHint(const QString& hint) { hint_panel_->setText(LongHint(hint)); }

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// The panel takes the bar's width less 164 pixels: a 600-pixel bar gives 436, and never less than
// 0.
void TMainForm::FormResize() { hint_panel_->setFixedWidth(std::max(0, statusBar()->width() - 164)); }

// ---- Enabling ----

void TMainForm::ActionListControl() {
  // A window can exist while none is current, so "active" and "any" differ.
  const bool active = ActiveChild() != nullptr;
  const bool any = !mdi_area_->subWindowList().isEmpty();
  for (const char* name : {"FileSave", "FileSaveAs", "FileExportToMDB", "UpdateOracleText"}) {
    Action(name)->setEnabled(active);
  }
  for (const char* name : {"FileClose", "WindowCascade1", "WindowTileHorizontal1",
                           "WindowTileVertical1", "WindowMinimizeAll1", "WindowArrangeAll1"}) {
    Action(name)->setEnabled(any);
  }
  QWidget* edit = FocusedEdit();
  const bool selection = edit != nullptr && EditHasSelection(edit);
  Action("EditCut1")->setEnabled(selection && !EditIsReadOnly(edit));
  Action("EditCopy1")->setEnabled(selection);
  Action("EditPaste1")->setEnabled(edit != nullptr && !EditIsReadOnly(edit) &&
                                   !QApplication::clipboard()->text().isEmpty());
  // The drop-down arrow only when there is something to drop down.
  open_button_->setMenu(MRUList_.IsEmpty() ? nullptr : recent_menu_);
  // DelayedPopup with no menu makes the button a plain Open button.
  open_button_->setPopupMode(MRUList_.IsEmpty() ? QToolButton::DelayedPopup
                                                : QToolButton::MenuButtonPopup);
  ToolbarWindows_->setVisible(active);
}

// ---- Table windows ----

TMDIChild* TMainForm::ActiveChild() const {
  QMdiSubWindow* sub = mdi_area_->currentSubWindow();
  // nullptr also for a sub-window whose widget is not a TMDIChild.
  return sub != nullptr ? qobject_cast<TMDIChild*>(sub->widget()) : nullptr;
}

std::vector<TMDIChild*> TMainForm::Children() const {
  std::vector<TMDIChild*> children;
  for (QMdiSubWindow* sub : mdi_area_->subWindowList()) {
    if (auto* child = qobject_cast<TMDIChild*>(sub->widget())) children.push_back(child);
  }
  return children;
}

TMDIChild* TMainForm::CreateTableWindow(const QString& name) {
  auto* child = new TMDIChild;
  child->setWindowTitle(QFileInfo(name).fileName());
  QMdiSubWindow* sub = mdi_area_->addSubWindow(child);
  // Deleted on close, and the destroyed signal then refreshes the buttons and actions.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  connect(sub, &QObject::destroyed, this, [this] {
    RebuildWindowButtons();
    ActionListControl();
  });
  connect(child, &QWidget::windowTitleChanged, this, [this] { RebuildWindowButtons(); });
  sub->showMaximized();
  mdi_area_->setActiveSubWindow(sub);
  RebuildWindowButtons();
  // A name that is not on disk, such as "NONAME1" or an empty one, gives an empty window without a
  // FilePath.
  if (!QFileInfo::exists(name)) {
    ActionListControl();
    return child;
  }
  child->FilePath = name;
  // When loading fails, the error is shown, the window stays open and the file is not added to the
  // recent list.
  const bool loaded = RunHandler(this, [&] { child->LoadTable(name); });
  ToolbarWindows_->show();
  if (loaded) {
    MRUList_.Add(name);
    RebuildRecentFiles();
  }
  ActionListControl();
  return child;
}

void TMainForm::RebuildWindowButtons() {
  ToolbarWindows_->clear();
  QMdiSubWindow* current = mdi_area_->currentSubWindow();
  for (QMdiSubWindow* sub : mdi_area_->subWindowList()) {
    QAction* button = ToolbarWindows_->addAction(sub->windowTitle());
    button->setCheckable(true);
    button->setChecked(sub == current);
    connect(button, &QAction::triggered, this, [this, sub] {
      if (sub->isMinimized()) sub->showNormal();
      mdi_area_->setActiveSubWindow(sub);
    });
  }
}

void TMainForm::RebuildRecentFiles() {
  // The old entries are removed from the menu and deleted before the new ones are added.
  for (QAction* action : recent_actions_) {
    file_menu_->removeAction(action);
    delete action;
  }
  recent_actions_.clear();
  recent_menu_->clear();
  const QStringList items = MRUList_.Items();
  for (int i = 0; i < items.size(); ++i) {
    const QString name = items[i];
    auto click = [this, name] {
      MRUList_.Add(name);  // the entry moves to the top before the click is handled
      RebuildRecentFiles();
      RunHandler(this, [&] { MRUListClick(name); });
      ActionListControl();
    };
    // The entry's text comes from its index and name.
    auto* entry = new QAction(MRUList::MenuText(i, name), this);
    entry->setObjectName(QString("MRUEntry%1").arg(i + 1));
    entry->setStatusTip(name);
    connect(entry, &QAction::triggered, this, click);
    file_menu_->insertAction(recent_separator_, entry);
    recent_actions_.push_back(entry);
    // The drop-down menu gets its own entry that runs the same click.
    recent_menu_->addAction(MRUList::MenuText(i, name), this, click);
  }
  ActionListControl();
}

// ---- Commands ----

void TMainForm::FileNewExecute() {
  // With two windows open the name is "NONAME3"; a file of that name in the working directory
  // would be loaded by CreateTableWindow.
  CreateTableWindow(QString("NONAME%1").arg(Children().size() + 1));
}

void TMainForm::FileOpenExecute() {
  const std::optional<QString> name =
      ui::Prompts().AskOpenFileName(this, "All files (*.*)|*.*", false);
  if (name) CreateTableWindow(*name);
}

void TMainForm::FileCloseExecute() {
  if (QMdiSubWindow* sub = mdi_area_->currentSubWindow()) sub->close();
}

void TMainForm::FileSaveExecute() {
  TMDIChild* child = ActiveChild();
  if (child == nullptr) return;
  Hourglass hourglass;
  // A window never saved has no FilePath, so Save works as Save As.
  if (child->FilePath.isEmpty()) {
    FileSaveAsExecute();
    return;
  }
  child->SaveTable(child->FilePath);
}

void TMainForm::FileSaveAsExecute() {
  TMDIChild* child = ActiveChild();
  if (child == nullptr) return;
  Hourglass hourglass;
  // An empty filter gives an empty Qt filter, so the dialog shows all files.
  const std::optional<QString> name = ui::Prompts().AskSaveFileName(this, QString());
  if (!name) return;
  child->FilePath = *name;
  // The title follows the new name before the table is written.
  child->setWindowTitle(QFileInfo(*name).fileName());
  child->SaveTable(*name);
}

void TMainForm::MRUListClick(const QString& file_name) {
  if (QFileInfo::exists(file_name)) {
    CreateTableWindow(file_name);
  } else {
    MRUList_.Remove(file_name);
    RebuildRecentFiles();
  }
}

void TMainForm::HelpAbout1Execute() {
  // Shown modally; nothing happens when no box was set.
  if (about_ != nullptr) about_->exec();
}

ops::Progress TMainForm::ProgressOnBar() const {
  // The bar moves in two-hundredths: a run holds the event loop, so each move is a repaint,
  // and a repaint per step would cost more than a million-record run itself.
  struct Counter {
    int value = 0;
    int next = 0;
    int stride = 1;
  };
  auto counter = std::make_shared<Counter>();
  ops::Progress progress;
  progress.start = [this, counter](int maximum) {
    *counter = Counter{0, 0, std::max(1, maximum / 200)};
    // A negative maximum becomes 0.
    ProgressBar_->setRange(0, std::max(maximum, 0));
    ProgressBar_->setValue(0);
  };
  progress.step = [this, counter] {
    if (++counter->value < counter->next) return;
    counter->next = counter->value + counter->stride;
    // Capped at the maximum when more steps come than were announced.
    ProgressBar_->setValue(std::min(counter->value, ProgressBar_->maximum()));
    // Painted at once, since the running command holds the event loop.
    ProgressBar_->repaint();
  };
  // Back to the minimum, so an idle bar shows empty.
  progress.finish = [this] { ProgressBar_->setValue(ProgressBar_->minimum()); };
  return progress;
}

void TMainForm::StartBatchClick() {
  TMDIChild* child = ActiveChild();
  if (child == nullptr) return;
  ops::BatchTexts texts;
  const std::pair<const char*, std::string*> edits[] = {
      {"Edit1", &texts.filter}, {"Edit2", &texts.field}, {"Edit3", &texts.new_value},
      {"Edit4", &texts.old_value}};
  for (const auto& [name, text] : edits) {
    QString error;
    // The edits are found by the object names BuildActionPanel gave them; text that fails to
    // convert throws, and nothing runs.
    if (!CodePageText(findChild<QLineEdit*>(name)->text(), text, &error)) {
      throw client::EDatabaseError(error.toStdString());
    }
  }
  MarkModifiedWhenPosted mark(child);
  // The command's count is what is shown; mark.posted only decides whether the window is marked
  // modified.
  const int count = ops::RunBatchUpdate(child->clTable(), texts, ProgressOnBar(), &mark.posted);
  ui::Prompts().Beep();
  ui::Prompts().ShowMessage(this, QString("%1 Record modified.").arg(count));
}

void TMainForm::UpdateOracleTextExecute() {
  TMDIChild* child = ActiveChild();
  if (child == nullptr) return;
  Hourglass hourglass;
  MarkModifiedWhenPosted mark(child);
  const std::optional<int> count = ops::UpdateCardTextFromFile(
      child->clTable(), FileNameBytes(card_file_), ProgressOnBar(), &mark.posted);
  if (!count) return;  // no card file beside the program: nothing to do
  ui::Prompts().Beep();
  ui::Prompts().ShowMessage(this, QString("%1 Record updated.").arg(*count));
}

void TMainForm::FileExportToMDBExecute() {
  const std::optional<QString> name = ui::Prompts().AskSaveFileName(this, QString());
  if (!name) return;
  TMDIChild* child = ActiveChild();
  if (child == nullptr) return;
  // The window is drawn before the export holds the event loop.
  child->repaint();
  Hourglass hourglass;
  const std::string message = ops::ExportToMdb(&child->clTable(), FileNameBytes(*name),
                                               ProgressOnBar(), child->windowTitle().toStdString());
  ui::Prompts().Beep();
  ui::Prompts().ShowMessage(this, QString::fromStdString(message));
}

void TMainForm::FileImportFromMDBExecute() {
  const std::optional<QString> name =
      ui::Prompts().AskOpenFileName(this, "All files (*.*)|*.*", false);
  if (!name) return;
  Hourglass hourglass;
  // An empty name is not on disk, so this gives an empty window with no FilePath, and Save then
  // asks for a name.
  TMDIChild* child = CreateTableWindow(QString());
  child->setWindowTitle(QFileInfo(*name).fileName());
  const std::string message =
      ops::ImportFromMdb(&child->clTable(), FileNameBytes(*name), ProgressOnBar());
  // The imported table exists only in memory, so the window is marked modified.
  child->Modified = true;
  ui::Prompts().Beep();
  ui::Prompts().ShowMessage(this, QString::fromStdString(message));
}

void TMainForm::WindowTileHorizontalExecute() {
  // One above the other, each the full width.
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList();
  if (windows.isEmpty()) return;
  const QRect area = mdi_area_->viewport()->rect();
  // A 600-pixel area and 4 windows give 150 pixels each; pixels left over from the division stay
  // empty.
  const int height = area.height() / static_cast<int>(windows.size());
  int y = 0;
  for (QMdiSubWindow* sub : windows) {
    // Maximised or minimised windows return to normal first, so the new geometry applies to them.
    sub->showNormal();
    sub->setGeometry(0, y, area.width(), height);
    y += height;
  }
}

void TMainForm::WindowTileVerticalExecute() {
  // Side by side, each the full height.
  const QList<QMdiSubWindow*> windows = mdi_area_->subWindowList();
  if (windows.isEmpty()) return;
  const QRect area = mdi_area_->viewport()->rect();
  // An 800-pixel area and 3 windows give 266 pixels each.
  const int width = area.width() / static_cast<int>(windows.size());
  int x = 0;
  for (QMdiSubWindow* sub : windows) {
    sub->showNormal();
    sub->setGeometry(x, 0, width, area.height());
    x += width;
  }
}

void TMainForm::WindowArrangeAllExecute() {
  // Minimised windows in a row along the bottom edge.
  const QRect area = mdi_area_->viewport()->rect();
  int x = 0;
  for (QMdiSubWindow* sub : mdi_area_->subWindowList()) {
    // Only minimised windows are moved; the others keep their place.
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    sub->move(x, area.height() - size.height());
    // Each window starts where the previous one ended: 160-pixel-wide windows land at 0, 160 and
    // 320.
    x += size.width();
  }
}

}  // namespace zelvo::viewer
