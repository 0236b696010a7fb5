// The table window's title clicks, filter and search bars, and the action panel's batch
// update, as the user drives them.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QtTest>

#include "accept_edit.h"
#include "db_grid.h"
#include "viewer_fixture.h"

using namespace zelvo::viewer;
using namespace zelvo::viewer::testing;

// Each private slot runs as its own test case with a fresh ViewerFixture, so the temporary folder,
// the recorded prompts and the main window never carry over from one case to the next.
class WindowCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // A click on a title sorts by that column, a second click on the same title flips the direction,
  // and a click on another title starts that column ascending.
  void TitleClicksSortAndShowTheDirection() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(12));
    // Moving off the first record lets the later checks show that the sort keeps the same record
    // current even though its position changes.
    child->clTable().Next();  // Card2
    QHeaderView* titles = child->Grid()->horizontalHeader();
    child->DBGridTitleClick(0);
    QCOMPARE(child->SortField, QString("Name"));
    QVERIFY(child->SortAscending);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    // The current record follows the sort: it stays Card2 rather than whatever record now lies at
    // its old position.
    QCOMPARE(child->clTable().FieldByName("Name").AsString(), std::string("Card2"));
    QCOMPARE(child->clTable().RecNo(), 5);  // Card1, Card10, Card11, Card12, Card2
    child->DBGridTitleClick(0);
    QVERIFY(!child->SortAscending);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    child->DBGridTitleClick(1);
    QCOMPARE(child->SortField, QString("Mana"));
    QVERIFY(child->SortAscending);
    QCOMPARE(titles->sortIndicatorSection(), 1);
    // With Mana ascending, the top row holds Mana 1, read as display text through the grid's
    // model.
    QCOMPARE(child->Grid()->Model()->data(child->Grid()->Model()->index(0, 1), Qt::DisplayRole),
             QVariant("1"));

    // A memo cannot be a key: the error is shown and the Mana order stays, as its title says.
    child->DBGridTitleClick(2);
    QCOMPARE(f.prompts.errors.size(), 1);
    QCOMPARE(child->SortField, QString("Mana"));
    QVERIFY(child->SortAscending);
    // The Mana order is checked through the table's index name as well as the window's fields and
    // the header, so all three must agree after the refused click.
    QCOMPARE(child->clTable().IndexName(), std::string("ManaAscIndex"));
    QVERIFY(titles->isSortIndicatorShown());
    QCOMPARE(titles->sortIndicatorSection(), 1);
    QCOMPARE(titles->sortIndicatorOrder(), Qt::AscendingOrder);
    // The refused sort must leave display updates switched on again, as they were before the
    // click.
    QVERIFY(!child->clTable().ControlsDisabled());
  }

  // Enter applies the filter, and Escape drops whatever was typed since then and puts back the
  // text last accepted.
  void FilterBarAcceptsWithEnterAndRestoresWithEscape() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(10));
    AcceptEdit* edit = child->FilterEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "Mana>7");
    QTest::keyClick(edit, Qt::Key_Return);
    // Of ten cards with Mana 1 to 10, Mana>7 leaves 8, 9 and 10, so three records, and the grid's
    // model shows the same three rows.
    QCOMPARE(child->clTable().RecordCount(), 3);
    QCOMPARE(child->Grid()->Model()->rowCount(), 3);
    QTest::keyClicks(edit, " and Mana<9");
    // Escape neither applies " and Mana<9" nor keeps it in the edit.
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(edit->text(), QString("Mana>7"));

    // An incomplete expression is reported once, the filter is switched off so all ten records
    // show, and the edit keeps the text so it can be corrected.
    edit->setText("Mana >");
    edit->Accept();
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY(!child->clTable().Filtered());
    QCOMPARE(child->clTable().RecordCount(), 10);
    QCOMPARE(edit->text(), QString("Mana >"));

    // Empty text is accepted as no filter at all.
    edit->clear();
    edit->Accept();
    QVERIFY(!child->clTable().Filtered());
  }

  // Each row is one way the editing can end, either a key or, with key 0, a focus loss for the
  // given reason, with the text and record count expected afterwards.
  void FilterBarEndings_data() {
    QTest::addColumn<int>("key");       // 0: the focus leaves instead
    QTest::addColumn<int>("reason");    // why the focus leaves
    QTest::addColumn<QString>("text");  // the edit's text afterwards
    QTest::addColumn<int>("records");   // the records the table shows afterwards
    QTest::newRow("Enter accepts") << int(Qt::Key_Return) << 0 << "Mana>7" << 3;
    QTest::newRow("Tab accepts") << int(Qt::Key_Tab) << 0 << "Mana>7" << 3;
    // Mana>2 leaves eight of the ten cards and Mana>7 three, so a count of 8 means the typed text
    // was not applied.
    QTest::newRow("Escape restores") << int(Qt::Key_Escape) << 0 << "Mana>2" << 8;
    QTest::newRow("a click elsewhere restores") << 0 << int(Qt::MouseFocusReason) << "Mana>2" << 8;
    QTest::newRow("a menu keeps the typing") << 0 << int(Qt::PopupFocusReason) << "Mana>7" << 8;
  }

  void FilterBarEndings() {
    QFETCH(int, key);
    QFETCH(int, reason);
    QFETCH(QString, text);
    QFETCH(int, records);
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(10));
    AcceptEdit* edit = child->FilterEdit();
    // Mana>2 is accepted first so that restoring has an earlier filter to return to, distinct from
    // the typed Mana>7.
    edit->setText("Mana>2");
    edit->Accept();
    edit->setText("Mana>7");
    if (key != 0) {
      QTest::keyClick(edit, Qt::Key(key));
    } else {
      // The focus-out event goes straight to the edit, so the outcome depends only on the reason
      // given and not on which widget would take the focus.
      QFocusEvent leave(QEvent::FocusOut, Qt::FocusReason(reason));
      QApplication::sendEvent(edit, &leave);
    }
    QCOMPARE(edit->text(), text);
    QCOMPARE(child->clTable().RecordCount(), records);
  }

  void SearchBarFindsOrBeepsAndStays() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(12));
    child->clTable().Last();
    // Starting from the last record, the lower-case query still finds Card1 at record 1.
    child->SearchEdit()->setText("card1");
    child->SearchEdit()->Accept();
    QCOMPARE(child->clTable().RecNo(), 1);
    child->clTable().Last();
    child->SearchEdit()->setText("nothing");
    child->SearchEdit()->Accept();
    // A failed search leaves the table on record 12, beeps once and shows the message.
    QCOMPARE(child->clTable().RecNo(), 12);
    QCOMPARE(f.prompts.beeps, 1);
    QCOMPARE(f.prompts.messages,
             QStringList({"No occurrence of:\r\rnothing\r\rwere found in the document."}));
    // The searched field comes from the field chooser, and a memo field is refused with the table
    // component's error.
    child->FieldChooser()->setCurrentText("Text");
    child->SearchEdit()->Accept();
    QCOMPARE(f.prompts.errors, QStringList({"clTable: Field 'Text' is of an unsupported type"}));
  }

  void StartBatchReportsAndMarksTheWindow() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(5));
    // Mana>3 holds for two of the five cards, Mana 4 and 5, matching the two records reported.
    f.form->findChild<QLineEdit*>("Edit1")->setText("Mana>3");
    f.form->findChild<QLineEdit*>("Edit2")->setText("Name");
    f.form->findChild<QLineEdit*>("Edit3")->setText("Big");
    f.form->StartBatchClick();
    QCOMPARE(f.prompts.messages, QStringList({"2 Record modified."}));
    QCOMPARE(f.prompts.beeps, 1);
    QVERIFY(child->Modified);
    // After the run the progress bar is back at its minimum.
    QCOMPARE(f.form->ProgressBar()->value(), f.form->ProgressBar()->minimum());

    child->Modified = false;
    // A second run reports zero records, so a run that changes nothing must leave Modified off.
    f.form->StartBatchClick();
    QCOMPARE(f.prompts.messages.last(), QString("0 Record modified."));
    QVERIFY(!child->Modified);
  }

  // Records posted before an error stay changed: closing the window must ask about them.
  void StartBatchStoppedPartWayMarksTheWindow() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(12));
    f.form->findChild<QLineEdit*>("Edit1")->clear();
    f.form->findChild<QLineEdit*>("Edit2")->setText("Name");
    f.form->findChild<QLineEdit*>("Edit3")->setText(QString(15, 'x'));
    f.form->findChild<QLineEdit*>("Edit4")->setText("1");
    // From the last record: Card12 takes the text, Card11 (two occurrences) is too long.
    emit f.form->findChild<QLabel*>("StartBatch")->linkActivated(QString());
    // The error names the field and its 20-character size, as WriteCards declares Name.
    QCOMPARE(f.prompts.errors,
             QStringList({"clTable: Text too long for field 'Name' (20 characters)"}));
    QVERIFY(child->Modified);
  }

  void UpdateOracleTextFromTheCardFile() {
    ViewerFixture f;
    const QString sample = f.dir.filePath("cards.zrBase");
    // The example card file is copied into the temporary folder, so the update writes only to the
    // copy.
    QVERIFY(QFile::copy(ZELVO_EXAMPLES_DIR "/cards.zrBase", sample));
    TMDIChild* child = f.form->CreateTableWindow(sample);
    f.form->SetCardFile(f.dir.filePath("Oracle-All.txt"));
    f.form->UpdateOracleTextExecute();  // no card file: nothing happens
    QVERIFY(f.prompts.messages.isEmpty() && f.prompts.errors.isEmpty());
    QVERIFY(!child->Modified);

    // Each card is a block of CRLF-ended lines that begins with its name and closes with an empty
    // line; two blocks give the two records reported.
    QFile cards(f.form->CardFile());
    QVERIFY(cards.open(QIODevice::WriteOnly));
    cards.write("Forest\r\nLand\r\n({T}: Add {G}.)\r\n\r\n"
                "Thorn Revenant\r\n{2}{B}{B}\r\nCreature -- Spirit\r\n2/2\r\nDraw a card.\r\n\r\n");
    cards.close();
    f.form->UpdateOracleTextExecute();
    QCOMPARE(f.prompts.messages, QStringList({"2 Record updated."}));
    QCOMPARE(f.prompts.beeps, 1);
    QVERIFY(child->Modified);
    QCOMPARE(f.form->ProgressBar()->value(), f.form->ProgressBar()->minimum());
  }

  void UpdateOracleTextErrors() {
    ViewerFixture f;
    const QString sample = f.dir.filePath("cards.zrBase");
    QVERIFY(QFile::copy(ZELVO_EXAMPLES_DIR "/cards.zrBase", sample));
    TMDIChild* child = f.form->CreateTableWindow(sample);
    QAction* update = f.form->findChild<QAction*>("UpdateOracleText");

    // A card file that is there but cannot be read: the error, and the table untouched.
    QVERIFY(QDir(f.dir.path()).mkdir("folder"));
    // A folder exists but cannot be read as a file, so the run fails with "Cannot read file" and
    // no record is touched.
    f.form->SetCardFile(f.dir.filePath("folder"));
    update->trigger();
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY2(f.prompts.errors[0].startsWith("Cannot read file"), qPrintable(f.prompts.errors[0]));
    QVERIFY(!child->Modified);

    // Forest is rewritten, then Plains's cost is longer than Cost (20): the run stops, and
    // the window knows that it holds a change.
    QFile cards(f.dir.filePath("Oracle-All.txt"));
    QVERIFY(cards.open(QIODevice::WriteOnly));
    // Twenty-one copies of "{1}" make 63 characters, well past Cost's 20.
    cards.write("Forest\r\nLand\r\nTap.\r\n\r\nPlains\r\n" + QByteArray("{1}").repeated(21) +
                "\r\nLand\r\n\r\n");
    cards.close();
    f.form->SetCardFile(cards.fileName());
    update->trigger();
    QCOMPARE(f.prompts.errors.size(), 2);
    QCOMPARE(f.prompts.errors[1], QString("clTable: Text too long for field 'Cost' (20 characters)"));
    QVERIFY(child->Modified);
  }

  void ExportToMdbAndImportBack() {
    ViewerFixture f;
    TMDIChild* child = f.form->CreateTableWindow(f.Cards(6));
    child->FilterEdit()->setText("Mana>2");
    child->FilterEdit()->Accept();
    const QString mdb = f.dir.filePath("chosen name.mdb");
    // Two names are queued, one per file prompt: the export's and then the import's.
    f.prompts.file_names = {mdb, mdb};
    f.form->FileExportToMDBExecute();
    QCOMPARE(f.prompts.messages, QStringList({"File \"cards.mdb\" has been created."}));
    QCOMPARE(f.prompts.beeps, 1);
    QVERIFY(!child->Modified);

    f.form->FileImportFromMDBExecute();
    QCOMPARE(f.prompts.messages.last(), QString("File \"chosen name.mdb\" has been imported."));
    QCOMPARE(f.prompts.beeps, 2);
    TMDIChild* imported = f.form->ActiveChild();
    QVERIFY(imported != child);
    QCOMPARE(imported->windowTitle(), QString("chosen name.mdb"));
    QVERIFY(imported->Modified);
    QVERIFY(imported->FilePath.isEmpty());
    // Only the four filtered records, Mana 3 to 6, reach the export, so the imported table holds
    // four.
    QCOMPARE(imported->clTable().RecordCount(), 4);
    QCOMPARE(imported->Grid()->Model()->rowCount(), 4);

    // Through the action, as the menu runs it: the error is shown, the new window stays.
    f.prompts.file_names = {f.dir.filePath("missing.mdb")};
    f.form->findChild<QAction*>("FileImportFromMDB")->trigger();
    QCOMPARE(f.prompts.errors.size(), 1);
    // The failed import still opens a new window, which is left without an open table.
    QVERIFY(f.form->ActiveChild() != imported);
    QVERIFY(!f.form->ActiveChild()->clTable().Active());

    // A database without "ConvertedTable": the engine's error, and the new window stays open
    // without a table.
    const int windows = f.form->findChildren<TMDIChild*>().size();
    f.prompts.file_names = {QString(ZELVO_MDB_TEST_DATA "/testV1997.mdb")};
    f.form->findChild<QAction*>("FileImportFromMDB")->trigger();
    QCOMPARE(f.prompts.errors.size(), 2);
    QCOMPARE(f.prompts.errors.last(), QString("Table 'ConvertedTable' not found."));
    QCOMPARE(f.form->findChildren<TMDIChild*>().size(), windows + 1);
    QCOMPARE(f.form->ActiveChild()->windowTitle(), QString("testV1997.mdb"));
    QVERIFY(!f.form->ActiveChild()->clTable().Active());
    // Neither failing import beeps; the count stays at two, from the successful export and import.
    QCOMPARE(f.prompts.beeps, 2);
  }
};

// QTEST_MAIN supplies main() and runs the test slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WindowCommandsTest)
#include "window_commands_test.moc"
