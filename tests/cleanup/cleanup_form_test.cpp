// The cleanup window: its controls, a run through the start button, and failures that keep
// the window open. The run's data effects are tested without the window (tests/operations).
#include "cleanup_form.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "file_name_edit.h"
#include "scripted_prompts.h"
#include "version_cleanup.h"

namespace zelvo::cleanup {
namespace {

enum class Input { kAbsent, kText, kNoVersion, kOutputIsFolder };

// Writes a three-record table of "Name" strings (A, B, C), with a "Version" field only when asked.
// The path goes through QFile::encodeName so that a non-ASCII file name, such as the Cyrillic one
// in the failure data, reaches SaveToFile in the local 8-bit encoding.
void WriteTable(const QString& path, bool with_version) {
  client::TClientDataSet ds("Fixture");
  ds.FieldDefs().Add("Name", ClientFieldKind::kString, 20);
  if (with_version) ds.FieldDefs().Add("Version", ClientFieldKind::kString, 10);
  ds.CreateDataSet();
  for (const char* name : {"A", "B", "C"}) {
    ds.Append();
    ds.FieldByName("Name").SetAsString(name);
    ds.Post();
  }
  ds.SaveToFile(QFile::encodeName(path).toStdString());
}

// Prepares the input that one failure row needs. kAbsent creates nothing, so the form meets a
// missing file, or an empty name when the row gives no file.
void MakeInput(const QString& path, Input input) {
  switch (input) {
    case Input::kAbsent:
      break;
    case Input::kText: {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a data packet\n");
      break;
    }
    case Input::kNoVersion:
      WriteTable(path, false);
      break;
    case Input::kOutputIsFolder:
      WriteTable(path, true);
      // CleanedFileName gives the path the run would write. A directory created there makes the
      // save fail even though the input itself is valid.
      QVERIFY(QDir().mkdir(
          QString::fromStdString(CleanedFileName(QFile::encodeName(path).toStdString()))));
      break;
  }
}

}  // namespace
}  // namespace zelvo::cleanup

// Registers Input with the meta-type system so it can be a QTest data column (addColumn<Input>,
// QFETCH).
Q_DECLARE_METATYPE(zelvo::cleanup::Input)

namespace zelvo::cleanup {

class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void controlsAndShape() {
    // Created before the form. It feeds answers to the browse prompts (file_names) and collects
    // what the form reports in errors, messages and filters.
    ui::ScriptedPrompts prompts;
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Базозачистка"));
    // Equal minimum and maximum sizes: the window cannot be resized.
    QCOMPARE(form.minimumSize(), QSize(433, 64));
    QCOMPARE(form.maximumSize(), QSize(433, 64));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.findChild<QLabel*>("Label1")->text(), QString("Файл базы:"));
    QCOMPARE(form.findChild<QPushButton*>("Button1")->text(), QString("Начать"));
    QVERIFY(!form.findChild<QStatusBar*>("StatusBar")->isSizeGripEnabled());

    auto* file_name = form.findChild<FileNameEdit*>("FileName");
    QVERIFY(file_name != nullptr);
    QCOMPARE(file_name->width(), 257);
    // Browse answers are used in order: the first trigger gets the name, and std::nullopt answers
    // the second as a cancelled dialog.
    prompts.file_names = {QString("/cards/base.zrBase"), std::nullopt};
    file_name->browseAction()->trigger();
    QCOMPARE(file_name->text(), QString("/cards/base.zrBase"));
    file_name->browseAction()->trigger();  // cancelled: the name stays
    QCOMPARE(file_name->text(), QString("/cards/base.zrBase"));
    // Both browse prompts, the accepted one and the cancelled one, received the same
    // pipe-separated filter.
    QCOMPARE(prompts.filters, QStringList(2, "zrBase Files|*.zrBase|All files (*.*)|*.*"));
  }

  void runShowsTheOutputAndEndsTheProgram() {
    QTemporaryDir dir;
    const QString input = dir.filePath("CARDS.ZRBASE");
    // The input has a Version field, so the run gets as far as writing its output.
    WriteTable(input, true);
    ui::ScriptedPrompts prompts;
    TForm1 form;
    form.show();
    form.findChild<FileNameEdit*>("FileName")->setText(input);

    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);

    // The output name drops the input's extension, whatever its case, and adds ".new.zrBase":
    // "CARDS.ZRBASE" becomes "CARDS.new.zrBase".
    const QString output = dir.filePath("CARDS.new.zrBase");
    QCOMPARE(prompts.errors, QStringList());
    QCOMPARE(prompts.messages, QStringList("Файл сохранен как: " + output));
    // The status bar is left showing the count message with 0.
    QCOMPARE(form.findChild<QStatusBar*>("StatusBar")->currentMessage(),
             QString("Осталось карт: 0"));
    QVERIFY(QFileInfo(output).isFile());
    QVERIFY(!form.isVisible());  // the only window: closing it ends the program
  }

  void failureKeepsTheWindowOpen_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Input>("input");
    // Each row gives the file name typed into the form, the kind of input to create, and the
    // single error the form must show.
    QTest::addColumn<QString>("error");  // "@" stands for the folder
    // With an empty file column the path stays empty rather than naming the temporary folder, so
    // the message quotes "".
    QTest::newRow("no file name") << "" << Input::kAbsent
                                  << "DS: Cannot open file \"\": No such file or directory";
    QTest::newRow("missing file")
        << "карты.zrBase" << Input::kAbsent
        << "DS: Cannot open file \"@/карты.zrBase\": No such file or directory";
    QTest::newRow("not a packet") << "text.zrBase" << Input::kText
                                  << "DS: Invalid or damaged data packet";
    QTest::newRow("no Version field")
        << "other.zrBase" << Input::kNoVersion << "DS: Field 'Version' not found";
    QTest::newRow("output cannot be created")
        << "cards.zrBase" << Input::kOutputIsFolder
        << "DS: Unable to write to \"@/cards.new.zrBase\": Is a directory";
  }

  void failureKeepsTheWindowOpen() {
    QFETCH(QString, file);
    QFETCH(Input, input);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // An empty name maps to an empty path. dir.filePath("") would name the folder itself.
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    MakeInput(path, input);
    // Listed before the run so that the check at the end proves a failed run adds, removes and
    // leaves behind nothing.
    const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    ui::ScriptedPrompts prompts;
    TForm1 form;
    form.show();
    form.findChild<FileNameEdit*>("FileName")->setText(path);

    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);

    QCOMPARE(prompts.errors.size(), 1);
    // "@" in the expected text is replaced by the actual temporary folder before comparing.
    QCOMPARE(prompts.errors[0], error.replace("@", dir.path()));
    QCOMPARE(prompts.messages, QStringList());
    QVERIFY(form.isVisible());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
  }
};

}  // namespace zelvo::cleanup

QTEST_MAIN(zelvo::cleanup::TForm1Test)
#include "cleanup_form_test.moc"
