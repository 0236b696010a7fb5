// TMainForm: the viewer's multiple-document frame. It owns the commands, the menus and
// toolbars, the status bar with the progress bar, the action panel and the recent-files list,
// and opens every table window through CreateTableWindow.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <vector>

#include "mru_list.h"
#include "operations/progress.h"

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace zelvo::viewer {

class TAboutBox;
class TMDIChild;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // `ini_path`: the recent-files list's INI file (beside the program for the real program).
  explicit TMainForm(const QString& ini_path, QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetAboutBox(TAboutBox* about) { about_ = about; }

  // Opens a table window for `name` (a file to load, or only a caption when no such file
  // exists). The window is returned also when loading failed (it then has no table).
  TMDIChild* CreateTableWindow(const QString& name);
  TMDIChild* ActiveChild() const;
  std::vector<TMDIChild*> Children() const;
  MRUList& RecentFiles() { return MRUList_; }
  QProgressBar* ProgressBar() const { return ProgressBar_; }
  QLabel* HintPanel() const { return hint_panel_; }
  QToolButton* OpenButton() const { return open_button_; }
  QMdiArea* ClientArea() const { return mdi_area_; }

  // Handlers.
  void FormCreate();
  void FormClose();
  void FormResize();
  void ActionListControl();
  void AppEventsHint(const QString& hint);
  void FileNewExecute();
  void FileOpenExecute();
  void FileCloseExecute();
  void FileSaveExecute();
  void FileSaveAsExecute();
  void MRUListClick(const QString& file_name);
  void HelpAbout1Execute();
  void WindowTileHorizontalExecute();
  void WindowTileVerticalExecute();
  void WindowArrangeAllExecute();
  void StartBatchClick();
  void UpdateOracleTextExecute();
  void FileExportToMDBExecute();
  void FileImportFromMDBExecute();

  // The card reference text file: "Oracle-All.txt" in the program's directory.
  const QString& CardFile() const { return card_file_; }
  void SetCardFile(const QString& path) { card_file_ = path; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QAction* Action(const char* name) const;
  void BuildActions();
  void BuildMenus();
  void BuildToolbars();
  void BuildActionPanel();
  void BuildStatusBar();
  void RebuildRecentFiles();
  void RebuildWindowButtons();
  void FillWindowMenu();
  // Drives ProgressBar from a long operation.
  ops::Progress ProgressOnBar() const;
  void RunAction(QAction* action, void (TMainForm::*handler)());
  void EditCommand(const char* slot);
  // Cut and Copy follow the selection of `edit` (the focused edit, or nullptr) from now on.
  void WatchSelection(QWidget* edit);

  QString ini_path_;
  QString card_file_;
  MRUList MRUList_;
  TAboutBox* about_ = nullptr;
  QMdiArea* mdi_area_ = nullptr;
  std::vector<QAction*> actions_;
  QMenu* file_menu_ = nullptr;
  QAction* recent_separator_ = nullptr;
  std::vector<QAction*> recent_actions_;
  QMenu* recent_menu_ = nullptr;
  QMenu* window_menu_ = nullptr;
  QToolBar* ToolbarStandard_ = nullptr;
  QToolButton* open_button_ = nullptr;
  QToolBar* ToolbarWindows_ = nullptr;
  QDockWidget* PanelActions_ = nullptr;
  QProgressBar* ProgressBar_ = nullptr;
  QLabel* hint_panel_ = nullptr;
  QMetaObject::Connection selection_watch_;
};

}  // namespace zelvo::viewer
