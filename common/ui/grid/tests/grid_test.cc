// The data grid over real temporary tables and query results: far rows and counts arrive in
// slices while the event loop runs, Ctrl+End reaches the last row of a result whose size is not
// known yet, the counter, copying the selected cells, cut texts marked, a double click on a
// column border, and the wheel moving one record.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "common/ui/encoding.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "engine/dataset.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/sql/db_query.h"
#include "engine/sql/query_dataset.h"
#include "engine/sql/sql_session.h"

using namespace tablorix;
using tablorix::ui::DataGrid;
using tablorix::ui::DatasetModel;

namespace {

constexpr int kRows = 30000;

std::unique_ptr<QueryDataset> Numbers(SqlSession& sql, int n) {
  return std::make_unique<QueryDataset>(DbPrepareQuery(
      sql, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(n) + ") SELECT i, 'x' || i AS t FROM n"));
}

}  // namespace

class GridTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<SqlSession> sql_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    session_ = std::make_unique<Session>();
    session_->DbOpenDatabase(dir_.path().toStdString());
    session_->DbCreateTable(
        "BIG",
        {{"ID", paradox::kLong, 0}, {"NAME", paradox::kAlpha, 20}, {"AMOUNT", paradox::kNumber, 0}},
        1);
    OpenOptions w;
    w.read_only = false;
    auto c = session_->DbOpenTable("BIG", w);
    c->BeginBatch();
    for (int i = 1; i <= kRows; ++i) {
      c->Insert();
      c->SetValue("ID", Value::Int(i));
      c->SetValue("NAME", Value::Text(i == 2 ? "tab\there" : "n" + std::to_string(i)));
      c->SetValue("AMOUNT", Value::Double(i == 3 ? 873498.25 : i * 0.5));
      c->Post();
    }
    c->EndBatch();
    sql_ = std::make_unique<SqlSession>(*session_);
  }
  void cleanupTestCase() {
    sql_.reset();
    session_.reset();
  }

  // A table without a filter knows its count: every row is there at once, and the far end is
  // read without walking to it.
  void tableRowsKnownAtOnce() {
    TableDataset ds(session_->DbOpenTable("BIG"));
    DatasetModel m(ds, FormatSettings{});
    QCOMPARE(m.KnownCount(), int64_t(kRows));
    QCOMPARE(m.rowCount(), kRows);
    QVERIFY(!m.canFetchMore({}));
    QCOMPARE(m.data(m.index(kRows - 1, 0)).toString(), QString::number(kRows));
    QCOMPARE(m.data(m.index(kRows / 2, 1)).toString(), QStringLiteral("n%1").arg(kRows / 2 + 1));
    QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("1"));
    QVERIFY(!m.Busy());
  }

  // Behind a filter the count takes a walk: it runs in slices, the rows asked for meanwhile
  // still arrive (a table finds its place again), and the view learns every row at the end.
  void filteredCountInSlices() {
    auto cursor = session_->DbOpenTable("BIG");
    cursor->DbSetFilter("ID > 10", true);
    TableDataset ds(std::move(cursor));
    DatasetModel m(ds, FormatSettings{});
    QCOMPARE(m.KnownCount(), int64_t(-1));
    QSignalSpy known(&m, &DatasetModel::CountKnown);
    m.CountRows();
    QCOMPARE(m.data(m.index(1, 0)).toString(), QStringLiteral("12"));
    QTRY_COMPARE(m.KnownCount(), int64_t(kRows - 10));
    QCOMPARE(known.size(), 1);
    QCOMPARE(m.rowCount(), kRows - 10);
    QTRY_COMPARE(m.data(m.index(kRows - 11, 0)).toString(), QString::number(kRows));
  }

  // A result that can only be stepped: a far jump is not made in one go; the row shows blank
  // first and arrives from the event loop.
  void farRowsOfAResultArriveLater() {
    auto ds = Numbers(*sql_, 150000);
    DatasetModel m(*ds, FormatSettings{});
    m.CountRows();
    QVERIFY(m.Counting());  // too many to count in one slice
    QTRY_VERIFY_WITH_TIMEOUT(m.KnownCount() == 150000, 30000);
    QCOMPARE(m.rowCount(), 150000);
    // The count ended there: the last row is near.
    QCOMPARE(m.data(m.index(149999, 0)).toString(), QStringLiteral("150000"));
    // Back to the start is one run of the statement.
    QCOMPARE(m.data(m.index(0, 1)).toString(), QStringLiteral("x1"));
    // A row in the middle: the walk from the start takes more than one slice.
    QCOMPARE(m.data(m.index(100000, 0)), QVariant());
    QVERIFY(m.Busy());
    QTRY_COMPARE_WITH_TIMEOUT(m.data(m.index(100000, 0)).toString(), QStringLiteral("100001"),
                              30000);
  }

  // Ctrl+End on a result of unknown size counts it and then stands on its last row; the
  // counter shows the count once it is known.
  void ctrlEndReachesTheLastRow() {
    QMainWindow main;
    auto* panel = new QLabel(&main);
    panel->setObjectName(DataGrid::kCounterPanel);
    auto* grid = new DataGrid(&main);
    main.setCentralWidget(grid);
    grid->SetCounterShown(true);
    auto ds = Numbers(*sql_, 5000);
    DatasetModel m(*ds, FormatSettings{});
    grid->SetDatasetModel(&m);
    main.resize(500, 300);
    main.show();
    grid->setFocus();
    grid->setCurrentIndex(m.index(0, 1));
    QCOMPARE(panel->text(), QStringLiteral("?/1"));
    QVERIFY(m.rowCount() < 5000);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(grid->CurrentRow(), 4999);
    QCOMPARE(grid->currentIndex().column(), 1);
    QCOMPARE(panel->text(), QStringLiteral("5000/5000"));
    QTRY_COMPARE(m.data(m.index(4999, 1)).toString(), QStringLiteral("x5000"));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(grid->CurrentRow(), 0);
    QCOMPARE(panel->text(), QStringLiteral("5000/1"));
  }

  // The selected cells go to the clipboard as tab-separated lines; select-all takes them all;
  // a text holding a tab is quoted so that it stays one cell.
  void copiesTheSelection() {
    TableDataset ds(session_->DbOpenTable("BIG"));
    DatasetModel m(ds, FormatSettings{});
    DataGrid grid;
    grid.SetDatasetModel(&m);
    grid.resize(400, 300);
    grid.show();
    grid.selectionModel()->select(QItemSelection(m.index(0, 0), m.index(2, 1)),
                                  QItemSelectionModel::ClearAndSelect);
    grid.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("1\tn1\n2\t\"tab\there\"\n3\tn3"));
    grid.selectAll();
    const QString all = grid.SelectedText();
    QCOMPARE(all.count(QLatin1Char('\n')), kRows - 1);
    QVERIFY(all.endsWith(QStringLiteral("%1\tn%1\t%2").arg(kRows).arg(kRows * 0.5)));
    // Two separate cells: one line each, the unselected cell of a row left empty.
    grid.selectionModel()->select(m.index(5, 0), QItemSelectionModel::ClearAndSelect);
    grid.selectionModel()->select(m.index(6, 1), QItemSelectionModel::Select);
    QCOMPARE(grid.SelectedText(), QStringLiteral("6\t\n\tn7"));
  }

  // A value that does not fit shows that it is cut: texts lose their end, numbers their start.
  void cutTextsAreMarked() {
    TableDataset ds(session_->DbOpenTable("BIG"));
    DatasetModel m(ds, FormatSettings{});
    DataGrid grid;
    grid.SetDatasetModel(&m);
    QStyleOptionViewItem option;
    option.initFrom(&grid);
    auto* delegate = grid.itemDelegate();
    struct Probe : ui::GridDelegate {
      using ui::GridDelegate::GridDelegate;
      using ui::GridDelegate::initStyleOption;
    };
    Probe probe;
    probe.initStyleOption(&option, m.index(2, 2));
    QCOMPARE(option.text, QStringLiteral("873498,25"));
    QCOMPARE(option.textElideMode, Qt::ElideLeft);
    const QString shown = option.fontMetrics.elidedText(
        option.text, option.textElideMode,
        option.fontMetrics.horizontalAdvance(QStringLiteral("73498.2")));
    QVERIFY2(shown.startsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(dynamic_cast<ui::GridDelegate*>(delegate));
    QStyleOptionViewItem text_option;
    text_option.initFrom(&grid);
    probe.initStyleOption(&text_option, m.index(2, 1));
    QCOMPARE(text_option.textElideMode, Qt::ElideRight);
  }

  // A double click on the border after a column fits the column to its texts.
  void doubleClickOnBorderFitsColumn() {
    auto ds = std::make_unique<QueryDataset>(
        DbPrepareQuery(*sql_, "SELECT 'a rather long text that does not fit' AS t, 1 AS n"));
    DatasetModel m(*ds, FormatSettings{});
    DataGrid grid;
    grid.SetDatasetModel(&m);
    grid.resize(600, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.horizontalHeader();
    QCOMPARE(header->sectionSize(0), DataGrid::kColumnWidth);
    const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(border, header->height() / 2));
    QVERIFY2(header->sectionSize(0) >= grid.fontMetrics().horizontalAdvance(
                                           QStringLiteral("a rather long text that does not fit")),
             qPrintable(QString::number(header->sectionSize(0))));
  }

  // With the wheel moving records, one step is one record (up for a turn away from the user);
  // small touchpad steps add up; without it the wheel scrolls and the record stays.
  void wheelStepMovesOneRecord() {
    TableDataset ds(session_->DbOpenTable("BIG"));
    DatasetModel m(ds, FormatSettings{});
    DataGrid grid;
    grid.SetDatasetModel(&m);
    grid.resize(400, 300);
    grid.show();
    grid.setCurrentIndex(m.index(5, 0));
    auto wheel = [&](int delta) {
      QWheelEvent e(QPointF(50, 50), grid.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(grid.viewport(), &e);
    };
    grid.SetWheelMovesRecord(true);
    wheel(-120);
    QCOMPARE(grid.CurrentRow(), 6);
    wheel(120);
    wheel(120);
    QCOMPARE(grid.CurrentRow(), 4);
    wheel(-60);
    QCOMPARE(grid.CurrentRow(), 4);
    wheel(-60);
    QCOMPARE(grid.CurrentRow(), 5);
    wheel(0);  // no turn at all (a touchpad's start or end of a gesture): nothing moves
    QCOMPARE(grid.CurrentRow(), 5);
    grid.SetWheelMovesRecord(false);
    const int top = grid.verticalScrollBar()->value();
    wheel(-120);
    QCOMPARE(grid.CurrentRow(), 5);
    QVERIFY(grid.verticalScrollBar()->value() > top);
  }
};

QTEST_MAIN(GridTest)
#include "grid_test.moc"
