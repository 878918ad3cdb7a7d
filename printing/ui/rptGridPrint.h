// The grid report on Qt's printing: PrintGrid lays out the bands of printing/core for a grid's
// columns and renders every record of the grid's data set onto the pages of a QPrinter, to the
// printer or into the print preview; and the main window's "Nyomtat" and "Nyom.kép" commands,
// which print an SQL window's text through its editor's printer as well.
//
// Where no printer is installed, printing says so and offers a PDF file instead. A long report
// shows its progress and can be cancelled.
#pragma once

#include <QString>
#include <functional>

#include "engine/dataset.h"
#include "printing/core/rptGridPrint.h"

class QMdiArea;
class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace tablorix::ui {
class DataGrid;
}
namespace tablorix::workspace {
class TMDIChild;
}

namespace tablorix::printing {

inline constexpr char kNoPrintData[] = "Nincs nyomtathat\xF3 adat";
inline constexpr char kNoPrinterQuestion[] =
    "Nincs telep\xEDtett nyomtat\xF3. Nyomtat\xE1s PDF \xE1llom\xE1nyba?";

// The layout of the report for what `grid` shows: its visible columns with their titles,
// alignments and widths against the grid's whole width.
GridReportLayout GridLayoutOf(const ui::DataGrid& grid, const QString& title, int font_size);

// Renders the report onto `printer` (its page set up as the layout says): a page header, the
// records of `dataset` from its first to its last in its order and under its filter, and a
// footer on every page. The dataset goes back to where it stood. `cancelled` is asked between
// pages; the number of pages rendered is returned.
int RenderGridReport(QPrinter& printer, const GridReportLayout& layout, Dataset& dataset,
                     const std::function<bool(int pages, int64_t records)>& cancelled = {});

// PrintGrid: `print` straight to the default printer (a PDF file when there is none and the user
// wants one), or the preview window, over `dataset`, the data set behind `grid`. Printer errors
// reach the caller.
void PrintGrid(ui::DataGrid* grid, Dataset& dataset, bool print, const QString& title,
               int font_size = 8);

// The SQL window's text through its editor's printer: title "Vintrel", Courier New 10, margins
// left 25, right 15, top and bottom 25 mm, tab width 8, on white, every page.
void PrintSqlText(workspace::TMDIChild* window);

// aNyomtat (`preview` false) and aNyomtatKep for the active child of `area`.
void PrintActiveChild(QMdiArea* area, bool preview);

// For tests: the PDF file name the user gives when no printer is installed (an empty name for
// Cancel); whether a printer is installed (otherwise the system is asked); and, with a driver,
// the preview window is handed over instead of being run (its paintRequested renders the report
// onto whatever printer it is given).
void SetPdfNameHook(std::function<QString()> hook);
void SetPrinterPresentOverride(std::function<bool()> present);
void SetPreviewDriver(std::function<void(QPrintPreviewDialog&)> driver);

}  // namespace tablorix::printing
