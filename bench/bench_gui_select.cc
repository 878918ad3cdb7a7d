// bench_gui_select DIR: "SELECT * FROM BENCH" over the 1,000,000-record table in a result grid,
// offscreen: the time from preparing the statement to the grid painted with its first rows
// (goal < 0.2 s, best of 3, PASS/MISS), then the memory the model holds after the whole result
// was fetched and scrolled. Always exits 0. Generates the table first when DIR has none.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_common.h"
#include "common/ui/grid/dataset_model.h"
#include "engine/session.h"
#include "engine/sql/db_query.h"
#include "engine/sql/sql_session.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long MaxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_gui_select DIR\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string dir = argv[1];
  if (!bench::EnsureTables(dir, "bench_gui_select")) return 1;
  using namespace tablorix;
  Session session;
  session.DbOpenDatabase(dir);
  SqlSession sql(session);
  const std::string query = std::string("SELECT * FROM ") + bench::kTable;

  double best = 1e30;
  QString first_cell;
  for (int run = 0; run < 3; ++run) {
    QTableView view;
    view.resize(719, 480);
    const double t0 = Now();
    auto dataset = DbOpenQuery(DbPrepareQuery(sql, query));
    ui::DatasetModel model(*dataset, ui::FormatSettingsFromLocale(QLocale::system()));
    view.setModel(&model);
    for (int c = 0; c < model.columnCount(); ++c) view.setColumnWidth(c, 64);
    view.show();
    view.grab();  // paints the visible rows, reading their texts
    best = std::min(best, Now() - t0);
    first_cell = model.data(model.index(0, 1)).toString();
    view.setModel(nullptr);
  }
  std::printf(
      "first rows of %s shown in %.3f s (best of 3; first name \"%s\")  (goal < 0.2 s)  %s\n",
      query.c_str(), best, first_cell.toUtf8().constData(), best < 0.2 ? "PASS" : "MISS");

  // The whole result through the model: rows learnt a batch at a time, every 1000th row read.
  const long rss0 = MaxRssKiB();
  auto dataset = DbOpenQuery(DbPrepareQuery(sql, query));
  ui::DatasetModel model(*dataset, FormatSettings{});
  const double t0 = Now();
  while (model.canFetchMore({})) model.fetchMore({});
  const double fetched = Now() - t0;
  for (int row = 0; row < model.rowCount(); row += 1000) model.data(model.index(row, 0));
  const double all = Now() - t0;
  std::printf(
      "all %d rows fetched in %.2f s, every 1000th read by %.2f s; %lld rows' texts held; peak RSS "
      "grew by %.1f MiB\n",
      model.rowCount(), fetched, all, static_cast<long long>(model.CachedRows()),
      double(MaxRssKiB() - rss0) / 1024.0);
  return 0;
}
