/*
 * Builds the fixed-size About dialog: a sunken panel holding a stock icon and four placeholder
 * labels in a grid, with an OK button under it that accepts the dialog. Every label carries an
 * object name, so its text can be found and set by name. The dialog is placed at the centre of the
 * primary screen's available area.
 */
#include "about_box.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace zelvo::viewer {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* grid = new QGridLayout(panel);
  auto* image = new QLabel(panel);
  image->setObjectName("ProgramIcon");
  image->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
  image->setFixedSize(64, 64);
  // The icon covers rows 0 and 1 of the first column; name and version sit beside it.
  grid->addWidget(image, 0, 0, 2, 1, Qt::AlignTop);
  // Makes one named label in the given cell and column span, and returns it so the caller can
  // adjust it further.
  auto add = [&](const char* name, const char* text, int row, int column, int span) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(name);
    grid->addWidget(label, row, column, 1, span);
    return label;
  };
  add("ProductName", "Product Name", 0, 1, 1);
  add("Version", "Version", 1, 1, 1);
  add("Copyright", "Copyright", 2, 0, 2);
  add("Comments", "Comments", 3, 0, 2)->setWordWrap(true);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // The size is fixed before centring, so rect() has its final size: the centre offset is (149,
  // 107).
  setFixedSize(298, 214);
  // With no screen the dialog keeps its default position.
  if (QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

}  // namespace zelvo::viewer
