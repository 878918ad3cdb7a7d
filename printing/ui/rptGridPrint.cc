// The grid report rendered with QPainter onto a QPrinter, its print and preview, and the print
// commands of the main window.
#include "printing/ui/rptGridPrint.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QMdiArea>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "common/core/project.h"
#include "common/ui/encoding.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "exchange/ui/Tabla.h"
#include "workspace/ui/ChildWin.h"

namespace tablorix::printing {
namespace {

// Test hooks, empty unless set through the Set* functions below. While empty, the file dialog, the
// system's printer list and the preview's exec are used.
std::function<QString()> g_pdf_name_hook;
std::function<bool()> g_printer_present;
std::function<void(QPrintPreviewDialog&)> g_preview_driver;

// Colours are stored as 0x00BBGGRR, so the low byte is red. For example, kSilver 0x00C0C0C0 gives
// (192, 192, 192).
QColor FromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Any alignment other than right or centre prints left-aligned.
Qt::Alignment AlignmentOf(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify:
      return Qt::AlignRight;
    case TAlignment::taCenter:
      return Qt::AlignHCenter;
    case TAlignment::taLeftJustify:
      break;
  }
  return Qt::AlignLeft;
}

bool PrinterPresent() {
  if (g_printer_present) return g_printer_present();
  // Either a default printer or any available printer counts as installed.
  return !QPrinterInfo::defaultPrinter().isNull() || !QPrinterInfo::availablePrinters().isEmpty();
}

// Where "Nyomtat" goes: the default printer, or, when none is installed, a PDF file the user
// names; false when the user wants neither.
bool ChoosePrintTarget(QPrinter& printer, QWidget* owner) {
  // With a printer installed the QPrinter keeps its default output, the default printer.
  if (PrinterPresent()) return true;
  if (!ui::ShowQuestion(ui::FromWin1250(kNoPrinterQuestion), QStringLiteral("Nyomtatás"), owner))
    return false;
  QString name = g_pdf_name_hook ? g_pdf_name_hook()
                                 : QFileDialog::getSaveFileName(
                                       owner, QStringLiteral("Nyomtatás PDF állományba"), QString(),
                                       QStringLiteral("PDF (*.pdf)"));
  // An empty name is Cancel in the dialog, or from the hook, and nothing is printed.
  if (name.isEmpty()) return false;
  // "out" becomes "out.pdf". "A.PDF" is kept as it is, since the check ignores case.
  if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(name);
  return true;
}

// Report units to the printer's pixels, over the printable area between the margins.
class Page {
 public:
  // scale_ is the number of printer pixels per report unit across the printable width, so a
  // 5750-pixel-wide area gives 10. The height is divided by the same scale, which keeps units
  // square. The painter must already be active on the printer.
  Page(QPrinter& printer, QPainter& painter, const GridReportLayout& layout)
      : painter_(painter), layout_(layout) {
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    scale_ = area.width() / layout.units_across;
    height_units_ = area.height() / scale_;
  }
  double height_units() const { return height_units_; }
  double px(double units) const { return units * scale_; }

