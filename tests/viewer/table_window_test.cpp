// The table window: navigation enabling, the go-to box, the Modified flag, the memo panel,
// the close query and the grid's reading and editing of records.
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QtTest>

#include "accept_edit.h"
#include "db_grid.h"
#include "db_memo.h"
#include "integer_edit.h"
#include "table_model.h"
#include "text_codec.h"
#include "viewer_fixture.h"

using namespace zelvo::viewer;
using namespace zelvo::viewer::testing;
using zelvo::ui::Answer;

class TableWindowTest : public QObject {
  Q_OBJECT

 private:
  // As the buttons stand: the window keeps them up to date itself.
  static bool Enabled(TMDIChild* child, const char* name) {
    return child->findChild<QAction*>(name)->isEnabled();
  }
  static int RecNo(TMDIChild* child) { return child->clTable().RecNo(); }
  // Edits the current record's Mana through the grid's model and posts it.
  static void EditMana(TMDIChild* child, int mana) {
    TableModel* model = child->Grid()->Model();
    const int row = child->clTable().RecNo() - 1;
    QVERIFY(model->setData(model->index(row, 1), QString::number(mana), Qt::EditRole));
    child->clTable().Post();
  }

 private slots:
  void NavigationEnablingFollowsTheEnds() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(3));
    QVERIFY(!Enabled(child, "MoveFirst") && !Enabled(child, "MovePrior"));
    QVERIFY(Enabled(child, "MoveNext") && Enabled(child, "MoveLast"));
    child->MoveLastExecute();
    QVERIFY(Enabled(child, "MoveFirst") && !Enabled(child, "MoveNext"));
    QCOMPARE(child->GoToBox()->Value(), 3);
    child->MoveFirstExecute();
    QVERIFY(!Enabled(child, "MovePrior") && Enabled(child, "MoveNext") &&
            Enabled(child, "MoveLast"));
    // Moves from elsewhere (the go-to box, a search, the grid) count as much.
    child->clTable().Next();
    QVERIFY(Enabled(child, "MovePrior") && Enabled(child, "MoveLast"));
    child->clTable().Last();
    QVERIFY(!Enabled(child, "MoveLast"));
    child->GoToBox()->setText("1");
    child->EditIntegerKeyUp(Qt::Key_Return);
    QVERIFY(!Enabled(child, "MovePrior") && Enabled(child, "MoveLast"));

    TMDIChild* empty = f.form->CreateTableWindow(f.dir.filePath("none.zrBase"));
    for (const char* name : {"MoveFirst", "MovePrior", "MoveNext", "MoveLast"}) {
      QVERIFY2(!Enabled(empty, name), name);
    }
    QVERIFY(Enabled(empty, "RecordInsert"));
    empty->RecordInsertExecute();
    QCOMPARE(f.prompts.errors,
             QStringList({"clTable: Cannot perform this operation on a closed dataset"}));
  }

  void GoToBox() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(10));
    IntegerEdit* box = child->GoToBox();
    QCOMPARE(child->CountLabel()->text(), QString("of 10"));
    QCOMPARE(box->Maximum(), 10);
    box->clear();
    QTest::keyClicks(box, "1x1");  // digits only, and never above the maximum
    QCOMPARE(box->text(), QString("1"));
    box->clear();
    QTest::keyClick(box, Qt::Key_5);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->text(), QString("5"));  // Enter leaves no character behind
    QCOMPARE(RecNo(child), 5);
    box->clear();
    QTest::keyClick(box, Qt::Key_Enter);
    QCOMPARE(RecNo(child), 1);
    box->SetValue(42);
    QCOMPARE(box->Value(), 10);

    // Inserted records change neither the counter nor the box's range; a number past the
    // records of a filtered view stops on the last one.
    child->clTable().Insert();
    child->clTable().FieldByName("Name").SetAsString("New");
    child->clTable().Post();
    QCOMPARE(child->CountLabel()->text(), QString("of 10"));
    QCOMPARE(box->Maximum(), 10);
    child->clTable().SetFilter("Mana < 4");
    child->clTable().SetFiltered(true);
    box->setText("9");
    child->EditIntegerKeyUp(Qt::Key_Return);
    QCOMPARE(RecNo(child), 3);
    QVERIFY(!child->clTable().ControlsDisabled());
  }

  void ModifiedByEditsNotByDeletes() {
    ViewerFixture f;
    const QString path = f.Cards(4);
    TMDIChild* child = f.form->CreateTableWindow(path);
    child->clTable().Delete();
    QVERIFY(!child->Modified);
    EditMana(child, 77);
    QVERIFY(child->Modified);
    child->SaveTable(path);
    QVERIFY(!child->Modified);

    // Posts made with display updates off are the bulk commands' business.
    child->clTable().DisableControls();
    EditMana(child, 78);
    child->clTable().EnableControls();
    QVERIFY(!child->Modified);
  }

  void CloseQueryAnswers() {
    ViewerFixture f;
    const QString path = f.Cards(3);
    const QByteArray original = ReadAll(path);
    TMDIChild* child = f.form->CreateTableWindow(path);
    EditMana(child, 9);
    bool can_close = true;

    f.prompts.answers = {Answer::kCancel};
    child->FormCloseQuery(can_close);
    QVERIFY(!can_close);
    QCOMPARE(f.prompts.beeps, 1);
    QCOMPARE(f.prompts.questions.last(),
             QString("\"cards.zrBase\" has been modified.\rDo you want to save it?"));

    f.prompts.answers = {Answer::kNo};
    child->FormCloseQuery(can_close);
    QVERIFY(can_close);
    QCOMPARE(ReadAll(path), original);

    f.prompts.answers = {Answer::kYes};
    child->FormCloseQuery(can_close);
    QVERIFY(can_close);
    QVERIFY(!child->Modified);
    QVERIFY(ReadAll(path) != original);

    // A window without a file asks for a name; cancelling keeps it open.
    child->FilePath.clear();
    child->Modified = true;
    f.prompts.answers = {Answer::kYes, Answer::kYes};
    f.prompts.file_names = {std::nullopt, f.dir.filePath("chosen.zrBase")};
    child->FormCloseQuery(can_close);
    QVERIFY(!can_close);
    QVERIFY(child->Modified);
    child->FormCloseQuery(can_close);
    QVERIFY(can_close);
    QVERIFY(QFile::exists(f.dir.filePath("chosen.zrBase")));
  }

  void CloseQueryPostsAPendingEdit() {
    ViewerFixture f;
    const QString path = f.Cards(3);
    TMDIChild* child = f.form->CreateTableWindow(path);
    zelvo::client::TClientDataSet& table = child->clTable();
    DBGrid* grid = child->Grid();
    bool can_close = true;

    // Text still in a cell editor: it goes into the record, which is posted, then asked about.
    grid->setCurrentIndex(grid->Model()->index(0, 1));
    grid->edit(grid->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(editor != nullptr);
    editor->setText("9");
    f.prompts.answers = {Answer::kCancel};
    child->FormCloseQuery(can_close);
    QVERIFY(!can_close);
    QCOMPARE(f.prompts.questions.size(), 1);
    QVERIFY(child->Modified);
    QCOMPARE(table.State(), zelvo::client::DataSetState::kBrowse);
    QCOMPARE(table.FieldByName("Mana").AsInteger(), 9);

    // Memo text typed but not yet written: Yes saves it.
    child->Memo()->SetField(&table.FieldByName("Text"));
    child->Memo()->setPlainText("New rules");
    f.prompts.answers = {Answer::kYes};
    child->FormCloseQuery(can_close);
    QVERIFY(can_close);
    zelvo::client::TClientDataSet saved("saved");
    saved.LoadFromFile(FileNameBytes(path));
    QVERIFY(saved.Locate("Name", {std::string("Card1")}, 0));
    QCOMPARE(saved.FieldByName("Text").AsString(), std::string("New rules"));

    // A post that fails keeps the window open with its edit, and asks nothing.
    child->Memo()->setPlainText(QString::fromUtf8("Жар"));
    child->FormCloseQuery(can_close);
    QVERIFY(!can_close);
    QCOMPARE(f.prompts.errors.size(), 1);
    QCOMPARE(f.prompts.questions.size(), 2);
    QCOMPARE(table.State(), zelvo::client::DataSetState::kEdit);

    // An insert nobody typed into is dropped without a question.
    table.Cancel();
    child->Modified = false;
    table.Insert();
    child->FormCloseQuery(can_close);
    QVERIFY(can_close);
    QCOMPARE(f.prompts.questions.size(), 2);
    QCOMPARE(table.RecordCount(), 3);
  }

  void FailedSaveOnCloseKeepsTheWindow() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(2));
    EditMana(child, 5);
    child->FilePath = f.dir.filePath("no/such/folder/x.zrBase");
    f.prompts.answers = {Answer::kYes};
    bool can_close = true;
    child->FormCloseQuery(can_close);
    QVERIFY(!can_close);
    QVERIFY(child->Modified);
    QCOMPARE(f.prompts.errors.size(), 1);
  }

  void BarEditsTakeTheBarsWidth() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(2));
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    for (int width : {640, 900, 100}) {  // 100: as narrow as the window goes
      f.form->resize(width, 480);
      QTRY_COMPARE(child->FilterBar()->width(), child->width());
      const int bar = child->FilterBar()->width();
      QTRY_COMPARE(child->FilterEdit()->width(), std::max(24, bar - 51));
      QCOMPARE(child->SearchEdit()->width(), std::max(24, child->SearchBar()->width() - 188));
      // Nothing is pushed out of the bar or into its overflow menu.
      QVERIFY(child->FilterEdit()->isVisible() && child->FieldChooser()->isVisible());
      QVERIFY(child->FieldChooser()->mapTo(child->SearchBar(), QPoint(80, 0)).x() <= bar);
    }
  }

  void MemoPanelForMemoColumnsOnly() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(3));
    f.form->show();
    DBGrid* grid = child->Grid();
    grid->setCurrentIndex(grid->Model()->index(0, 2));
    QVERIFY(!child->MemoPanel()->isHidden());
    // As high as the panel is meant to be, though shown only now.
    const int frame = child->MemoPanel()->style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth);
    QTRY_VERIFY(qAbs(child->MemoPanel()->height() - 80) <= frame);
    QCOMPARE(child->Memo()->toPlainText(), QString("Rules of card 1"));
    grid->setCurrentIndex(grid->Model()->index(0, 0));
    QVERIFY(child->MemoPanel()->isHidden());
  }

  void MovesRepaintOnlyTheIndicatorRows() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(5));
    TableModel* model = child->Grid()->Model();
    QSignalSpy indicator(model, &TableModel::IndicatorChanged);
    QSignalSpy titles(model, &QAbstractItemModel::headerDataChanged);  // would lay out the views
    QSignalSpy cells(model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    child->clTable().Next();
    QCOMPARE(indicator.takeFirst(), QVariantList({0, 1}));
    QCOMPARE(cells.size(), 0);

    // A new order of as many rows: every cell may differ, the titles only where the
    // indicator was and is.
    child->clTable().SortByFields({{"Mana", true}});
    QCOMPARE(indicator.takeFirst(), QVariantList({1, 3}));
    QCOMPARE(cells.size(), 1);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(titles.size(), 0);
    QCOMPARE(model->headerData(3, Qt::Vertical, Qt::DisplayRole),
             QVariant(QString::fromUtf8("\u25B6")));
    QCOMPARE(model->headerData(1, Qt::Vertical, Qt::DisplayRole), QVariant(QString()));
  }

  void GridReadsRowsAndShowsNullApartFromEmpty() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(3));
    zelvo::client::TClientDataSet& table = child->clTable();
    table.Last();
    table.Edit();
    table.FieldByName("Name").SetAsString("");
    table.FieldByName("Mana").Clear();
    table.FieldByName("Text").SetAsString("First line\r\nSecond line");
    table.Post();
    TableModel* model = child->Grid()->Model();
    QCOMPARE(model->data(model->index(2, 2), Qt::DisplayRole).toString(), QString("First line"));
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->index(1, 0), Qt::DisplayRole).toString(), QString("Card2"));
    QCOMPARE(model->data(model->index(2, 0), Qt::DisplayRole).toString(), QString(""));
    QCOMPARE(model->data(model->index(2, 1), Qt::DisplayRole).toString(), QString("NULL"));
    QCOMPARE(model->data(model->index(2, 1), Qt::EditRole).toString(), QString(""));
    QCOMPARE(RecNo(child), 3);  // reading rows never moves the table

    // An insert shows as an extra row where it began, read from the edit buffer.
    table.First();
    table.Insert();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->CurrentRow(), 0);
    table.FieldByName("Name").SetAsString("Fresh");
    QCOMPARE(model->data(model->index(0, 0), Qt::DisplayRole).toString(), QString("Fresh"));
    QCOMPARE(model->data(model->index(1, 0), Qt::DisplayRole).toString(), QString("Card1"));
    table.Cancel();
    QCOMPARE(model->rowCount(), 3);
  }

  void GridLeavesAnInsertForTheRowClicked() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(3));
    zelvo::client::TClientDataSet& table = child->clTable();
    DBGrid* grid = child->Grid();
    TableModel* model = grid->Model();
    const auto name = [&] { return table.FieldByName("Name").AsString(); };

    // An insert nobody typed into leaves nothing behind.
    table.Insert();
    QCOMPARE(model->CurrentRow(), 0);
    grid->setCurrentIndex(model->index(2, 0));  // Card2, below the insert row
    QTRY_COMPARE(table.State(), zelvo::client::DataSetState::kBrowse);
    QCOMPARE(table.RecordCount(), 3);
    QCOMPARE(table.ChangeLogEntries(), 0);
    QVERIFY(!child->Modified);
    QCOMPARE(name(), std::string("Card2"));

    // A typed insert is posted at the end, and the click still lands on the row it aimed at.
    table.First();
    table.Insert();
    QVERIFY(model->setData(model->index(0, 0), QString("Zed"), Qt::EditRole));
    grid->setCurrentIndex(model->index(2, 0));
    QTRY_COMPARE(table.State(), zelvo::client::DataSetState::kBrowse);
    QCOMPARE(table.RecordCount(), 4);
    QVERIFY(child->Modified);
    QCOMPARE(name(), std::string("Card2"));
    QVERIFY(f.prompts.errors.isEmpty());
  }

  void UnchangedCellTextIsNoEdit() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(2));
    zelvo::client::TClientDataSet& table = child->clTable();
    table.Last();
    table.Edit();
    table.FieldByName("Mana").Clear();
    table.Post();
    child->Modified = false;
    const int entries = table.ChangeLogEntries();
    TableModel* model = child->Grid()->Model();
    // What an editor closed without typing hands back: the cell's own edit text.
    for (int column : {0, 1}) {
      const QModelIndex cell = model->index(1, column);
      QVERIFY(model->setData(cell, model->data(cell, Qt::EditRole), Qt::EditRole));
    }
    QCOMPARE(table.State(), zelvo::client::DataSetState::kBrowse);
    QVERIFY(table.FieldByName("Mana").IsNull());
    table.Next();
    QVERIFY(!child->Modified);
    QCOMPARE(table.ChangeLogEntries(), entries);

    QVERIFY(model->setData(model->index(1, 1), QString("0"), Qt::EditRole));
    QCOMPARE(table.State(), zelvo::client::DataSetState::kEdit);
    QCOMPARE(table.FieldByName("Mana").AsInteger(), 0);
  }

  void EditingAWindows1252Text() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(1));
    TableModel* model = child->Grid()->Model();
    QVERIFY(model->setData(model->index(0, 0), QString::fromUtf8("Æther Séance"), Qt::EditRole));
    QCOMPARE(child->clTable().FieldByName("Name").AsString(), std::string("\xC6ther S\xE9" "ance"));
    QVERIFY(!model->setData(model->index(0, 0), QString::fromUtf8("Жар"), Qt::EditRole));
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY(f.prompts.errors[0].contains("U+0416"));
  }
};

QTEST_MAIN(TableWindowTest)
#include "table_window_test.moc"
