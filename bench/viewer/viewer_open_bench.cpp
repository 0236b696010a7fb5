// Opens a database file in ZelvoView's main window (offscreen) and reports the time to the
// first painted grid, a scripted scroll through 10,000 rows, 1,000 record moves, a title-click
// sort and a batch update over every record, beside the bare load of the same file through the
// table component. Run by bench/viewer_vs_zrbase.sh.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>

#include "client/client_dataset.h"
#include "db_grid.h"
#include "main_form.h"
#include "operations/batch_update.h"
#include "mdi_child.h"
#include "text_codec.h"

namespace {

// Notes the first paint of the grid's viewport.
class FirstPaint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: viewer_open_bench FILE.zrBase\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);

  QElapsedTimer timer;
  timer.start();
  {
    zelvo::client::TClientDataSet bare("clTable");
    bare.LoadFromFile(zelvo::viewer::FileNameBytes(file));
    std::printf("bare load:          %8.1f ms (%d records)\n", timer.nsecsElapsed() / 1e6,
                bare.RecordCount());
  }

  zelvo::viewer::TMainForm form(QDir::temp().filePath("viewer_open_bench.ini"));
  form.resize(1024, 700);
  form.show();
  QApplication::processEvents();

  timer.restart();
  zelvo::viewer::TMDIChild* child = form.CreateTableWindow(file);
  FirstPaint first_paint;
  child->Grid()->viewport()->installEventFilter(&first_paint);
  while (!first_paint.painted) QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("first painted grid: %8.1f ms\n", timer.nsecsElapsed() / 1e6);

  // Page by page, so every one of the 10,000 rows is drawn once, as a user paging down sees.
  QScrollBar* scroll = child->Grid()->verticalScrollBar();
  const int rows = std::min(10000, scroll->maximum());
  const int page = std::max(1, scroll->pageStep());
  int repaints = 0;
  timer.restart();
  for (int row = page; row <= rows; row += page, ++repaints) {
    scroll->setValue(row);
    child->Grid()->viewport()->repaint();
  }
  std::printf("scroll %d rows:   %8.1f ms (%d pages of %d rows, %.2f ms a page)\n", rows,
              timer.nsecsElapsed() / 1e6, repaints, page,
              timer.nsecsElapsed() / 1e6 / std::max(repaints, 1));

  // Arrow keys down the grid: each move repaints the rows the record indicator leaves and
  // reaches, whatever the number of records.
  constexpr int kMoves = 1000;
  child->clTable().First();
  timer.restart();
  for (int i = 0; i < kMoves; ++i) {
    child->clTable().Next();
    QApplication::processEvents();
  }
  std::printf("%d record moves: %8.1f ms (%.3f ms a move)\n", kMoves, timer.nsecsElapsed() / 1e6,
              timer.nsecsElapsed() / 1e6 / kMoves);

  // A title click on Name: the case-insensitive index over every record, and the grid.
  timer.restart();
  child->DBGridTitleClick(0);
  QApplication::processEvents();
  std::printf("title-click sort:   %8.1f ms\n", timer.nsecsElapsed() / 1e6);

  // The batch update over every record (set mode, no filter), each record posted and logged.
  timer.restart();
  const int changed = zelvo::ops::RunBatchUpdate(
      child->clTable(), {"", "Version", "v2", ""}, {});
  std::printf("batch update:       %8.1f ms (%d records posted)\n", timer.nsecsElapsed() / 1e6,
              changed);
  return 0;
}
