// The table browser, the export dialog and the import window, headless over real temporary
// tables, reached as a user reaches them: from the main window's table list, its context menu
// and the command line; editing and its refusals, the filter actions, the column-title order,
// the counter, the wheel; the import's log; the export's separator, quote and option cases, its
// stop button and its worksheet branches.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/Main.h"
#include "common/core/Seged.h"
#include "common/ui/InpStr.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/form_placement.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "exchange/ui/Betolt.h"
#include "exchange/ui/Hatarolt.h"
#include "exchange/ui/Tabla.h"
#include "workspace/ui/ChildWin.h"

using namespace tablorix;
using tablorix::app::TfrmMain;
using tablorix::exchange::Tfrm_Betolt;
using tablorix::exchange::Tfrm_Hatarolt;
using tablorix::exchange::Tfrm_Tabla;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Fruit: keyed on ID; \xF6 is ö in Windows-1250.
void MakeFruit(Session& s, const std::string& name) {
  s.DbCreateTable(name,
                  {{"ID", paradox::kLong, 0},
                   {"NEV", paradox::kAlpha, 12},
                   {"DARAB", paradox::kShort, 0},
                   {"NAP", paradox::kDate, 0},
                   {"IDO", paradox::kTime, 0},
                   {"MIKOR", paradox::kTimestamp, 0}},
                  1);
  OpenOptions w;
  w.read_only = false;
  auto c = s.DbOpenTable(name, w);
  const char* rows[][6] = {
      {"1", "abc", "3", "2018-01-02", "08:30:00", "2018-01-02T08:30:00"},
      {"2", "ab'c", "5", "2018-01-03", "09:00:00", "2018-01-03T09:00:00"},
      {"3", "k\xF6rte", "3", "2018-01-02", "10:00:00", "2018-01-04T10:00:00"},
  };
  for (const auto& r : rows) {
    c->Insert();
    for (int f = 0; f < 6; ++f) c->SetValue(f, Value::Text(r[f]));
    c->Post();
  }
}

std::vector<std::string> Names(Session& s, const std::string& table) {
  auto c = s.DbOpenTable(table);
  std::vector<std::string> names;
  for (c->First(); !c->Eof() && !c->IsEmpty(); c->Next()) names.push_back(c->AsText("NEV"));
  return names;
}

QString Cell(Tfrm_Tabla* b, int row, int column) {
  return b->Model()->data(b->Model()->index(row, column)).toString();
}

}  // namespace

class ExchangeUiTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString db_;
  std::unique_ptr<ui::MessageRecorder> recorder_;
  std::unique_ptr<TfrmMain> main_;
  int table_no_ = 0;

  // A fresh copy of the fruit table for each test.
  std::string FreshFruit() {
    const std::string name = "FRUIT" + std::to_string(++table_no_);
    MakeFruit(main_->session(), name);
    main_->RefreshLists();
    return name;
  }
  Tfrm_Tabla* Browse(const std::string& table) {
    if (!main_->SelectTableNamed(table)) return nullptr;
    main_->findChild<QAction*>("aSQLOpenTable")->trigger();
    return exchange::ActiveBrowser(main_->MDIClient);
  }
  QLabel* Counter() { return main_->StatusPanels[1]; }
  std::vector<ui::ShownMessage> Reports() {
    std::vector<ui::ShownMessage> r;
    for (const auto& m : recorder_->messages)
      if (m.kind == ui::MessageKind::kReport) r.push_back(m);
    return r;
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    for (const char* d : {"home", "config", "bin", "db"}) QDir(root_.path()).mkpath(d);
    qputenv("HOME", (root_.path() + "/home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toLocal8Bit());
    common::InitSharedPaths((root_.path() + "/bin/tablorix").toStdString());
    ui::SetWorkAreaOverride(common::WorkAreaRect{1280, 1024});
    db_ = root_.path() + "/db";
    recorder_ = std::make_unique<ui::MessageRecorder>();
    main_ = std::make_unique<TfrmMain>();
    main_->SetSplashEnabled(false);
    main_->resize(1000, 700);
    main_->show();
    main_->OpenDatabasePath(db_.toStdString());
    // A table bigger than a BIFF2 worksheet holds, long enough to stop an export of it.
    Session& s = main_->session();
    s.DbCreateTable("SOK", {{"ID", paradox::kLong, 0}, {"T", paradox::kAlpha, 20}}, 1);
    OpenOptions w;
    w.read_only = false;
    auto c = s.DbOpenTable("SOK", w);
    c->BeginBatch();
    for (int i = 1; i <= 200000; ++i) {
      c->Insert();
      c->SetValue(0, Value::Int(i));
      c->SetValue(1, Value::Text("sor " + std::to_string(i)));
      c->Post();
    }
    c->EndBatch();
    c.reset();
    main_->RefreshLists();
  }
  void init() { recorder_->messages.clear(); }
  void cleanup() {
    for (QMdiSubWindow* w : main_->MDIClient->subWindowList()) {
      if (Tfrm_Tabla* b = exchange::BrowserOf(w)) b->CloseTable();
      delete w;
    }
    ui::SetInpStrDriver({});
    exchange::SetImportDriver({});
    exchange::SetImportFileHook({});
    exchange::SetExportDriver({});
    exchange::SetExportSaveHook({});
    exchange::SetExportOpenHook({});
  }
  void cleanupTestCase() {
    main_.reset();
    recorder_.reset();
  }

  // --- Opening -----------------------------------------------------------------------------

  // From the list's double click and its context menu's default item: a browser captioned with
  // the table's name, 64-pixel columns, the counter showing the count first.
  void opensFromTheList() {
    const std::string t = FreshFruit();
    QVERIFY(main_->SelectTableNamed(t));
    QListWidgetItem* item = main_->ListBox1->currentItem();
    main_->ListBox1->scrollToItem(item);
    const QPoint at = main_->ListBox1->visualItemRect(item).center();
    // A real double click starts with a press on the item.
    QTest::mousePress(main_->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(main_->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(main_->ListBox1->viewport(), Qt::LeftButton, {}, at);
    Tfrm_Tabla* b = exchange::ActiveBrowser(main_->MDIClient);
    QVERIFY(b);
    QCOMPARE(b->windowTitle(), QString::fromStdString(t));
    QCOMPARE(b->parentWidget()->size(), QSize(567, 361));
    QCOMPARE(b->Model()->rowCount(), 3);
    QCOMPARE(b->Model()->columnCount(), 6);
    for (int c = 0; c < 6; ++c) QCOMPARE(b->DBGrid1->columnWidth(c), 64);
    QCOMPARE(b->DBGrid1->font().family(), QStringLiteral("Arial"));
    QCOMPARE(b->DBGrid1->font().pointSize(), 9);
    QCOMPARE(Counter()->text(), QStringLiteral("3/1"));
    QCOMPARE(Cell(b, 2, 1), QStringLiteral("körte"));

    // The context menu's default item is the same command.
    QMenu* menu = nullptr;
    for (QMenu* m : main_->findChildren<QMenu*>())
      if (m->defaultAction() && m->defaultAction()->objectName() == "aSQLOpenTable") menu = m;
    QVERIFY(menu);
    menu->defaultAction()->trigger();
    QCOMPARE(main_->MDIClient->subWindowList().size(), 2);
    QVERIFY(exchange::ActiveBrowser(main_->MDIClient) != b);
    QVERIFY(recorder_->messages.empty());
  }

  // A ".DB" file on the command line opens its folder and the table in a browser captioned with
  // the file's name.
  void opensFromTheCommandLine() {
    const std::string t = FreshFruit();
    auto w = std::make_unique<TfrmMain>();
    w->SetSplashEnabled(false);
    w->SetCommandLine({db_ + "/" + QString::fromStdString(t) + ".DB"});
    w->show();
    Tfrm_Tabla* b = exchange::ActiveBrowser(w->MDIClient);
    QVERIFY(b);
    QCOMPARE(b->windowTitle(), QString::fromStdString(t) + ".DB");
    QCOMPARE(b->Model()->rowCount(), 3);
    QCOMPARE(w->StatusPanels[1]->text(), QStringLiteral("3/1"));
    for (QMdiSubWindow* s : w->MDIClient->subWindowList()) {
      exchange::BrowserOf(s)->CloseTable();
      delete s;
    }
    w.reset();
    main_->activateWindow();
  }

  // A table that cannot be opened: the engine's message in the error report, the window stays
  // with an empty grid.
  void openErrorLeavesEmptyWindow() {
    main_->session().DbCreateTable("ELTUNT", {{"A", paradox::kLong, 0}}, 0);
    main_->RefreshLists();
    QVERIFY(main_->SelectTableNamed("ELTUNT"));
    QVERIFY(QFile::remove(db_ + "/ELTUNT.DB"));
    main_->findChild<QAction*>("aSQLOpenTable")->trigger();
    Tfrm_Tabla* b = exchange::ActiveBrowser(main_->MDIClient);
    QVERIFY(b);
    QCOMPARE(b->windowTitle(), QStringLiteral("ELTUNT"));
    QCOMPARE(b->Model(), nullptr);
    QCOMPARE(Reports().size(), size_t(1));
    QVERIFY2(Reports()[0].text.contains(QStringLiteral("ELTUNT")), qPrintable(Reports()[0].text));
    b->aRefreshExecute();  // nothing to refresh, nothing to report
    QCOMPARE(Reports().size(), size_t(1));
  }

  // --- Editing -----------------------------------------------------------------------------

  void editInsertDeleteRefresh() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    QVERIFY(b);
    ui::DataGrid* g = b->DBGrid1;
    ui::DatasetModel* m = b->Model();
    // Editing a cell: the row is in edit (indicator "I") showing the typed text; the table has
    // it once the row is left.
    g->setCurrentIndex(m->index(1, 1));
    QVERIFY(m->setData(m->index(1, 1), QStringLiteral("barack")));
    QCOMPARE(b->EditRow(), 1);
    QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));
    QCOMPARE(Cell(b, 1, 1), QStringLiteral("barack"));
    QCOMPARE(Names(main_->session(), t)[1], std::string("ab'c"));
    g->setCurrentIndex(m->index(2, 1));
    QTRY_COMPARE(Names(main_->session(), t)[1], std::string("barack"));
    QTRY_COMPARE(b->EditRow(), -1);
    QCOMPARE(g->CurrentRow(), 2);
    QCOMPARE(Counter()->text(), QStringLiteral("3/3"));

    // Ins opens a new row at the current one; typed values are posted when it is left.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Insert);
    QCOMPARE(b->EditRow(), 2);
    QVERIFY(b->Inserting());
    QCOMPARE(b->Model()->rowCount(), 4);
    QCOMPARE(b->Model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
    QVERIFY(b->Model()->setData(b->Model()->index(2, 0), QStringLiteral("10")));
    QVERIFY(b->Model()->setData(b->Model()->index(2, 1), QStringLiteral("dinnye")));
    QVERIFY(b->Model()->setData(b->Model()->index(2, 3), QStringLiteral("2019. 05. 06.")));
    g->setCurrentIndex(b->Model()->index(0, 1));
    QTRY_COMPARE(Names(main_->session(), t).size(), size_t(4));
    QTRY_COMPARE(b->EditRow(), -1);
    QCOMPARE(Names(main_->session(), t)[3], std::string("dinnye"));
    QCOMPARE(b->Model()->rowCount(), 4);
    QCOMPARE(Counter()->text(), QStringLiteral("4/1"));

    // A new row left untouched is dropped, not posted.
    QTest::keyClick(g, Qt::Key_Insert);
    QCOMPARE(b->Model()->rowCount(), 5);
    g->setCurrentIndex(b->Model()->index(3, 1));
    QCOMPARE(b->Model()->rowCount(), 4);
    QCOMPARE(b->EditRow(), -1);
    // Down on the last row opens one at the end; Esc drops it.
    g->setCurrentIndex(b->Model()->index(3, 1));
    QTest::keyClick(g, Qt::Key_Down);
    QCOMPARE(b->Model()->rowCount(), 5);
    QCOMPARE(g->CurrentRow(), 4);
    QTest::keyClick(g, Qt::Key_Escape);
    QCOMPARE(b->Model()->rowCount(), 4);

    // Ctrl+Del deletes at once, asking nothing.
    g->setCurrentIndex(b->Model()->index(0, 1));
    QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(Names(main_->session(), t),
             (std::vector<std::string>{"barack", "k\xF6rte", "dinnye"}));
    QCOMPARE(b->Model()->rowCount(), 3);
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("barack"));
    QVERIFY(recorder_->messages.empty());

    // Another browser's posted change shows here after "Frissít" (F5 in the browser refreshes;
    // the main window's F5 does not run).
    Tfrm_Tabla* other = exchange::OpenTableBrowser(main_->MDIClient, main_->session(), t);
    other->Model()->setData(other->Model()->index(0, 1), QStringLiteral("szilva"));
    other->CheckBrowseMode();
    QCOMPARE(Names(main_->session(), t)[0], std::string("szilva"));
    main_->MDIClient->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    QSignalSpy refreshed(b->aRefresh, &QAction::triggered);
    QSignalSpy ran(main_->findChild<QAction*>("aRun"), &QAction::triggered);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_F5);
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(ran.size(), 0);
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("szilva"));
    QVERIFY(recorder_->messages.empty());
  }

  // A row the table refuses (its key is taken) stays in edit with what was typed and the
  // engine's message is reported; Esc cancels it. A text too long for its field is refused at
  // once.
  void refusedRowKeepsTypedValues() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    ui::DataGrid* g = b->DBGrid1;
    g->setFocus();
    g->setCurrentIndex(b->Model()->index(0, 0));
    QTest::keyClick(g, Qt::Key_Insert);
    QVERIFY(b->Model()->setData(b->Model()->index(0, 0), QStringLiteral("2")));
    QVERIFY(b->Model()->setData(b->Model()->index(0, 1), QStringLiteral("dupla")));
    g->setCurrentIndex(b->Model()->index(2, 1));
    QTRY_COMPARE(Reports().size(), size_t(1));
    QVERIFY2(Reports()[0].text.contains(QStringLiteral("key"), Qt::CaseInsensitive),
             qPrintable(Reports()[0].text));
    QCOMPARE(g->CurrentRow(), 0);
    QVERIFY(b->Inserting());
    QCOMPARE(Cell(b, 0, 0), QStringLiteral("2"));
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("dupla"));
    QCOMPARE(Names(main_->session(), t).size(), size_t(3));
    // Closing the window does not lose it either: the refusal keeps the window open.
    QVERIFY(!b->parentWidget()->close());
    QCOMPARE(Reports().size(), size_t(2));
    // Corrected, it goes in.
    QVERIFY(b->Model()->setData(b->Model()->index(0, 0), QStringLiteral("20")));
    b->CheckBrowseMode();
    QCOMPARE(Names(main_->session(), t).size(), size_t(4));

    // An edit refused likewise, then cancelled with Esc: the old value is back.
    g->setCurrentIndex(b->Model()->index(1, 0));
    QVERIFY(b->Model()->setData(b->Model()->index(1, 0), QStringLiteral("3")));
    g->setCurrentIndex(b->Model()->index(3, 0));
    QTRY_COMPARE(Reports().size(), size_t(3));
    QCOMPARE(g->CurrentRow(), 1);
    QCOMPARE(Cell(b, 1, 0), QStringLiteral("3"));
    QTest::keyClick(g, Qt::Key_Escape);
    QCOMPARE(b->EditRow(), -1);
    QCOMPARE(Cell(b, 1, 0), QStringLiteral("2"));

    // Text that does not fit its field, or is no number for a number field.
    QVERIFY(!b->Model()->setData(b->Model()->index(1, 1), QStringLiteral("far too long a name")));
    QVERIFY(!b->Model()->setData(b->Model()->index(1, 2), QStringLiteral("sok")));
    QTRY_COMPARE(Reports().size(), size_t(5));
    QCOMPARE(Names(main_->session(), t)[1], std::string("ab'c"));
  }

  // --- Filters and order -------------------------------------------------------------------

  void filterActionsBuildTheExpressions() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    ui::DataGrid* g = b->DBGrid1;
    auto at = [&](int row, int column) { g->setCurrentIndex(b->Model()->index(row, column)); };
    at(0, 1);
    b->aSzurKijelolExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NEV='abc')"));
    QVERIFY(b->ToolButton7->isChecked());
    QCOMPARE(b->Model()->rowCount(), 1);
    QCOMPARE(Counter()->text(), QStringLiteral("1/1"));
    at(0, 2);
    b->aSzurKizarExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NEV='abc') and (DARAB<>3)"));
    QCOMPARE(b->Model()->rowCount(), 0);
    b->aSzurFeloldExecute();
    QVERIFY(!b->ToolButton7->isChecked());
    QCOMPARE(b->Table()->filter(), std::string());
    QCOMPARE(b->Model()->rowCount(), 3);

    // A quote inside the value is doubled; date and time are quoted.
    at(1, 1);
    b->aSzurKijelolExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NEV='ab''c')"));
    QCOMPARE(Cell(b, 0, 0), QStringLiteral("2"));
    b->aSzurFeloldExecute();
    at(0, 3);
    b->aSzurKijelolExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NAP='2018. 01. 02.')"));
    QCOMPARE(b->Model()->rowCount(), 2);
    at(0, 4);
    b->aSzurKizarExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NAP='2018. 01. 02.') and (IDO<>'8:30:00')"));
    QCOMPARE(b->Model()->rowCount(), 1);
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("körte"));

    // A date-and-time value goes in bare, and the engine's filter reads it.
    at(0, 5);
    const std::string when = Cell(b, 0, 5).toStdString();
    b->aSzurKijelolExecute();
    QVERIFY(Reports().empty());
    QCOMPARE(b->Table()->filter(),
             "(NAP='2018. 01. 02.') and (IDO<>'8:30:00') and (MIKOR=" + when + ")");
    QVERIFY(b->ToolButton7->isChecked());
    QCOMPARE(b->Model()->rowCount(), 1);
    // A rejected filter (a condition typed wrong): the report shows the engine's message, the
    // filter in force and the button stay.
    ui::SetInpStrDriver([](ui::Tfrm_InpStr& d) {
      d.Edit1->setText(QStringLiteral("=?"));
      return true;
    });
    const std::string before = b->Table()->filter();
    at(0, 1);
    b->aSzurendoExecute();
    QCOMPARE(Reports().size(), size_t(1));
    QCOMPARE(b->Table()->filter(), before);
    QVERIFY(b->ToolButton7->isChecked());
    QCOMPARE(b->Model()->rowCount(), 1);

    // "Szűrendő": the condition as typed, after the field name.
    b->aSzurFeloldExecute();
    QString caption, prompt;
    ui::SetInpStrDriver([&](ui::Tfrm_InpStr& d) {
      caption = d.windowTitle();
      prompt = d.Label1->text();
      d.Edit1->setText(QStringLiteral("='körte'"));
      return true;
    });
    at(0, 1);
    b->aSzurendoExecute();
    QCOMPARE(caption, QStringLiteral("Szűrendő"));
    QCOMPARE(prompt, QStringLiteral("Pl. ='feltétel'"));
    QCOMPARE(b->Table()->filter(), std::string("(NEV='k\xF6rte')"));
    QCOMPARE(b->Model()->rowCount(), 1);
    // "Mégsem" changes nothing.
    ui::SetInpStrDriver([](ui::Tfrm_InpStr&) { return false; });
    b->aSzurendoExecute();
    QCOMPARE(b->Table()->filter(), std::string("(NEV='k\xF6rte')"));

    // With no filter in force, "Szűrés feloldása" only releases the button: the row stays.
    b->aSzurFeloldExecute();
    at(2, 1);
    b->ToolButton7->setChecked(true);
    b->aSzurFeloldExecute();
    QVERIFY(!b->ToolButton7->isChecked());
    QCOMPARE(g->CurrentRow(), 2);
    QCOMPARE(Reports().size(), size_t(1));
  }

  // A title click orders by an index that fits, makes idx_ + field once when none does, and
  // fails cleanly while another browser holds the table.
  void titleClickOrders() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    QHeaderView* header = b->DBGrid1->horizontalHeader();
    auto click = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    click(0);  // the key's field: an order, nothing made
    QCOMPARE(main_->session().DbListIndexes(t).size(), size_t(1));
    click(1);
    QCOMPARE(main_->session().DbListIndexes(t), (std::vector<std::string>{"", "idx_NEV"}));
    // The main window's index list shows the new index at once.
    QCOMPARE(main_->ListBox3->count(), 2);
    QCOMPARE(main_->ListBox3->item(1)->text(), QStringLiteral("idx_NEV"));
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("ab'c"));
    QCOMPARE(Cell(b, 2, 1), QStringLiteral("körte"));
    QCOMPARE(b->DBGrid1->currentIndex().column(), 1);
    click(1);
    QCOMPARE(main_->session().DbListIndexes(t).size(), size_t(2));
    QVERIFY(recorder_->messages.empty());
    // Held by another browser: the index cannot be made; this one keeps its rows and order.
    Tfrm_Tabla* other = exchange::OpenTableBrowser(main_->MDIClient, main_->session(), t);
    QVERIFY(other);
    click(2);
    QCOMPARE(Reports().size(), size_t(1));
    QVERIFY2(Reports()[0].text.contains(QStringLiteral("busy")), qPrintable(Reports()[0].text));
    QCOMPARE(main_->session().DbListIndexes(t).size(), size_t(2));
    QVERIFY(b->Table() && b->Table()->IsOpen());
    QCOMPARE(b->Model()->rowCount(), 3);
    QCOMPARE(Cell(b, 0, 1), QStringLiteral("ab'c"));
  }

  // The counter: the count first, then the current record, after every move; a filter's count
  // as soon as it is known.
  void counterFollowsMoves() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    QCOMPARE(Counter()->text(), QStringLiteral("3/1"));
    b->DBGrid1->setFocus();
    QTest::keyClick(b->DBGrid1, Qt::Key_Down);
    QCOMPARE(Counter()->text(), QStringLiteral("3/2"));
    QTest::keyClick(b->DBGrid1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(Counter()->text(), QStringLiteral("3/3"));
    b->DBGrid1->setCurrentIndex(b->Model()->index(0, 2));
    b->aSzurKijelolExecute();
    QCOMPARE(Counter()->text(), QStringLiteral("2/1"));
    b->parentWidget()->close();
    QCOMPARE(Counter()->text(), QStringLiteral("2/1"));  // not cleared when the browser goes
  }

  // The wheel over the browser's grid moves one record a step; other windows keep their own
  // wheel (the SQL editor scrolls).
  void wheelMovesBrowserRecordsOnly() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    auto wheel = [](QWidget* w, int delta) {
      QWheelEvent e(QPointF(20, 20), w->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(w, &e);
    };
    wheel(b->DBGrid1->viewport(), -120);
    QCOMPARE(b->DBGrid1->CurrentRow(), 1);
    wheel(b->DBGrid1->viewport(), 120);
    QCOMPARE(b->DBGrid1->CurrentRow(), 0);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "select " + std::to_string(i) + ";\r\n";
    workspace::TMDIChild* sql =
        workspace::OpenSqlWindow(main_->MDIClient, QStringLiteral("Noname9.sql"), text);
    sql->parentWidget()->resize(500, 300);
    const int before = sql->Memo1->verticalScrollBar()->value();
    wheel(sql->Memo1->viewport(), -120);
    QVERIFY(sql->Memo1->verticalScrollBar()->value() > before);
    QCOMPARE(b->DBGrid1->CurrentRow(), 0);
    sql->Memo1->setModified(false);
  }

  // --- Import ------------------------------------------------------------------------------

  void importLoadsAndLogsByGutterNumber() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    const QString file = root_.path() + "/load.csv";
    // Line 0 the header; line 2 takes a key that exists; line 4 is edited before the load.
    WriteAll(file, "id;nev;darab\r\n4;alma;1\r\n1;dupla;2\r\n5;\"idezett\";   \r\n6;regi;3\r\n");
    exchange::SetImportFileHook([&] { return file; });
    bool ran = false;
    exchange::SetImportDriver([&](Tfrm_Betolt& d) {
      ran = true;
      QCOMPARE(d.windowTitle(), QStringLiteral("CSV állomány betöltés"));
      QCOMPARE(d.size(), QSize(714, 598));
      QCOMPARE(d.SynEdit1->font().family(), QStringLiteral("Courier New"));
      QCOMPARE(d.SynEdit1->font().pixelSize(), 12);
      QCOMPARE(d.PageControl1->tabText(0), QStringLiteral("Betöltendő"));
      QCOMPARE(d.PageControl1->tabText(1), QStringLiteral("Napló"));
      QCOMPARE(d.CheckListBox1->width(), 121);
      d.aMegnyit->trigger();
      QCOMPARE(d.CheckListBox1->count(), 3);
      QCOMPARE(d.CheckListBox1->item(1)->text(), QStringLiteral("[nev]"));
      // The gutter counts from 0, as the log does.
      char number[16] = {};
      d.SynEdit1->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, 2, number);
      QCOMPARE(QString::fromLatin1(number), QStringLiteral("2"));
      d.SynEdit1->setText(d.SynEdit1->text().replace(QStringLiteral("regi"), QStringLiteral("uj")));
      d.CheckListBox1->item(2)->setCheckState(Qt::Unchecked);
      QCOMPARE(d.aBetolt->shortcut(), QKeySequence(Qt::Key_F3));
      d.aBetolt->trigger();
      QCOMPARE(d.PageControl1->currentIndex(), 1);
      const QStringList log = d.SynEdit2->text().split(QLatin1Char('\n'));
      QCOMPARE(log.size(), 3);
      QCOMPARE(log[0], QStringLiteral("File betöltés indul..."));
      QVERIFY2(log[1].startsWith(QStringLiteral("Sor: 2 Hiba: ")), qPrintable(log[1]));
      QCOMPARE(log[2], QStringLiteral("File betöltés kész: 3 sor betöltve"));
      QCOMPARE(d.ProgressBar1->value(), 0);
      // "Mentés" writes the edited text back.
      QCOMPARE(d.aMent->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
      d.aMent->trigger();
    });
    b->DBGrid1->setFocus();
    QTest::keyClick(b->DBGrid1, Qt::Key_I, Qt::ControlModifier);
    QVERIFY(ran);
    QVERIFY(ReadAll(file).contains("6;uj;3"));
    QCOMPARE(Names(main_->session(), t),
             (std::vector<std::string>{"abc", "ab'c", "k\xF6rte", "alma", "idezett", "uj"}));
    // The browser is not refreshed by the load.
    QCOMPARE(b->Model()->rowCount(), 3);
    b->aRefreshExecute();
    QCOMPARE(b->Model()->rowCount(), 6);
    auto c = main_->session().DbOpenTable(t);
    for (c->First(); !c->Eof(); c->Next())
      if (c->AsText("NEV") == "uj") QVERIFY(c->IsNull("DARAB"));  // its column was unchecked
    QVERIFY(recorder_->messages.empty());
  }

  // "Megállít" ends a long load before its next line; the other commands wait meanwhile, and
  // closing the window during the load stops it too.
  void importStopsOnRequest() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    const QString file = root_.path() + "/long.csv";
    exchange::SetImportFileHook([&] { return file; });
    const int lines = 100000;
    for (const bool by_closing : {false, true}) {
      QByteArray text = "id;nev\r\n";
      for (int i = 0; i < lines; ++i)
        text += QByteArray::number((by_closing ? 1000000 : 100) + i) + ";x\r\n";
      WriteAll(file, text);
      const size_t before = Names(main_->session(), t).size();
      bool busy_seen = false;
      exchange::SetImportDriver([&](Tfrm_Betolt& d) {
        d.aMegnyit->trigger();
        QVERIFY(!d.aMegallit->isEnabled());
        QTimer::singleShot(0, &d, [&] {
          busy_seen = d.Running() && !d.aBetolt->isEnabled() && !d.aBezar->isEnabled() &&
                      d.aMegallit->isEnabled();
          if (by_closing)
            d.reject();
          else
            d.aMegallit->trigger();
        });
        d.aBetolt->trigger();
        QVERIFY(!d.Running());
        QVERIFY(d.isVisible());  // the window stays to show the log
        QVERIFY(!d.aMegallit->isEnabled());
        QVERIFY(d.aBetolt->isEnabled());
        const QStringList log = d.SynEdit2->text().split(QLatin1Char('\n'));
        QVERIFY2(log.back().startsWith(QStringLiteral("File betöltés megállítva: ")),
                 qPrintable(log.back()));
      });
      QTest::keyClick(b->DBGrid1, Qt::Key_I, Qt::ControlModifier);
      QVERIFY(busy_seen);
      const size_t rows = Names(main_->session(), t).size();
      QVERIFY(rows > before);
      QVERIFY(rows < before + size_t(lines));
    }
    QVERIFY(recorder_->messages.empty());
  }

  // --- Export ------------------------------------------------------------------------------

  void exportDialogCases() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    const QString out = root_.path() + "/out.csv";
    struct Case {
      int separator, quote;
      bool names, no_header;
      QByteArray first_lines;
    };
    const Case cases[] = {
        {0, 2, false, false, "ID;NEV;DARAB;NAP;IDO;MIKOR;\r\n1;abc;3;2018. 01. 02.;8:30:00;"},
        {1, 1, false, false, "'ID'\t'NEV'\t'DARAB'\t'NAP'\t'IDO'\t'MIKOR'\t\r\n'1'\t'abc'\t"},
        {2, 0, true, false,
         "\"ID\",\"NEV\",\"DARAB\",\"NAP\",\"IDO\",\"MIKOR\",\r\n\"1\",\"abc\","},
        {3, 2, false, true, "\r\n1|abc|3|"},
    };
    QString shown_name;
    exchange::SetExportDriver([&](Tfrm_Hatarolt& d) {
      shown_name = d.Edit1->text();
      QCOMPARE(d.windowTitle(), QStringLiteral("Határolt szöveg export"));
      QCOMPARE(d.size(), QSize(635, 387));
      QCOMPARE(d.CheckListBox1->count(), 6);
      QVERIFY(d.Separators[0]->isChecked());
      QVERIFY(d.Quotes[2]->isChecked());
      QVERIFY(!d.Button3->isEnabled());
      for (const Case& c : cases) {
        d.Separators[c.separator]->setChecked(true);
        d.Quotes[c.quote]->setChecked(true);
        d.CheckBox2->setChecked(c.names);
        d.CheckBox3->setChecked(c.no_header);
        d.Edit1->setText(out);
        d.Button1Click();
        const QByteArray bytes = ReadAll(out);
        QVERIFY2(bytes.startsWith(c.first_lines), bytes.constData());
        QCOMPARE(bytes.count("\r\n"), 4);
      }
      // Unchecked fields stay out; "egyik sem" then "összes".
      d.Button5Click();
      d.CheckListBox1->item(1)->setCheckState(Qt::Checked);
      d.Separators[0]->setChecked(true);
      d.Quotes[2]->setChecked(true);
      d.CheckBox3->setChecked(false);
      d.Button1Click();
      QCOMPARE(ReadAll(out), QByteArray("NEV;\r\nabc;\r\nab'c;\r\nk\xF6rte;\r\n"));
      // The encoding box: Windows-1250 by default (the setting's), UTF-8 with or without a BOM.
      QCOMPARE(d.EncodingBox->currentText(), QStringLiteral("Windows-1250"));
      d.EncodingBox->setCurrentIndex(1);
      d.Button1Click();
      QCOMPARE(ReadAll(out), QByteArray("NEV;\r\nabc;\r\nab'c;\r\nk\xC3\xB6rte;\r\n"));
      d.EncodingBox->setCurrentIndex(2);
      d.Button1Click();
      QCOMPARE(ReadAll(out), QByteArray("\xEF\xBB\xBFNEV;\r\nabc;\r\nab'c;\r\nk\xC3\xB6rte;\r\n"));
      d.EncodingBox->setCurrentIndex(0);
      d.Button4Click();
      QVERIFY(d.IsFieldChecked(QStringLiteral("nap")));
      // The file name box turns light blue while it has the focus.
      d.Edit1->setFocus();
      QCOMPARE(d.Edit1->palette().color(QPalette::Base), QColor(0xA6, 0xCA, 0xF0));
    });
    main_->findChild<QAction*>("aExpCsv")->trigger();
    QCOMPARE(shown_name, QString::fromStdString(t) + ".CSV");
    int infos = 0;
    for (const auto& m : recorder_->messages) {
      QCOMPARE(m.kind, ui::MessageKind::kInfo);
      QCOMPARE(m.text, out + " file kész.");
      ++infos;
    }
    QCOMPARE(infos, 7);
    QVERIFY(b);
  }

  // The stop button ends a long text export after the records written so far; the window kept
  // running meanwhile.
  void exportStopsOnRequest() {
    Tfrm_Tabla* b = Browse("SOK");
    const QString out = root_.path() + "/sok.csv";
    exchange::SetExportDriver([&](Tfrm_Hatarolt& d) {
      d.Edit1->setText(out);
      bool was_running = false;
      // Stopped once some records are written (the progress bar has moved).
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &d, [&] {
        if (d.ProgressBar1->value() == 0) return;
        poll.stop();
        was_running = d.Running() && d.Button3->isEnabled() && !d.Button1->isEnabled();
        QTest::mouseClick(d.Button3, Qt::LeftButton);
      });
      poll.start(1);
      d.Button1Click();
      QVERIFY(was_running);
      QVERIFY(!d.Button3->isEnabled());
      QVERIFY(!d.Running());
    });
    main_->findChild<QAction*>("aExpCsv")->trigger();
    const QByteArray bytes = ReadAll(out);
    const int lines = int(bytes.count("\r\n"));
    QVERIFY2(lines >= 2 && lines < 200001, qPrintable(QString::number(lines)));
    QVERIFY(bytes.startsWith("ID;T;\r\n1;sor 1;\r\n"));
    QCOMPARE(recorder_->messages.size(), size_t(1));
    QCOMPARE(recorder_->messages[0].text, out + " file kész.");
    QVERIFY(b);
  }

  // Worksheets: ".xlsx" is offered beside ".xls" and writes a workbook; ".xls" refuses a table
  // larger than the format holds before it writes anything; "Export után megnyitás" opens the
  // file and closes the dialog.
  void exportWorksheets() {
    const std::string t = FreshFruit();
    Browse(t);
    const QString xlsx = root_.path() + "/out.xlsx";
    const QString xls = root_.path() + "/out.xls";
    QString opened;
    exchange::SetExportOpenHook([&](const QString& name) { opened = name; });
    int result = -1;
    exchange::SetExportDriver([&](Tfrm_Hatarolt& d) {
      d.Edit1->setText(xlsx);
      d.Button1Click();
      QVERIFY(ReadAll(xlsx).startsWith("PK"));
      d.Edit1->setText(xls);
      d.CheckBox4->setChecked(true);
      d.Button1Click();
      QVERIFY(ReadAll(xls).startsWith(QByteArray("\x09\x00", 2)));
      result = d.result();
    });
    main_->findChild<QAction*>("aExpCsv")->trigger();
    QCOMPARE(opened, xls);
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(recorder_->messages.empty());  // the worksheet branch shows no message

    // Too many rows for .xls: refused before the file is made.
    Browse("SOK");
    const QString big = root_.path() + "/big.xls";
    exchange::SetExportDriver([&](Tfrm_Hatarolt& d) {
      d.Edit1->setText(big);
      ui::RunReported(&d, [&] { d.Button1Click(); });
    });
    main_->findChild<QAction*>("aExpCsv")->trigger();
    QCOMPARE(Reports().size(), size_t(1));
    QVERIFY(!QFile::exists(big));
  }

  // "CSV export" on an SQL window without a result says so; on one with a result the dialog
  // opens on it, named after the window.
  void exportFromSqlWindow() {
    workspace::TMDIChild* w =
        workspace::OpenSqlWindow(main_->MDIClient, QStringLiteral("lekerdezes.sql"), "select 1");
    main_->findChild<QAction*>("aExpCsv")->trigger();
    QCOMPARE(recorder_->messages.size(), size_t(1));
    QCOMPARE(recorder_->messages[0].text, QStringLiteral("Nincs exportálható adat"));
    QCOMPARE(recorder_->messages[0].kind, ui::MessageKind::kError);
    workspace::RunSqlInWindow(w, *main_->sql(), {});
    QString name;
    int fields = 0;
    exchange::SetExportDriver([&](Tfrm_Hatarolt& d) {
      name = d.Edit1->text();
      fields = d.CheckListBox1->count();
    });
    main_->findChild<QAction*>("aExpCsv")->trigger();
    QCOMPARE(name, QStringLiteral("lekerdezes.CSV"));
    QCOMPARE(fields, 1);
    w->Memo1->setModified(false);
  }

  // The main window's "Mindet kijelöl" and "Másol" on a result grid: every cell as tab-separated
  // lines on the clipboard.
  void editCommandsOnTheResultGrid() {
    workspace::TMDIChild* w = workspace::OpenSqlWindow(
        main_->MDIClient, QStringLiteral("masol.sql"),
        "select 1 as a, 'x' as b union all select 2, 'y' union all select 3, 'z'");
    workspace::RunSqlInWindow(w, *main_->sql(), {});
    w->DBGrid1->setFocus();
    QApplication::setActiveWindow(main_.get());
    QTRY_VERIFY(w->DBGrid1->hasFocus());
    main_->findChild<QAction*>("EditSelectAll1")->trigger();
    main_->findChild<QAction*>("EditCopy1")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1\tx\n2\ty\n3\tz"));
    QVERIFY(recorder_->messages.empty());
    w->Memo1->setModified(false);
  }

  // Another database opened: every browser lets go of its table and shows an empty grid.
  void anotherDatabaseClosesTheBrowsers() {
    const std::string t = FreshFruit();
    Tfrm_Tabla* b = Browse(t);
    QVERIFY(b->Table());
    main_->OpenDatabasePath(db_.toStdString());
    QVERIFY(!b->Table());
    QCOMPARE(b->Model(), nullptr);
    b->aRefreshExecute();
    b->aSzurKijelolExecute();
    b->DBGrid1TitleClick(0);
    QVERIFY(recorder_->messages.empty());
    // The table is free again: it can be packed (opened exclusively).
    main_->session().DbPackTable(t, "PARADOX");
  }
};

// A Hungarian user's formats: "2018. 01. 02.", "8:30:00", decimal comma.
int main(int argc, char** argv) {
  qputenv("LC_ALL", "hu_HU.UTF-8");
  QApplication app(argc, argv);
  ExchangeUiTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "exchange_ui_test.moc"
