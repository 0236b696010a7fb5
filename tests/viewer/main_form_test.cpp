// The main window: enabling rules, the recent-files list and its INI file, New, Open, Save,
// Save As, the hint panel and the action panel.
#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "db_grid.h"
#include "mru_list.h"
#include "operations/batch_update.h"
#include "viewer_fixture.h"

using namespace zelvo::viewer;
using namespace zelvo::viewer::testing;

// Each private slot is a separate test with its own ViewerFixture. The fixture's ScriptedPrompts
// supplies answers and file names and records errors and questions.
class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // Looks up an action by its object name among the form's descendants.
  static QAction* Find(TMainForm& form, const char* name) {
    return form.findChild<QAction*>(name);
  }

 private slots:
  void ActionsFollowTheActiveWindow() {
    ViewerFixture f;
    TMainForm& form = *f.form;
    // ActionListControl is called directly after each change, so the test checks its enabling
    // rules at known moments.
    form.ActionListControl();
    for (const char* name : {"FileSave", "FileSaveAs", "FileExportToMDB", "UpdateOracleText",
                             "FileClose", "WindowCascade1", "WindowArrangeAll1"}) {
      QVERIFY2(!Find(form, name)->isEnabled(), name);
    }
    for (const char* name : {"FileNew", "FileOpen", "FileImportFromMDB", "HelpAbout1", "FileExit"}) {
      QVERIFY2(Find(form, name)->isEnabled(), name);
    }
    // With an empty recent list the Open button gets no menu. Once a window has been opened, its
    // file is listed and the menu appears.
    QVERIFY(form.OpenButton()->menu() == nullptr);  // no drop-down arrow on an empty list
    QVERIFY(form.findChild<QToolBar*>("ToolbarWindows")->isHidden());

    form.CreateTableWindow(f.Cards(3));
    form.ActionListControl();
    for (const char* name : {"FileSave", "FileSaveAs", "FileExportToMDB", "UpdateOracleText",
                             "FileClose", "WindowTileVertical1"}) {
      QVERIFY2(Find(form, name)->isEnabled(), name);
    }
    QVERIFY(form.OpenButton()->menu() != nullptr);
    QVERIFY(!form.findChild<QToolBar*>("ToolbarWindows")->isHidden());
    QCOMPARE(Find(form, "FileSave")->shortcut(), QKeySequence("Ctrl+S"));
    QCOMPARE(Find(form, "FileSaveAs")->toolTip(), QString("Save As"));
    QCOMPARE(Find(form, "FileSaveAs")->statusTip(), QString("Save current file with different name"));
  }

  void CutCopyPasteFollowTheFocusedEdit() {
    ViewerFixture f;
    TMainForm& form = *f.form;
    TMDIChild* child = form.CreateTableWindow(f.Cards(2));
    form.show();
    // The window must be active before focus changes on the edit reach the edit actions.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QAction* cut = Find(form, "EditCut1");
    QAction* copy = Find(form, "EditCopy1");
    QAction* paste = Find(form, "EditPaste1");
    // The clipboard is cleared first so Paste starts disabled whatever the clipboard held before.
    QApplication::clipboard()->clear();
    auto* edit = form.findChild<QLineEdit*>("Edit2");
    edit->setFocus();
    edit->deselect();
    QVERIFY(!cut->isEnabled() && !copy->isEnabled() && !paste->isEnabled());
    edit->selectAll();
    QVERIFY(cut->isEnabled() && copy->isEnabled());
    edit->deselect();
    QVERIFY(!cut->isEnabled() && !copy->isEnabled());
    QApplication::clipboard()->setText("Land");
    QVERIFY(paste->isEnabled());
    // A read-only edit lends its selection to Copy only.
    edit->setReadOnly(true);
    edit->selectAll();
    QVERIFY(copy->isEnabled() && !cut->isEnabled() && !paste->isEnabled());
    // The grid is no edit: nothing to cut, copy or paste.
    child->Grid()->setFocus();
    QVERIFY(!cut->isEnabled() && !copy->isEnabled() && !paste->isEnabled());
  }

  void RecentFilesKeepFourNewestFirst() {
    MRUList list;
    list.Add("/data/a.zrBase");
    list.Add("/data/b.zrBase");
    // Matching ignores letter case. The entry moves to the front and takes the newest spelling.
    list.Add("/DATA/A.zrBase");  // same file in another letter case: moves up, new case
    QCOMPARE(list.Items(), QStringList({"/DATA/A.zrBase", "/data/b.zrBase"}));
    for (const char* name : {"/data/c.zrBase", "/data/d.zrBase", "/data/e.zrBase"}) list.Add(name);
    QCOMPARE(list.Items(), QStringList({"/data/e.zrBase", "/data/d.zrBase", "/data/c.zrBase",
                                        "/DATA/A.zrBase"}));  // the oldest, b, is out
    // Removal also ignores case, so "/DATA/C.ZRBASE" removes "/data/c.zrBase".
    list.Remove("/DATA/C.ZRBASE");
    QCOMPARE(list.Items().size(), 3);
    QCOMPARE(MRUList::MenuText(0, "/data/e.zrBase"), QString("&1 e.zrBase"));
    // Index 9 becomes the accelerator "&A"; the "&" in the file name is doubled so it is shown
    // literally, and the directory is dropped.
    QCOMPARE(MRUList::MenuText(9, "/x/R&D.zrBase"), QString("&A R&&D.zrBase"));
  }

  void RecentFilesIniLoadAndSave() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("ZelvoView.ini");
    {
      QSettings settings(ini, QSettings::IniFormat);
      settings.setValue("MRUList/MRU1", "");
      settings.setValue("MRUList/MRU2", "/data/kept.zrBase");
      settings.setValue("MRUList/MRU4", "/data/old.zrBase");
      settings.setValue("Other/Key", "untouched");
    }
    MRUList list;
    list.Load(ini);
    // The empty MRU1 and the missing MRU3 are skipped, and the remaining entries keep their order.
    QCOMPARE(list.Items(), QStringList({"/data/kept.zrBase", "/data/old.zrBase"}));
    list.Remove("/data/old.zrBase");
    QVERIFY(list.Save(ini));
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value("MRUList/MRU1").toString(), QString("/data/kept.zrBase"));
    // Save renumbers from MRU1 and deletes keys left over from the longer list; keys in other
    // sections stay.
    for (const char* key : {"MRUList/MRU2", "MRUList/MRU3", "MRUList/MRU4"}) QVERIFY(!settings.contains(key));
    QCOMPARE(settings.value("Other/Key").toString(), QString("untouched"));
  }

  void ClosingWritesTheListAndReportsAnUnwritableIni() {
    ViewerFixture f;
    const QString first = f.Cards(2, "one.zrBase");
    f.form->CreateTableWindow(first);
    f.form->close();
    QCOMPARE(QSettings(f.Ini(), QSettings::IniFormat).value("MRUList/MRU1").toString(), first);

    // A plain file named "file" makes "file/ZelvoView.ini" unwritable, because its directory is a
    // file.
    QFile blocker(f.dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = f.dir.filePath("file/ZelvoView.ini");
    TMainForm form(unwritable);
    form.CreateTableWindow(first);
    form.close();
    // Closing reports exactly one error, naming the INI path.
    QCOMPARE(f.prompts.errors, QStringList({"Unable to write to " + unwritable}));
  }

  void ClickOnAMissingRecentFileDropsIt() {
    ViewerFixture f;
    const QString path = f.Cards(2);
    f.form->CreateTableWindow(path);
    QVERIFY(QFile::remove(path));
    // Clicking an entry whose file is gone removes it silently, with no error and no new window.
    f.form->MRUListClick(path);
    QVERIFY(f.form->RecentFiles().IsEmpty());
    QVERIFY(f.prompts.errors.isEmpty());
    QCOMPARE(f.form->Children().size(), size_t{1});
  }

  void NewNamesWindowsAfterTheirCount() {
    ViewerFixture f;
    QDir::setCurrent(f.dir.path());
    for (int i = 0; i < 3; ++i) f.form->FileNewExecute();
    f.form->FileNewExecute();
    // Four File New calls give a fourth window titled "NONAME4". Its table is not active and
    // nothing joins the recent list.
    QCOMPARE(f.form->ActiveChild()->windowTitle(), QString("NONAME4"));
    QVERIFY(!f.form->ActiveChild()->clTable().Active());
    QVERIFY(f.form->RecentFiles().IsEmpty());
  }

  void OpeningMissingAndUnreadableFiles() {
    ViewerFixture f;
    TMDIChild* missing = f.form->CreateTableWindow(f.dir.filePath("nothing.zrBase"));
    QCOMPARE(missing->windowTitle(), QString("nothing.zrBase"));
    QVERIFY(missing->FilePath.isEmpty());
    // A missing file leaves FilePath empty and the count label with its unformatted "of %d".
    QCOMPARE(missing->CountLabel()->text(), QString("of %d"));

    const QString junk = f.dir.filePath("junk.zrBase");
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a data packet");
    file.close();
    // A file that is not a data packet gives one error prefixed "clTable: " and an inactive table,
    // and is not added to the recent list.
    TMDIChild* unreadable = f.form->CreateTableWindow(junk);
    QVERIFY(!unreadable->clTable().Active());
    QCOMPARE(f.prompts.errors.size(), 1);
    QVERIFY(f.prompts.errors[0].startsWith("clTable: "));
    QVERIFY(f.form->RecentFiles().IsEmpty());
  }

  void OpenTwiceGivesTwoWindowsAndOneEntry() {
    ViewerFixture f;
    const QString path = f.Cards(4);
    f.prompts.file_names = {path, path};
    f.form->FileOpenExecute();
    f.form->FileOpenExecute();
    // The same path opened twice gives two windows but only one recent entry.
    QCOMPARE(f.form->Children().size(), size_t{2});
    QCOMPARE(f.form->RecentFiles().Items(), QStringList({path}));
    QCOMPARE(f.prompts.filters.first(), QString("All files (*.*)|*.*"));
  }

  void SaveWithoutPathIsSaveAsAndXmlByName() {
    ViewerFixture f;
    const QString source = f.Cards(3);
    TMDIChild* child = f.form->CreateTableWindow(source);
    child->FilePath.clear();
    child->Modified = true;
    const QString xml = f.dir.filePath("copy.XML");
    f.prompts.file_names = {xml};
    // An empty FilePath makes Save behave as Save As. The ".XML" extension, in any case, selects
    // the XML form, and Modified is cleared.
    f.form->FileSaveExecute();
    QCOMPARE(child->FilePath, xml);
    QCOMPARE(child->windowTitle(), QString("copy.XML"));
    QVERIFY(!child->Modified);
    QVERIFY(ReadAll(xml).startsWith("<?xml"));
    QVERIFY(f.form->RecentFiles().Items() == QStringList({source}));  // Save As adds nothing

    // Save As cancelled changes nothing; Save onto the path writes the binary packet again.
    f.form->FileSaveAsExecute();
    QCOMPARE(child->FilePath, xml);
    child->FilePath = f.dir.filePath("again.zrBase");
    f.form->FileSaveExecute();
    // A ".zrBase" path writes the binary form, byte for byte equal to the file the window was
    // opened from.
    QCOMPARE(ReadAll(child->FilePath), ReadAll(source));
  }

  void SavingANewWindowWritesNothing() {
    ViewerFixture f;
    QDir::setCurrent(f.dir.path());
    f.form->FileNewExecute();
    const QString target = f.dir.filePath("new.zrBase");
    f.prompts.file_names = {target};
    f.form->FileSaveAsExecute();
    QCOMPARE(f.form->ActiveChild()->FilePath, target);
    // The new window takes the chosen path, but with no active table no file is written.
    QVERIFY(!QFile::exists(target));
  }

  void HintPanelTracksTheStatusBar() {
    ViewerFixture f;
    f.form->resize(600, 400);
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.form->FormResize();
    QCOMPARE(f.form->statusBar()->width(), 600);
    // After FormResize, a 600-pixel status bar gives the hint panel 436 pixels.
    QCOMPARE(f.form->HintPanel()->width(), 436);
    f.form->AppEventsHint("Open|Open a file");
    // For a hint containing '|', the text after it is shown; a hint without '|' is shown whole.
    QCOMPARE(f.form->HintPanel()->text(), QString("Open a file"));
    f.form->AppEventsHint("Cascade");
    QCOMPARE(f.form->HintPanel()->text(), QString("Cascade"));
  }

  void ActionPanel() {
    ViewerFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* panel = f.form->findChild<QDockWidget*>("PanelActions");
    // QTRY_COMPARE waits for the dock layout to settle at 130 pixels.
    QTRY_COMPARE(panel->width(), 130);

    // Its texts from top to bottom, as the user reads them.
    QList<QLabel*> labels = panel->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [panel](QLabel* a, QLabel* b) {
      return a->mapTo(panel, QPoint()).y() < b->mapTo(panel, QPoint()).y();
    });
    QStringList texts;
    for (QLabel* label : labels) {
      QTextDocument shown;
      shown.setHtml(label->text());
      // Labels with empty text, such as the image label, are left out; rich text is reduced to
      // plain text first.
      if (!label->text().isEmpty()) texts << shown.toPlainText();
    }
    QCOMPARE(texts, QStringList({"Batch Operations:", "Filter:", "Target Field:", "New Value:",
                                 "Old Value:", "Start Batch"}));
    QVERIFY(labels[0]->font().bold() && labels[0]->font().underline());
    const zelvo::ops::BatchTexts start = zelvo::ops::DefaultBatchTexts();
    QCOMPARE(f.form->findChild<QLineEdit*>("Edit1")->text().toStdString(), start.filter);
    QCOMPARE(f.form->findChild<QLineEdit*>("Edit2")->text(), QString("Type"));
    QCOMPARE(f.form->findChild<QLineEdit*>("Edit3")->text(), QString("Basic Land"));
    QCOMPARE(f.form->findChild<QLineEdit*>("Edit4")->text(), QString());

    // The link has the hand cursor and an image, which is part of the link.
    auto* link = f.form->findChild<QLabel*>("StartBatch");
    auto* image = f.form->findChild<QLabel*>("StartBatchImage");
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!image->pixmap().isNull());
    QSignalSpy clicks(link, &QLabel::linkActivated);
    // Clicking the image emits the link label's linkActivated exactly once.
    QTest::mouseClick(image, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    // Hidden and shown again from the View menu, it comes back as wide.
    panel->toggleViewAction()->trigger();
    QVERIFY(panel->isHidden());
    panel->toggleViewAction()->trigger();
    // Shown again through its toggle action, the panel returns to its 130-pixel width.
    QTRY_COMPARE(panel->width(), 130);
  }

  void ExitAsksEveryWindowFirst() {
    ViewerFixture f;
    TMDIChild* first = f.form->CreateTableWindow(f.Cards(2, "a.zrBase"));
    TMDIChild* second = f.form->CreateTableWindow(f.Cards(2, "b.zrBase"));
    first->Modified = second->Modified = true;
    f.prompts.answers = {zelvo::ui::Answer::kNo, zelvo::ui::Answer::kCancel};
    // The first window is answered No, which does not save but lets closing continue. The second
    // answers Cancel, which stops the close with both windows still open.
    QVERIFY(!f.form->close());
    QCOMPARE(f.form->Children().size(), size_t{2});
    QCOMPARE(f.prompts.questions.size(), 2);
    QCOMPARE(f.prompts.questions[0], QString("\"a.zrBase\" has been modified.\rDo you want to save it?"));
  }
};

// QTEST_MAIN supplies main, creates the application and runs every private slot of MainFormTest.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
