// bench_browser DIR: the table browser on the 1,000,000-record table, offscreen. Each part runs
// in a child process of its own (its peak memory from wait4's ru_maxrss):
//   open    a browser made, its table opened and its grid painted (best of 3), then Ctrl+End
//           until the last record is painted (best of 3): goal < 0.1 s each;
//   export  "CSV export" of the browser's table through the export dialog, the longest pause of
//           the event loop while it runs (a 1 ms timer's longest gap): goal < 100 ms;
//   paging  a SELECT of every row in a result grid: Ctrl+End (counting the rows) and ten jumps of
//           the scroll bar, the longest pause of the event loop meanwhile.
// Peak memory of each goal < 64 MB. Prints PASS/MISS and always exits 0. Generates the table
// first when DIR has none.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_common.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "engine/session.h"
#include "engine/sql/db_query.h"
#include "engine/sql/query_dataset.h"
#include "engine/sql/sql_session.h"
#include "exchange/ui/Hatarolt.h"
#include "exchange/ui/Tabla.h"

namespace {

using namespace tablorix;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The longest time the event loop went without running a 1 ms timer, by the wall clock, and by
// the CPU time this thread spent in that gap (on a loaded machine the wall-clock gap also holds
// the time other processes had the cores).
class PauseMeter {
 public:
  PauseMeter() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_ = Now();
    last_cpu_ = CpuNow();
    longest_ = longest_cpu_ = 0;
    timer_.start();
  }
  void Stop() {
    timer_.stop();
    Tick();
  }
  double longest() const { return longest_; }
  double longest_cpu() const { return longest_cpu_; }

 private:
  void Tick() {
    const double now = Now(), cpu = CpuNow();
    longest_ = std::max(longest_, now - last_);
    longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
    last_ = now;
    last_cpu_ = cpu;
  }
  QTimer timer_;
  double last_ = 0, last_cpu_ = 0, longest_ = 0, longest_cpu_ = 0;
};

const char* Verdict(bool ok) { return ok ? "PASS" : "MISS"; }

int ChildOpen(const std::string& dir) {
  Session session;
  session.DbOpenDatabase(dir);
  QMdiArea area;
  area.resize(1000, 700);
  area.show();
  double open = 1e9, last = 1e9, open_cpu = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double t0 = Now(), c0 = CpuNow();
    exchange::Tfrm_Tabla* b = exchange::OpenTableBrowser(&area, session, bench::kTable);
    const double made = Now() - t0;
    b->grab();
    open = std::min(open, Now() - t0);
    open_cpu = std::min(open_cpu, CpuNow() - c0);
    std::printf("  open run %d: window and table %.4f s, painted by %.4f s\n", run + 1, made,
                Now() - t0);
    const double t1 = Now();
    QTest::keyClick(b->DBGrid1, Qt::Key_End, Qt::ControlModifier);
    b->grab();
    last = std::min(last, Now() - t1);
    const QString id = b->Model()->data(b->Model()->index(b->DBGrid1->CurrentRow(), 0)).toString();
    if (run == 2)
      std::printf("  open: %d records shown, last record %s (counter %s)\n", b->Model()->rowCount(),
                  id.toUtf8().constData(), b->DBGrid1->CounterText().toUtf8().constData());
    b->CloseTable();
    delete b->parentWidget();
  }
  std::printf("browser opened and painted  %7.4f s (best of 3, %.4f s CPU)  (goal < 0.1 s)  %s\n",
              open, open_cpu, Verdict(open < 0.1));
  std::printf("Ctrl+End to the last record %7.4f s (best of 3)  (goal < 0.1 s)  %s\n", last,
              Verdict(last < 0.1));
  return 0;
}

int ChildExport(const std::string& dir, const std::string& out) {
  Session session;
  session.DbOpenDatabase(dir);
  QMdiArea area;
  area.resize(1000, 700);
  area.show();
  exchange::OpenTableBrowser(&area, session, bench::kTable);
  ui::MessageRecorder quiet;  // the " file kész." box
  double longest = 0, longest_cpu = 0, took = 0;
  exchange::SetExportDriver([&](exchange::Tfrm_Hatarolt& d) {
    d.Edit1->setText(QString::fromStdString(out));
    PauseMeter meter;
    meter.Start();
    const double t0 = Now();
    d.Button1Click();
    took = Now() - t0;
    meter.Stop();
    longest = meter.longest();
    longest_cpu = meter.longest_cpu();
  });
  exchange::ExportActiveChild(&area);
  std::printf("  export: %.2f s for %d records (%s)\n", took, bench::kRows,
              quiet.messages.empty() ? "no message" : quiet.messages[0].text.toUtf8().constData());
  std::printf(
      "longest event-loop pause of the export %6.1f ms, %6.1f ms of it our CPU time  "
      "(goal < 100 ms)  %s\n",
      longest * 1000, longest_cpu * 1000, Verdict(longest < 0.1));
  for (QMdiSubWindow* s : area.subWindowList()) exchange::BrowserOf(s)->CloseTable();
  return 0;
}

int ChildPaging(const std::string& dir) {
  Session session;
  session.DbOpenDatabase(dir);
  SqlSession sql(session);
  auto ds = DbOpenQuery(DbPrepareQuery(sql, std::string("SELECT * FROM ") + bench::kTable));
  ui::DatasetModel model(*ds, ui::FormatSettingsFromLocale(QLocale::system()));
  ui::DataGrid grid;
  grid.resize(719, 480);
  grid.SetDatasetModel(&model);
  grid.show();
  grid.setFocus();
  grid.setCurrentIndex(model.index(0, 0));
  PauseMeter meter;
  meter.Start();
  const double t0 = Now();
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  while (grid.CurrentRow() != bench::kRows - 1) QApplication::processEvents();
  const double count = Now() - t0;
  // Scroll-bar jumps through the counted result, each waited for until its rows are painted.
  const double t1 = Now();
  for (int i = 1; i <= 10; ++i) {
    const int row = int((int64_t(bench::kRows) * ((i * 7) % 10)) / 10);
    grid.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
    grid.viewport()->repaint();
    while (model.data(model.index(row, 0)).isNull()) QApplication::processEvents();
  }
  const double jumps = Now() - t1;
  meter.Stop();
  std::printf(
      "  paging: Ctrl+End over %d result rows %.2f s (counted in slices), ten far jumps "
      "%.2f s\n",
      bench::kRows, count, jumps);
  std::printf("longest event-loop pause of the paging %6.1f ms, %6.1f ms of it our CPU time\n",
              meter.longest() * 1000, meter.longest_cpu() * 1000);
  return 0;
}

void RunChild(const char* self, const std::string& mode, const std::string& dir,
              const std::string& out) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--child", mode.c_str(), dir.c_str(), out.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double mib = double(ru.ru_maxrss) / 1024.0;
  std::printf("%s: peak RSS %.1f MiB (goal < 64 MB)  %s\n\n", mode.c_str(), mib,
              Verdict(mib * 1024 * 1024 < 64e6));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    QApplication app(argc, argv);
    const std::string mode = argv[2];
    if (mode == "open") return ChildOpen(argv[3]);
    if (mode == "export") return ChildExport(argv[3], argv[4]);
    if (mode == "paging") return ChildPaging(argv[3]);
    return 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_browser DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!bench::EnsureTables(dir, "bench_browser")) return 1;
  const std::string out = dir + "/bench_browser.csv";
  for (const char* mode : {"open", "export", "paging"}) RunChild(argv[0], mode, dir, out);
  return 0;
}