  // An empty face falls back to the layout's face, and a size of 0 or less falls back to the
  // layout's size.
  QFont FontOf(const ReportFont& f) const {
    QFont font(QString::fromStdString(f.face.empty() ? layout_.font.face : f.face));
    font.setPointSizeF(f.size > 0 ? f.size : layout_.font.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
  }

  // Draws one band with its top edge `top` units down the page. The callback supplies each
  // element's text, so the same routine serves the fixed bands and every detail row.
  void Band(const ReportBand& band, double top,
            const std::function<QString(const ReportElement&)>& text) {
    const double width = layout_.units_across;
    for (const ReportElement& e : band.elements) {
      // A shape draws only its top and bottom edges, with a pen at least one pixel wide.
      if (e.kind == ReportElement::Kind::kTopBottomLines) {
        painter_.setPen(QPen(FromBgr(e.pen), std::max(1.0, px(1))));
        const QRectF r(px(e.left), px(top + e.top), px(e.width), px(e.height));
        painter_.drawLine(r.topLeft(), r.topRight());
        painter_.drawLine(r.bottomLeft(), r.bottomRight());
        continue;
      }
      painter_.setFont(FontOf(e.font));
      const QFontMetricsF metrics(painter_.font(), painter_.device());
      QString s = text(e);
      QRectF r;
      // A sized-to-text element is its text's advance plus one pixel wide, in pixels rather than
      // units. kRight puts its right edge at the band's right edge and kCenter centres it across
      // the report width. Only kLeft uses e.left.
      if (e.auto_size) {
        const double w = metrics.horizontalAdvance(s) + 1;
        double x = px(e.left);
        if (e.place == ReportElement::Place::kRight) x = px(width) - w;
        if (e.place == ReportElement::Place::kCenter) x = (px(width) - w) / 2;
        r = QRectF(x, px(top + e.top), w, metrics.height());
      } else {
        // A fixed element's box comes from its units, and text wider than the box is elided from
        // the side away from its alignment.
        r = QRectF(px(e.left), px(top + e.top), px(e.width), px(e.height));
        // A value wider than its column shows that it is cut (numbers on their left side).
        s = metrics.elidedText(
            s, e.alignment == TAlignment::taRightJustify ? Qt::ElideLeft : Qt::ElideRight,
            r.width());
      }
      // Only sized-to-text, non-transparent labels get their background filled. Other elements
      // draw straight onto the page.
      if (!e.transparent && e.kind == ReportElement::Kind::kLabel && e.auto_size)
        painter_.fillRect(r, FromBgr(e.background));
      // Text is always drawn black. An element's pen colour is used only for shapes.
      painter_.setPen(Qt::black);
      painter_.drawText(r, int(AlignmentOf(e.alignment) | Qt::AlignVCenter | Qt::TextSingleLine),
                        s);
    }
    // The band's frame lines are drawn after its elements, across the whole report width, at least
    // one pixel thick.
    painter_.setPen(QPen(FromBgr(band.line_color), std::max(1.0, px(band.line_width))));
    if (band.top_line) painter_.drawLine(QPointF(0, px(top)), QPointF(px(width), px(top)));
    if (band.bottom_line)
      painter_.drawLine(QPointF(0, px(top + band.height)),
                        QPointF(px(width), px(top + band.height)));
  }

 private:
  QPainter& painter_;
  const GridReportLayout& layout_;
  double scale_ = 1;
  double height_units_ = 0;
};

// Called for the printer PrintGrid creates and again for each printer the preview hands to
// paintRequested, so both get the same page.
void SetUpPage(QPrinter& printer, const GridReportLayout& layout) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(
      QMarginsF(layout.margin_mm, layout.margin_mm, layout.margin_mm, layout.margin_mm),
      QPageLayout::Millimeter);
  printer.setCopyCount(layout.copies);
  printer.setDocName(QString::fromStdString(layout.title));
  printer.setCreator(QString::fromLatin1(project::kApplicationTitle));
}

}  // namespace

GridReportLayout GridLayoutOf(const ui::DataGrid& grid, const QString& title, int font_size) {
  std::vector<GridColumn> columns;
  const ui::DatasetModel* model = grid.datasetModel();
  const QHeaderView* header = grid.horizontalHeader();
  // Walks the header in visual order, so columns dragged on screen print in their screen order.
  // Hidden columns are skipped. Without a model no columns are produced, but the fixed bands still
  // are.
  for (int visual = 0; model && visual < header->count(); ++visual) {
    const int c = header->logicalIndex(visual);
    if (grid.isColumnHidden(c)) continue;
    GridColumn col;
    col.title = ui::ToWin1250(model->headerData(c, Qt::Horizontal).toString());
    // The alignment comes from the first row. When both right and centre bits are set, right wins.
    const int align = model->data(model->index(0, c), Qt::TextAlignmentRole).toInt();
    col.alignment = (align & Qt::AlignRight)     ? TAlignment::taRightJustify
                    : (align & Qt::AlignHCenter) ? TAlignment::taCenter
                                                 : TAlignment::taLeftJustify;
    // With no rows, the field's own alignment is used instead.
    if (model->rowCount() == 0) {
      // No row to ask: the field's own alignment.
      const auto& f =
          const_cast<ui::DatasetModel*>(model)->dataset().Field(model->FieldOfColumn(c));
      col.alignment = f.alignment;
    }
    col.pixel_width = grid.columnWidth(c);
    col.field = model->FieldOfColumn(c);
    columns.push_back(std::move(col));
  }
  // Widths are set against the grid widget's whole width. Titles are converted to Win1250 here and
  // back with FromWin1250 when rendered.
  return LayoutGridReport(columns, grid.width(), ui::ToWin1250(title), font_size);
}

