// Printing through the main window's commands, headless over real temporary tables: the grid
// report rendered into PDF files read back with pdftotext and pdfinfo (poppler-utils; the test
// fails when they are missing): a browser's filtered rows in its order over several pages, the
// preview, an empty result, the SQL text, the "Nincs nyomtatható adat" cases and the question
// asked when no printer is installed.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/Main.h"
#include "common/core/Seged.h"
#include "common/ui/form_placement.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "exchange/ui/Tabla.h"
#include "printing/ui/rptGridPrint.h"
#include "workspace/ui/ChildWin.h"

using namespace tablorix;
using tablorix::app::TfrmMain;

namespace {

QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return QStringLiteral("<%1 did not start>").arg(program);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& pdf) { return Run("pdftotext", {"-layout", pdf, "-"}); }

int PdfPages(const QString& pdf) {
  const QString info = Run("pdfinfo", {pdf});
  for (const QString& line : info.split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

}  // namespace

class PrintingUiTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  std::unique_ptr<ui::MessageRecorder> recorder_;
  std::unique_ptr<TfrmMain> main_;
  QString pdf_;

  QAction* Action(const char* name) { return main_->findChild<QAction*>(name); }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    // The tools the test reads the PDF files with must be there: no silent skip.
    QVERIFY2(!Run("pdftotext", {"-v"}).startsWith("<"), "pdftotext (poppler-utils) is missing");
    for (const char* d : {"home", "config", "bin", "db"}) QDir(root_.path()).mkpath(d);
    qputenv("HOME", (root_.path() + "/home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root_.path() + "/config").toLocal8Bit());
    common::InitSharedPaths((root_.path() + "/bin/tablorix").toStdString());
    ui::SetWorkAreaOverride(common::WorkAreaRect{1280, 1024});
    recorder_ = std::make_unique<ui::MessageRecorder>();
    main_ = std::make_unique<TfrmMain>();
    main_->SetSplashEnabled(false);
    main_->resize(1000, 700);
    main_->show();
    // The table is there before the database opens, so SQL sees it.
    Session s;
    s.DbOpenDatabase((root_.path() + "/db").toStdString());
    s.DbCreateTable(
        "ARU",
        {{"ID", paradox::kLong, 0}, {"NEV", paradox::kAlpha, 20}, {"AR", paradox::kNumber, 0}}, 1);
    OpenOptions w;
    w.read_only = false;
    auto c = s.DbOpenTable("ARU", w);
    for (int i = 1; i <= 120; ++i) {
      c->Insert();
      c->SetValue(0, Value::Int(i));
      c->SetValue(1, Value::Text("aru" + std::to_string(1000 - i)));
      c->SetValue(2, Value::Double(i % 2 ? 1.5 : 2.5));
      c->Post();
    }
    c.reset();
    main_->OpenDatabasePath((root_.path() + "/db").toStdString());
    // No printer here: every print goes to the PDF file named below.
    printing::SetPrinterPresentOverride([] { return false; });
    printing::SetPdfNameHook([this] { return pdf_; });
  }
  void init() {
    recorder_->messages.clear();
    recorder_->answer = true;
    pdf_ = root_.path() + "/out.pdf";
    QFile::remove(pdf_);
  }
  void cleanup() {
    for (QMdiSubWindow* w : main_->MDIClient->subWindowList()) {
      if (auto* b = exchange::BrowserOf(w)) b->CloseTable();
      if (auto* s = workspace::SqlWindowOf(w)) s->Memo1->setModified(false);
      delete w;
    }
    printing::SetPreviewDriver({});
  }
  void cleanupTestCase() {
    main_.reset();
    recorder_.reset();
  }

  // "Nyomtat" on a browser with a filter and a title-click order: only the filtered rows, in
  // that order, over as many pages as they need, each with the header and the footer; with no
  // printer installed the user is asked and the report goes to a PDF file.
  void browserPrintsItsFilteredRowsInOrder() {
    QVERIFY(main_->SelectTableNamed("ARU"));
    Action("aSQLOpenTable")->trigger();
    exchange::Tfrm_Tabla* b = exchange::ActiveBrowser(main_->MDIClient);
    QVERIFY(b);
    b->DBGrid1->setCurrentIndex(b->Model()->index(0, 2));  // AR 1,5
    b->aSzurKijelolExecute();
    b->DBGrid1TitleClick(1);  // by NEV: idx_NEV is made
    QCOMPARE(b->Model()->rowCount(), 60);
    Action("aNyomtat")->trigger();
    QCOMPARE(recorder_->messages.size(), size_t(1));
    QCOMPARE(recorder_->messages[0].kind, ui::MessageKind::kQuestion);
    QVERIFY(recorder_->messages[0].text.contains(QStringLiteral("Nincs telepített nyomtató")));
    QVERIFY(QFile::exists(pdf_));
    const QString text = PdfText(pdf_);
    const int pages = PdfPages(pdf_);
    QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));
    QCOMPARE(text.count(QStringLiteral("qrGridPrint")), pages);
    QCOMPARE(text.count(QStringLiteral("Vintrel")), pages);
    for (int p = 1; p <= pages; ++p) QVERIFY(text.contains(QStringLiteral("oldal: %1").arg(p)));
    QCOMPARE(text.count(QStringLiteral("ARU")), 2 * pages);  // title and footer title
    // Every odd ID (AR 1,5) once, in NEV's order (the names fall as the IDs rise), none other.
    int last = -1;
    for (int id = 119; id >= 1; id -= 2) {
      const int at = text.indexOf(QStringLiteral("aru%1").arg(1000 - id));
      QVERIFY2(at > last, qPrintable(QString::number(id)));
      last = at;
    }
    for (int id = 2; id <= 120; id += 2)
      QVERIFY(!text.contains(QStringLiteral("aru%1").arg(1000 - id)));
    QVERIFY(text.contains(QStringLiteral("1,5")));
    // The browser stands where it stood.
    QCOMPARE(b->Model()->rowCount(), 60);

    // A long report can be cancelled between its pages: what was laid out goes no further.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(root_.path() + "/cancelled.pdf");
    const auto layout = printing::GridLayoutOf(*b->DBGrid1, QStringLiteral("ARU"), 8);
    int asked = 0;
    const int laid_out = printing::RenderGridReport(pdf, layout, *b->ExportSet(),
                                                    [&](int, int64_t) { return ++asked == 1; });
    QCOMPARE(laid_out, 1);
    QCOMPARE(asked, 1);
    QCOMPARE(b->Model()->rowCount(), 60);
  }

  // "Nyom.kép" on a result grid: the preview window captioned with the SQL window's caption,
  // rendering the same report; a result with no records prints the header and footer only.
  void previewAndEmptyResult() {
    workspace::TMDIChild* w = workspace::OpenSqlWindow(main_->MDIClient, QStringLiteral("arak.sql"),
                                                       "select NEV, AR from ARU where ID <= 3");
    workspace::RunSqlInWindow(w, *main_->sql(), {});
    QString caption;
    printing::SetPreviewDriver([&](QPrintPreviewDialog& d) {
      caption = d.windowTitle();
      QPrinter pdf(QPrinter::HighResolution);
      pdf.setOutputFormat(QPrinter::PdfFormat);
      pdf.setOutputFileName(pdf_);
      emit d.paintRequested(&pdf);
    });
    Action("aNyomtatKep")->trigger();
    QCOMPARE(caption, QStringLiteral("arak.sql"));
    QString text = PdfText(pdf_);
    QCOMPARE(PdfPages(pdf_), 1);
    for (const char* s : {"NEV", "AR", "aru999", "aru998", "aru997", "arak.sql", "oldal: 1"})
      QVERIFY2(text.contains(QString::fromLatin1(s)), s);

    w->SetText("select NEV, AR from ARU where ID < 0");
    workspace::RunSqlInWindow(w, *main_->sql(), {});
    QFile::remove(pdf_);
    Action("aNyomtat")->trigger();  // on the result tab: the grid
    text = PdfText(pdf_);
    QCOMPARE(PdfPages(pdf_), 1);
    QVERIFY(text.contains(QStringLiteral("NEV")) && text.contains(QStringLiteral("qrGridPrint")));
    QVERIFY(!text.contains(QStringLiteral("aru")));
    QVERIFY(recorder_->messages.size() == 1);  // the printer question only
  }

  // Without an open result: "Nincs nyomtatható adat" for the preview on either tab and for
  // printing on the result tab; printing on the SQL tab prints the text.
  void sqlWindowCases() {
    workspace::TMDIChild* w = workspace::OpenSqlWindow(
        main_->MDIClient, QStringLiteral("szoveg.sql"), "select *\r\n  from ARU;\r\n");
    Action("aNyomtatKep")->trigger();
    w->PageControl1->setCurrentIndex(1);
    Action("aNyomtatKep")->trigger();
    Action("aNyomtat")->trigger();
    QCOMPARE(recorder_->messages.size(), size_t(3));
    for (const auto& m : recorder_->messages) {
      QCOMPARE(m.kind, ui::MessageKind::kError);
      QCOMPARE(m.text, QStringLiteral("Nincs nyomtatható adat"));
      QCOMPARE(m.owner, w);
    }
    QVERIFY(!QFile::exists(pdf_));
    w->PageControl1->setCurrentIndex(0);
    w->Memo1->setTabWidth(4);
    Action("aNyomtat")->trigger();
    const QString text = PdfText(pdf_);
    QVERIFY2(
        text.contains(QStringLiteral("select *")) && text.contains(QStringLiteral("from ARU;")),
        qPrintable(text));
    QVERIFY(Run("pdfinfo", {pdf_}).contains(QStringLiteral("Vintrel")));
    QCOMPARE(w->Memo1->tabWidth(), 4);  // printed with 8, the editor's own back

    // The user declines the PDF file: nothing is printed.
    QFile::remove(pdf_);
    recorder_->answer = false;
    Action("aNyomtat")->trigger();
    QVERIFY(!QFile::exists(pdf_));
  }

  // The printed widths follow the grid's: a 559-pixel grid of 64-pixel columns prints columns
  // 66 units wide, 70 apart; a wider column prints wider.
  void widthsFollowTheGrid() {
    QVERIFY(main_->SelectTableNamed("ARU"));
    Action("aSQLOpenTable")->trigger();
    exchange::Tfrm_Tabla* b = exchange::ActiveBrowser(main_->MDIClient);
    b->DBGrid1->resize(559, 200);
    printing::GridReportLayout layout =
        printing::GridLayoutOf(*b->DBGrid1, QStringLiteral("ARU"), 8);
    QCOMPARE(layout.detail.elements.size(), size_t(3));
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(layout.detail.elements[size_t(i)].width, 66);
      QCOMPARE(layout.detail.elements[size_t(i)].left, 70 * i);
    }
    QCOMPARE(layout.detail.elements[2].alignment, TAlignment::taRightJustify);
    b->DBGrid1->setColumnWidth(1, 128);
    layout = printing::GridLayoutOf(*b->DBGrid1, QStringLiteral("ARU"), 8);
    QCOMPARE(layout.detail.elements[1].width, 132);
  }
};

// A Hungarian user's formats (decimal comma).
int main(int argc, char** argv) {
  qputenv("LC_ALL", "hu_HU.UTF-8");
  QApplication app(argc, argv);
  PrintingUiTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "printing_ui_test.moc"
