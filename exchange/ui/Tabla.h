// The table browser (Tfrm_Tabla): an MDI child showing one table of the open database in an
// editable grid, with its tool bar, popup and filter menus, the column-title order, and the
// record counter in the main window's status bar.
//
// Editing follows the data grids users know: typing into a cell edits the row, which is posted
// when the user leaves it; a row the table refuses stays in edit with what was typed (the
// engine's message is reported) until it is corrected or Esc cancels it. "Új sor" (Ins), or Down
// on the last row, opens a new row, which is dropped again when it is left untouched.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "engine/session.h"
#include "exchange/core/Tabla.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace tablorix::ui {
class DataGrid;
class DatasetModel;
}  // namespace tablorix::ui

namespace tablorix::exchange {

class Tfrm_Tabla : public QWidget {
  Q_OBJECT

 signals:
  // The title click made an "idx_" index on the browser's table.
  void indexMade();

 public:
  // `table` is a bare table name or a file name with ".DB"; the window's caption is `table`.
  Tfrm_Tabla(Session& session, const std::string& table, QWidget* parent = nullptr);
  ~Tfrm_Tabla() override;

  // Opens Tbl (shared, writable), fills the grid with every column 64 pixels wide and shows the
  // counter. Throws EngineError; the grid stays empty then.
  void OpenTable();
  // Closes the table (another database is opened): the grid empties.
  void CloseTable();

  const std::string& TableName() const { return table_name_; }
  // nullptr while the table is not open.
  BrowserTable* Table() { return table_.get(); }
  // What "CSV export" and printing work on: Tbl, nullptr while the table is not open.
  Dataset* ExportSet();
  ui::DatasetModel* Model() { return model_.get(); }

  // Ends an edit before another step works on the table: a changed row is posted (a row left as
  // it was opened is dropped). Throws the engine's error when the row is refused; it stays in
  // edit then.
  void CheckBrowseMode();
  // The row being edited or inserted, -1 when none.
  int EditRow() const { return edit_row_; }
  bool Inserting() const { return inserting_; }

  QToolBar* ToolBar1;
  QToolButton* ToolButton7;  // "Szűrés": down while a filter built here is in force
  ui::DataGrid* DBGrid1;
  QMenu* PopupMenu1;
  QMenu* FilterMenu;
  QAction* aRefresh;
  QAction* aUj;
  QAction* aTorol;
  QAction* aBezar;
  QAction* aSzurKijelol;
  QAction* aSzurKizar;
  QAction* aSzurendo;
  QAction* aSzurFelold;
  QAction* aImport;

  // The steps of the actions, each reporting its error itself (tests call them directly).
  void aRefreshExecute();
  void aUjExecute();
  void aTorolExecute();
  void aSzurKijelolExecute();
  void aSzurKizarExecute();
  void aSzurendoExecute();
  void aSzurFeloldExecute();
  void aImportExecute();
  void DBGrid1TitleClick(int column);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateToolBar();
  void CreatePopupMenu();
  void AttachModel();
  void DetachModel();
  // Reads the table again after a change and makes `row` current (clamped).
  void Reloaded(int row, int column);
  bool EditCell(int row, int column, const QString& text);
  void RowChanged(int row, int previous);
  void StartInsert(int row);
  void CancelEdit();
  // Posts the row being edited; the row the posted record now stands on.
  int PostEdit();
  void ShowEditTexts();
  void UpdateIndicator();
  // Puts Tbl on the grid's current row; false when there is no row.
  bool TblToCurrent();
  void AddFilter(bool equal);
  void ApplyFilter(const std::string& expression);
  // The action whose shortcut `event` is, when it takes precedence over the main window's.
  QAction* OwnShortcut(QObject* watched, QEvent* event) const;
  void ReportLater(const QString& message);

  Session* session_;
  std::string table_name_;
  FormatSettings settings_;
  std::unique_ptr<BrowserTable> table_;
  std::unique_ptr<ui::DatasetModel> model_;
  int edit_row_ = -1;
  bool inserting_ = false;
  bool modified_ = false;
  bool restoring_row_ = false;
};

// The browser window of an MDI child window, or nullptr when it is something else.
Tfrm_Tabla* BrowserOf(QMdiSubWindow* window);
Tfrm_Tabla* ActiveBrowser(QMdiArea* area);

// A new browser on `table` in `area`: shown at the area's default place, 567 × 361, captioned
// `table`, its table opened. With an empty name nothing happens (nullptr). An engine error while
// the table opens reaches the caller's error report; the window stays, its grid empty.
Tfrm_Tabla* OpenTableBrowser(QMdiArea* area, Session& session, const std::string& table);

// Closes the table of every browser (before another database is opened).
void CloseBrowserTables(QMdiArea* area);

}  // namespace tablorix::exchange