int RenderGridReport(QPrinter& printer, const GridReportLayout& layout, Dataset& dataset,
                     const std::function<bool(int pages, int64_t records)>& cancelled) {
  // Values are formatted with the system locale's settings, for example a decimal comma.
  const FormatSettings settings = ui::FormatSettingsFromLocale(QLocale::system());
  QPainter painter;
  // If the painter cannot start, nothing is rendered and EngineError reaches the caller.
  if (!painter.begin(&printer)) throw EngineError("The printer could not be started");
  Page page(printer, painter, layout);
  // Records fill the space between the header's bottom and the footer's top, in units.
  const double body_top = layout.page_header.height;
  const double body_bottom = page.height_units() - layout.page_footer.height;
  // Taken once, so every page shows the same date and time.
  const QString printed_at =
      QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  int pages = 0;
  int64_t records = 0;
  // The page number reads `pages` when the footer is drawn, after start_page has counted the new
  // page.
  auto fixed_text = [&](const ReportElement& e) -> QString {
    switch (e.kind) {
      case ReportElement::Kind::kDateTime:
        return printed_at;
      case ReportElement::Kind::kPageNumber:
        return ui::FromWin1250(e.text) + QString::number(pages);
      case ReportElement::Kind::kReportTitle:
        return ui::FromWin1250(layout.title);
      default:
        return ui::FromWin1250(e.text);
    }
  };
  // Only the first page skips newPage. Each page's header and footer are drawn as it starts,
  // before any record on it.
  auto start_page = [&] {
    if (pages > 0) printer.newPage();
    ++pages;
    page.Band(layout.page_header, 0, fixed_text);
    page.Band(layout.page_footer, body_bottom, fixed_text);
  };

  // The data set is walked by the report, its views detached, and put back where it stood.
  dataset.DisableControls();
  struct Back {
    Dataset& d;
    DatasetBookmark mark;
    bool had_row;
    ~Back() {
      try {
        if (had_row) d.GotoBookmark(mark);
      } catch (...) {
      }
      d.EnableControls();
    }
  } back{dataset, dataset.GetBookmark(), !dataset.IsEmpty() && dataset.RecNo() > 0};

  bool stopped = false;
  // Starting the first page before the loop gives an empty data set one page with its header and
  // footer.
  start_page();
  double y = body_top;
  for (dataset.First(); !dataset.Eof() && !stopped; dataset.Next()) {
    // A new page starts when the next row would cross the footer. `y > body_top` puts at least one
    // row on every page, so a detail band taller than the body cannot loop on empty pages.
    // `cancelled` is asked only here, with the pages and records laid out so far.
    if (y + layout.detail.height > body_bottom && y > body_top) {
      if (cancelled && cancelled(pages, records)) {
        stopped = true;
        break;
      }
      start_page();
      y = body_top;
    }
    // Data fields show the current record's value as text. Other element kinds fall back to the
    // fixed texts.
    page.Band(layout.detail, y, [&](const ReportElement& e) -> QString {
      if (e.kind != ReportElement::Kind::kDataField) return fixed_text(e);
      return ui::FromWin1250(dataset.AsText(e.field, settings));
    });
    y += layout.detail.height;
    ++records;
  }
  painter.end();
  // After a cancel the print job is aborted. The returned count still includes the pages laid out,
  // 1 when the first page break is refused.
  if (stopped) printer.abort();
  return pages;
}

