// TMDIChild: the table window. One database file in an editable grid, with the filter and
// search bars above it, the navigation bar with the record counter and the go-to box below,
// and the memo panel at the bottom. It owns its table component clTable.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <memory>

#include "client/client_dataset.h"
#include "operations/view_commands.h"

class QAction;
class QComboBox;
class QDockWidget;
class QLineEdit;
class QToolBar;

namespace zelvo::viewer {

class AcceptEdit;
class DBGrid;
class DBMemo;
class IntegerEdit;

class TMDIChild : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMDIChild(QWidget* parent = nullptr);
  ~TMDIChild() override;

  client::TClientDataSet& clTable() { return *clTable_; }

  // The window's state beside its components.
  QString SortField;
  bool SortAscending = true;
  QString FilePath;
  bool Modified = false;

  // Loads `path` into clTable and fills the window from it (field chooser, counter, go-to
  // box), with display updates off meanwhile.
  void LoadTable(const QString& path);
  // Empties the index definitions and writes the table as a binary packet (XML when the name
  // ends in ".xml"); clears Modified. A window without a table writes nothing.
  void SaveTable(const QString& path);
  // Posts an edit or insert that the grid or the memo holds unposted (its before-post
  // notification marks the window modified); an untouched one is cancelled. False, with the
  // error shown, when the post fails: the edit stays for the user to mend.
  bool PostPendingEdit();

  // Handlers.
  void ActionListControl();
  void dsTableDataChange(const client::TField* field);
  void dsTableUpdateData();
  void EditIntegerKeyUp(int key);
  void DBGridColEnter();
  void DBGridTitleClick(int column);
  void EditFilterAcceptText(const QString& text);
  void EditSearchAcceptText(const QString& text);
  void ToolbarFilterResize();
  void ToolbarSearchResize();
  void FormCloseQuery(bool& can_close);
  void MoveFirstExecute();
  void MovePriorExecute();
  void MoveNextExecute();
  void MoveLastExecute();
  void RecordInsertExecute();

  // Set once the main window has asked this window already (program exit).
  void SetCloseAsked(bool asked) { close_asked_ = asked; }

  DBGrid* Grid() const { return DBGrid_; }
  DBMemo* Memo() const { return DBMemo_; }
  QComboBox* FieldChooser() const { return ComboBoxFields_; }
  IntegerEdit* GoToBox() const { return EditInteger_; }
  QLabel* CountLabel() const { return LabelCount_; }
  QDockWidget* MemoPanel() const { return PanelMemoField_; }
  AcceptEdit* FilterEdit() const { return EditFilter_; }
  AcceptEdit* SearchEdit() const { return EditSearch_; }
  QToolBar* FilterBar() const { return ToolbarFilter_; }
  QToolBar* SearchBar() const { return ToolbarSearch_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolbars();
  void BuildStatusBar(QWidget* below_grid);
  void OnDataEvent(client::DataEvent event, const client::TField* field);
  void Navigate(void (client::TClientDataSet::*move)());

  std::unique_ptr<client::TClientDataSet> clTable_;
  client::TDataSource dsTable_;
  QToolBar* ToolbarFilter_ = nullptr;
  AcceptEdit* EditFilter_ = nullptr;
  QToolBar* ToolbarSearch_ = nullptr;
  AcceptEdit* EditSearch_ = nullptr;
  QComboBox* ComboBoxFields_ = nullptr;
  DBGrid* DBGrid_ = nullptr;
  QToolBar* ToolbarStatus_ = nullptr;
  IntegerEdit* EditInteger_ = nullptr;
  QLabel* LabelCount_ = nullptr;
  QDockWidget* PanelMemoField_ = nullptr;
  DBMemo* DBMemo_ = nullptr;
  QAction* MoveFirst_ = nullptr;
  QAction* MovePrior_ = nullptr;
  QAction* MoveNext_ = nullptr;
  QAction* MoveLast_ = nullptr;
  QAction* RecordInsert_ = nullptr;
  bool close_asked_ = false;
};

}  // namespace zelvo::viewer
