// The table window's title clicks, filter and search bars, and the action panel's batch
// update, as the user drives them.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QtTest>

#include "accept_edit.h"
#include "db_grid.h"
#include "viewer_fixture.h"

using namespace zelvo::viewer;
using namespace zelvo::viewer::testing;

class WindowCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void TitleClicksSortAndShowTheDirection() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(12));
    child->clTable().Next();  // Card2
    QHeaderView* titles = child->Grid()->horizontalHeader();
    child->DBGridTitleClick(0);
    QCOMPARE(child->SortField, QString("Name"));
    QVERIFY(child->SortAscending);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(child->clTable().FieldByName("Name").AsString(), std::string("Card2"));
    QCOMPARE(child->clTable().RecNo(), 5);  // Card1, Card10, Card11, Card12, Card2
    child->DBGridTitleClick(0);
    QVERIFY(!child->SortAscending);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    child->DBGridTitleClick(1);
    QCOMPARE(child->SortField, QString("Mana"));
    QVERIFY(child->SortAscending);
    QCOMPARE(titles->sortIndicatorSection(), 1);
    QCOMPARE(child->Grid()->Model()->data(child->Grid()->Model()->index(0, 1), Qt::DisplayRole),
             QVariant("1"));
  }

  void FilterBarAcceptsWithEnterAndRestoresWithEscape() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(10));
    AcceptEdit* edit = child->FilterEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "Mana>7");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(child->clTable().RecordCount(), 3);
    QCOMPARE(child->Grid()->Model()->rowCount(), 3);
    QTest::keyClicks(edit, " and Mana<9");
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->text(), QString("Mana>7"));

    edit->setText("Mana >");
    edit->Accept();
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY(!child->clTable().Filtered());
    QCOMPARE(child->clTable().RecordCount(), 10);
    QCOMPARE(edit->text(), QString("Mana >"));

    edit->clear();
    edit->Accept();
    QVERIFY(!child->clTable().Filtered());
  }

  void SearchBarFindsOrBeepsAndStays() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(12));
    child->clTable().Last();
    child->SearchEdit()->setText("card1");
    child->SearchEdit()->Accept();
    QCOMPARE(child->clTable().RecNo(), 1);
    child->clTable().Last();
    child->SearchEdit()->setText("nothing");
    child->SearchEdit()->Accept();
    QCOMPARE(child->clTable().RecNo(), 12);
    QCOMPARE(f.prompts.beeps, 1);
    QCOMPARE(f.prompts.messages,
             QStringList({"No occurrence of:\r\rnothing\r\rwere found in the document."}));
    child->FieldChooser()->setCurrentText("Text");
    child->SearchEdit()->Accept();
    QCOMPARE(f.prompts.errors, QStringList({"clTable: Field 'Text' is of an unsupported type"}));
  }

  void StartBatchReportsAndMarksTheWindow() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(5));
    f.form->findChild<QLineEdit*>("Edit1")->setText("Mana>3");
    f.form->findChild<QLineEdit*>("Edit2")->setText("Name");
    f.form->findChild<QLineEdit*>("Edit3")->setText("Big");
    f.form->StartBatchClick();
    QCOMPARE(f.prompts.messages, QStringList({"2 Record modified."}));
    QCOMPARE(f.prompts.beeps, 1);
    QVERIFY(child->Modified);
    QCOMPARE(f.form->ProgressBar()->value(), f.form->ProgressBar()->minimum());

    child->Modified = false;
    f.form->StartBatchClick();
    QCOMPARE(f.prompts.messages.last(), QString("0 Record modified."));
    QVERIFY(!child->Modified);
  }
};

QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
