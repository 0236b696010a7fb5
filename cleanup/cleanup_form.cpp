// The cleanup window: lays out the controls and wires the start button to the run.
#include "cleanup_form.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <exception>
#include <string>

#include "file_name_edit.h"
#include "client/value_text.h"
#include "user_prompts.h"
#include "version_cleanup.h"

namespace zelvo::cleanup {
namespace {

// The window's fixed client size in pixels, passed to setFixedSize at the end of the constructor,
// so the one row of label, edit and button never stretches.
constexpr int kClientWidth = 433;
constexpr int kClientHeight = 64;
constexpr int kFileNameWidth = 257;
const char* const kFileFilter = "zrBase Files|*.zrBase|All files (*.*)|*.*";

// Holds the wait cursor for its own lifetime. Because it lives inside the try block, the
// destructor restores the cursor before the error box opens when the run throws.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// CustomizeWindowHint with only these hints leaves out the maximize button, which suits the fixed
// size set below.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
  setObjectName("TForm1");
  setWindowTitle("Базозачистка");

  auto* client = new QWidget(this);
  auto* row = new QHBoxLayout(client);
  Label1 = new QLabel("Файл базы:", client);
  Label1->setObjectName("Label1");
  FileName = new FileNameEdit(kFileFilter, client);
  FileName->setObjectName("FileName");
  FileName->setFixedWidth(kFileNameWidth);
  Label1->setBuddy(FileName);
  Button1 = new QPushButton("Начать", client);
  Button1->setObjectName("Button1");
  row->addWidget(Label1);
  row->addWidget(FileName);
  row->addWidget(Button1);
  setCentralWidget(client);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  setStatusBar(StatusBar);

  setFixedSize(kClientWidth, kClientHeight);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

// The output name is declared outside the try so the success message can use it. Any
// std::exception from the run goes through MessageToUtf8 into an error box, and the window stays
// open for another try.
void TForm1::Button1Click() {
  std::string output;
  try {
    const WaitCursor wait;
    // The edit's text is encoded with QFile::encodeName because the run takes a byte path. The
    // callback sends each record's remaining count to the status bar.
    output = CleanVersionField(DS, QFile::encodeName(FileName->text()).toStdString(),
                               [this](int remaining) { showRemaining(remaining); });
  } catch (const std::exception& e) {
    ui::Prompts().ShowError(this, QString::fromStdString(client::MessageToUtf8(e.what())));
    return;
  }
  ui::Prompts().ShowMessage(this, "Файл сохранен как: " + QFile::decodeName(output.c_str()));
  // Reached only after the save succeeded; closing the one window ends the program.
  close();
}

void TForm1::showRemaining(int remaining) {
  StatusBar->showMessage("Осталось карт: " + QString::number(remaining));
}

}  // namespace zelvo::cleanup