void PrintGrid(ui::DataGrid* grid, Dataset& dataset, bool print, const QString& title,
               int font_size) {
  const GridReportLayout layout = GridLayoutOf(*grid, title, font_size);
  QWidget* owner = grid->window();
  QPrinter printer(QPrinter::HighResolution);
  SetUpPage(printer, layout);
  // Counting happens only when it is cheap. With a maximum of 0 the progress dialog shows a busy
  // indicator. Counts are clamped to fit its int range.
  const int64_t total = dataset.CountIsCheap() ? dataset.RecordCount() : 0;
  auto render = [&](QPrinter* target) {
    QProgressDialog progress(QStringLiteral("Oldalak készülnek..."), QStringLiteral("Mégsem"), 0,
                             int(std::min<int64_t>(total, INT32_MAX)), owner);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Runs at each page break. Processing events lets a click on Cancel register before
    // wasCanceled is read.
    RenderGridReport(*target, layout, dataset, [&](int, int64_t records) {
      progress.setValue(int(std::min<int64_t>(records, INT32_MAX)));
      QApplication::processEvents();
      return progress.wasCanceled();
    });
  };
  // The page count is not used. Errors from rendering reach the caller.
  if (print) {
    if (!ChoosePrintTarget(printer, owner)) return;
    render(&printer);
    return;
  }
  QPrintPreviewDialog preview(&printer, owner);
  preview.setWindowTitle(title);
  // Each paintRequested sets up the page again and renders the whole report from the first record.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
    SetUpPage(*target, layout);
    render(target);
  });
  // With a driver set, the dialog is handed over instead of being run.
  if (g_preview_driver) {
    g_preview_driver(preview);
    return;
  }
  preview.exec();
}

void PrintSqlText(workspace::TMDIChild* window) {
  QsciPrinter printer(QPrinter::HighResolution);
  if (!ChoosePrintTarget(printer, window)) return;
  printer.setDocName(QString::fromLatin1(project::kApplicationTitle));
  printer.setCreator(QString::fromLatin1(project::kApplicationTitle));
  // QMarginsF takes left, top, right, bottom: left 25, top 25, right 15, bottom 25 mm.
  printer.setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
  printer.setCopyCount(1);
  QsciScintilla* memo = window->Memo1;
  // The editor prints in its own font and colours (Courier New 10, the SQL colours), on white,
  // with tabs of 8; its own settings come back afterwards.
  const int tab_width = memo->tabWidth();
  memo->setTabWidth(8);
  // The editor's own colour mode is saved before it is changed. Restore's destructor puts back
  // both the tab width and the colour mode, also when printRange fails and the exception unwinds.
  const long colour_mode = memo->SendScintilla(QsciScintillaBase::SCI_GETPRINTCOLOURMODE);
  memo->SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE,
                      QsciScintillaBase::SC_PRINT_COLOURONWHITE);
  struct Restore {
    QsciScintilla* m;
    int tab;
    long mode;
    ~Restore() {
      m->setTabWidth(tab);
      m->SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE, mode);
    }
  } restore{memo, tab_width, colour_mode};
  if (!printer.printRange(memo)) throw EngineError("Printing the SQL text failed");
}

void PrintActiveChild(QMdiArea* area, bool preview) {
  if (!area) return;
  // An SQL window is handled first, otherwise the active browser. With neither, nothing happens.
  if (workspace::TMDIChild* w = workspace::SqlWindowOf(area->currentSubWindow())) {
    const bool sql_tab = w->PageControl1->currentIndex() == 0;
    // Tab 0 holds the SQL text. Printing on it prints the text; the preview on either tab, or
    // printing on the result tab, prints the result grid.
    if (!preview && sql_tab) {
      PrintSqlText(w);  // also an empty text
      return;
    }
    // With no data set the error is shown, owned by the window, and nothing is printed.
    if (!w->Dataset()) {
      ui::ShowError(ui::FromWin1250(kNoPrintData), w);
      return;
    }
    PrintGrid(w->DBGrid1, *w->Dataset(), !preview, w->windowTitle(), 8);
    return;
  }
  if (exchange::Tfrm_Tabla* b = exchange::ActiveBrowser(area)) {
    // ExportSet is the data set printed for a browser.
    b->CheckBrowseMode();  // the row being edited goes in first
    if (!b->ExportSet()) {
      ui::ShowError(ui::FromWin1250(kNoPrintData), b);
      return;
    }
    PrintGrid(b->DBGrid1, *b->ExportSet(), !preview, b->windowTitle(), 8);
  }
}

// Passing an empty function restores the default behaviour.
void SetPdfNameHook(std::function<QString()> hook) { g_pdf_name_hook = std::move(hook); }
void SetPrinterPresentOverride(std::function<bool()> present) {
  g_printer_present = std::move(present);
}
void SetPreviewDriver(std::function<void(QPrintPreviewDialog&)> driver) {
  g_preview_driver = std::move(driver);
}

}  // namespace tablorix::printing
