// The table browser window: its actions, the grid's editing and the filters.
#include "exchange/ui/Tabla.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ui/InpStr.h"
#include "common/ui/actions.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/form_placement.h"
#include "common/ui/grid/DataGrid.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "exchange/ui/Betolt.h"

namespace tablorix::exchange {
namespace {

// Row indicator marks set by UpdateIndicator. The browse mark goes on a row not in edit, the edit
// mark on a changed existing row, and the insert mark on the pending new row.
const QString kBrowse = QStringLiteral("\u25B6");
const QString kEditMark = QStringLiteral("I");
const QString kInsertMark = QStringLiteral("*");

}  // namespace

Tfrm_Tabla::Tfrm_Tabla(Session& session, const std::string& table, QWidget* parent)
    : QWidget(parent),
      session_(&session),
      table_name_(table),
      settings_(ui::FormatSettingsFromLocale(QLocale::system())) {
  setObjectName(QStringLiteral("frm_Tabla"));
  // The widget deletes itself on close; closeEvent can still refuse the close while a changed row
  // cannot be posted.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ui::FromWin1250(table));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreateActions();
  CreateToolBar();
  layout->addWidget(ToolBar1);

  DBGrid1 = new ui::DataGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  // The grid keeps its own face whatever size the window's font takes.
  const QFont grid_font(QStringLiteral("Arial"), 9);
  DBGrid1->setFont(grid_font);
  DBGrid1->horizontalHeader()->setFont(grid_font);
  DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  DBGrid1->horizontalHeader()->setSectionsClickable(true);
  DBGrid1->SetCounterShown(true);
  DBGrid1->SetWheelMovesRecord(true);
  DBGrid1->SetAppendOnDown(true);
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(DBGrid1);
  CreatePopupMenu();

  connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { DBGrid1TitleClick(column); });
  connect(DBGrid1, &ui::DataGrid::CurrentRowChanged, this, &Tfrm_Tabla::RowChanged);
  // Moving down past the last row (SetAppendOnDown) posts any edit and starts a pending new row at
  // the end.
  connect(DBGrid1, &ui::DataGrid::AppendRequested, this, [this] {
    ui::RunReported(this, [this] {
      CheckBrowseMode();
      if (table_) StartInsert(model_ ? model_->rowCount() : 0);
    });
  });
  // Esc drops the row's changes, or the pending new row, through CancelEdit.
  connect(DBGrid1, &ui::DataGrid::EscapePressed, this, [this] {
    if (edit_row_ >= 0) CancelEdit();
  });
  connect(DBGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos)); });
  // A new row left untouched goes when the grid loses the focus (not to its own cell editor).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Acts only for an untouched pending new row, and only when the focus leaves the grid or one
    // of its children.
    if (!inserting_ || modified_ || !old || (!DBGrid1->isAncestorOf(old) && old != DBGrid1)) return;
    // Focus moving within the grid, for example into a cell editor, keeps the row.
    if (now && (now == DBGrid1 || DBGrid1->isAncestorOf(now))) return;
    // Focus taken by another window while a popup is active keeps the row too.
    if (now && now->window() != window() && QApplication::activePopupWidget()) return;
    CancelEdit();
  });
  // The application-wide filter lets eventFilter see the key events of any widget inside the
  // browser before the main window's shortcuts take them.
  qApp->installEventFilter(this);
}

Tfrm_Tabla::~Tfrm_Tabla() {
  // The filter is removed first, so no event reaches the browser while it is torn down. The model
  // goes before the table whose rows it reads.
  qApp->removeEventFilter(this);
  DetachModel();
  table_.reset();
}

void Tfrm_Tabla::CreateActions() {
  // Builds one action, registers it on the browser and connects it. step may be null when the
  // trigger is connected separately, as for aBezar.
  auto make = [this](const char* name, const char* caption, const QKeySequence& key,
                     void (Tfrm_Tabla::*step)(), const char* hint = nullptr) {
    QAction* a = ui::MakeAction(this, name, QString::fromUtf8(caption), key);
    if (hint) {
      a->setStatusTip(QString::fromUtf8(hint));
      a->setToolTip(QString::fromUtf8(hint));
    }
    // The browser's keys act while it is the active window; eventFilter gives them precedence
    // over the main window's own.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    if (step) connect(a, &QAction::triggered, this, [this, step] { (this->*step)(); });
    return a;
  };
  aRefresh = make("aRefresh", "Frissít", QKeySequence(Qt::Key_F5), &Tfrm_Tabla::aRefreshExecute);
  aUj = make("aUj", "Új sor", QKeySequence(Qt::Key_Insert), &Tfrm_Tabla::aUjExecute);
  aTorol =
      make("aTorol", "Töröl", QKeySequence(Qt::CTRL | Qt::Key_Delete), &Tfrm_Tabla::aTorolExecute);
  aBezar = make("aBezar", "Bezár", {}, nullptr);
  // Inside an MDI area the sub-window frame is closed rather than the widget alone, so the frame
  // does not stay behind empty.
  connect(aBezar, &QAction::triggered, this, [this] {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
      sub->close();
    else
      close();
  });
  aSzurKijelol = make("aSzurKijelol", "Szűrés kijelöléssel", {}, &Tfrm_Tabla::aSzurKijelolExecute);
  aSzurKizar = make("aSzurKizar", "Szűrés kizárással", {}, &Tfrm_Tabla::aSzurKizarExecute);
  aSzurendo = make("aSzurendo", "Szűrendő", {}, &Tfrm_Tabla::aSzurendoExecute);
  aSzurFelold = make("aSzurFelold", "Szűrés feloldása", {}, &Tfrm_Tabla::aSzurFeloldExecute);
  aImport = make("aImport", "Adatimport", QKeySequence(Qt::CTRL | Qt::Key_I),
                 &Tfrm_Tabla::aImportExecute, "Adatok importja");
}

void Tfrm_Tabla::CreateToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setMovable(false);
  // Gives the action an icon and a tool button of its own, whose caption and enabled state follow
  // the action.
  auto button = [this](QAction* a, QStyle::StandardPixmap icon) {
    a->setIcon(style()->standardIcon(icon));
    auto* b = new QToolButton(ToolBar1);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    // 60 × 36 at the least; wider or taller where the caption needs it.
    b->setMinimumSize(60, 36);
    ToolBar1->addWidget(b);
    return b;
  };
  button(aRefresh, QStyle::SP_BrowserReload);
  ToolBar1->addSeparator();
  button(aUj, QStyle::SP_FileIcon);
  button(aTorol, QStyle::SP_TrashIcon);
  ToolBar1->addSeparator();
  FilterMenu = new QMenu(this);
  FilterMenu->setObjectName(QStringLiteral("FilterMenu"));
  FilterMenu->addAction(aSzurKijelol);
  FilterMenu->addAction(aSzurKizar);
  FilterMenu->addAction(aSzurendo);
  FilterMenu->addSeparator();
  FilterMenu->addAction(aSzurFelold);
  ToolButton7 = new QToolButton(ToolBar1);
  ToolButton7->setObjectName(QStringLiteral("ToolButton7"));
  ToolButton7->setText(QStringLiteral("Szűrés"));
  ToolButton7->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  ToolButton7->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolButton7->setAutoRaise(true);
  ToolButton7->setMinimumSize(60, 36);
  // Checked while a filter is set: ApplyFilter checks it, and aSzurFelold and CloseTable uncheck
  // it.
  ToolButton7->setCheckable(true);
  ToolButton7->setMenu(FilterMenu);
  // A click opens the filter menu at once; the button has no action of its own.
  ToolButton7->setPopupMode(QToolButton::InstantPopup);
  ToolBar1->addWidget(ToolButton7);
  ToolBar1->addSeparator();
  button(aImport, QStyle::SP_ArrowDown);
  ToolBar1->addSeparator();
  button(aBezar, QStyle::SP_DialogCloseButton);
}

void Tfrm_Tabla::CreatePopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PopupMenu1->addAction(aRefresh);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(aUj);
  PopupMenu1->addAction(aTorol);
  PopupMenu1->addSeparator();
  for (QAction* a : {aSzurKijelol, aSzurKizar, aSzurendo, aSzurFelold}) PopupMenu1->addAction(a);
  // The main window's edit commands, when the browser sits in one (looked up when shown).
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
    static const char* kEdit[] = {"EditUndo1", "EditCut1", "EditCopy1", "EditPaste1",
                                  "EditSelectAll1"};
    // The edit commands are added only once; the property marks the menu after they were added.
    if (PopupMenu1->property("edit_added").toBool()) return;
    QWidget* top = window();
    // A browser that is its own top window has no main window commands. Nothing is marked, so the
    // lookup is tried again at the next show.
    if (top == this) return;
    bool first = true;
    for (const char* name : kEdit) {
      QAction* a = top->findChild<QAction*>(QLatin1String(name));
      if (!a) continue;
      // Separators go before the first command found, before Cut and before Select All. With all
      // five found, that gives separator, Undo, separator, Cut, Copy, Paste, separator, Select
      // All.
      if (first || std::string(name) == "EditCut1" || std::string(name) == "EditSelectAll1")
        PopupMenu1->addSeparator();
      first = false;
      PopupMenu1->addAction(a);
    }
    PopupMenu1->setProperty("edit_added", true);
  });
}

// --- The table -------------------------------------------------------------------------------

void Tfrm_Tabla::OpenTable() {
  // The model reads the table's rows, so it is detached before the old table goes and attached
  // again to the new one.
  DetachModel();
  table_.reset();
  table_ = std::make_unique<BrowserTable>(*session_, table_name_, settings_);
  AttachModel();
  DBGrid1->GoToRow(0);
}

void Tfrm_Tabla::CloseTable() {
  // A pending edit or insert is cancelled, not posted.
  if (table_ && edit_row_ >= 0) table_->Tbl().Cancel();
  edit_row_ = -1;
  inserting_ = modified_ = false;
  DetachModel();
  table_.reset();
  ToolButton7->setChecked(false);
}

// Null while no table is open.
Dataset* Tfrm_Tabla::ExportSet() { return table_ ? &table_->TblSet() : nullptr; }

void Tfrm_Tabla::AttachModel() {
  model_ = std::make_unique<ui::DatasetModel>(table_->Rows(), settings_);
  // Cell edits made in the grid reach EditCell; its false refuses the edit.
  model_->SetEditHandler(
      [this](int row, int column, const QString& text) { return EditCell(row, column, text); });
  connect(
      model_.get(), &ui::DatasetModel::ReadFailed, this,
      [this](const QString& message) { ui::ShowReport(message, this); }, Qt::QueuedConnection);
  DBGrid1->SetDatasetModel(model_.get());
  // A filter's rows are counted in the background, so the counter can show their number.
  if (model_->KnownCount() < 0) model_->CountRows();
}

void Tfrm_Tabla::DetachModel() {
  DBGrid1->SetDatasetModel(nullptr);
  model_.reset();
}

void Tfrm_Tabla::Reloaded(int row, int column) {
  // A reload ends any edit state, because the row was posted, cancelled or deleted before it.
  edit_row_ = -1;
  inserting_ = modified_ = false;
  // Column widths the user set stay.
  std::vector<int> widths;
  for (int c = 0; model_ && c < model_->columnCount(); ++c)
    widths.push_back(DBGrid1->columnWidth(c));
  // While the reload moves the current row, RowChanged only updates the indicator; the flag is
  // also reset when Reload throws.
  restoring_row_ = true;
  try {
    model_->Reload();
  } catch (...) {
    restoring_row_ = false;
    throw;
  }
  for (size_t c = 0; c < widths.size(); ++c) DBGrid1->setColumnWidth(int(c), widths[c]);
  if (model_->KnownCount() < 0) model_->CountRows();
  restoring_row_ = false;
  if (model_->rowCount() == 0) {
    DBGrid1->ShowCounter();
    return;
  }
  // The requested row and column are clamped to the reloaded grid; for example, row 10 on 5 rows
  // lands on row 4.
  const QModelIndex at = model_->index(std::clamp(row, 0, model_->rowCount() - 1),
                                       std::clamp(column, 0, model_->columnCount() - 1));
  DBGrid1->setCurrentIndex(at);
  DBGrid1->scrollTo(at);
  UpdateIndicator();
}

// Moves the table's cursor to the grid's current record. Returns false when there is no current
// row, when it is the pending new row (dataset row below 0), or when the seek fails.
bool Tfrm_Tabla::TblToCurrent() {
  if (!table_ || !model_) return false;
  const int row = DBGrid1->CurrentRow();
  if (row < 0 || model_->DatasetRow(row) < 0) return false;
  if (!model_->SeekRow(model_->DatasetRow(row))) return false;
  table_->TblToRowsPosition();
  return true;
}

// --- Editing ---------------------------------------------------------------------------------

void Tfrm_Tabla::ReportLater(const QString& message) {
  // Not from inside the view's own handling of the edit or the move.
  QTimer::singleShot(0, this, [this, message] { ui::ShowReport(message, this); });
}

// Shows the cursor's values for the edit row over the model's rows, formatted as the grid formats
// them, so values the cursor set by itself show as well.
void Tfrm_Tabla::ShowEditTexts() {
  Cursor& tbl = table_->Tbl();
  QStringList texts;
  for (int c = 0; c < model_->columnCount(); ++c) {
    const int f = model_->FieldOfColumn(c);
    texts.push_back(ui::FromWin1250(
        FormatForDisplay(tbl.AsVariant(f), tbl.DbFieldDefs()[size_t(f)].type, settings_)));
  }
  model_->SetRowOverride(edit_row_, texts);
}

void Tfrm_Tabla::UpdateIndicator() {
  if (!model_) return;
  const int row = DBGrid1->CurrentRow();
  model_->SetIndicator(
      row, row == edit_row_ && row >= 0 ? (inserting_ ? kInsertMark : kEditMark) : kBrowse);
}

bool Tfrm_Tabla::EditCell(int row, int column, const QString& text) {
  if (!table_) return false;
  try {
    // An edit in another row posts the previous row first.
    if (edit_row_ >= 0 && edit_row_ != row) CheckBrowseMode();
    Cursor& tbl = table_->Tbl();
    // The first changed cell puts the record into edit.
    if (edit_row_ < 0) {
      if (!model_->SeekRow(model_->DatasetRow(row))) return false;
      table_->TblToRowsPosition();
      tbl.Edit();
      edit_row_ = row;
      inserting_ = false;
      modified_ = false;
    }
    const int field = model_->FieldOfColumn(column);
    const TFieldDef& def = tbl.DbFieldDefs()[size_t(field)];
    // The text is parsed according to the field's definition; a value the field cannot take throws
    // and is reported.
    tbl.SetValue(field, ValueFromDisplayText(ui::ToWin1250(text), def, settings_));
    modified_ = true;
    ShowEditTexts();
    UpdateIndicator();
    return true;
  } catch (const std::exception& e) {
    // The error is reported later, from the event loop, and the edit row's texts are shown again
    // so the refused text does not stay. Returning false makes the model keep its old value.
    ReportLater(ui::FromWin1250(e.what()));
    if (edit_row_ >= 0) ShowEditTexts();
    return false;
  }
}

void Tfrm_Tabla::StartInsert(int row) {
  Cursor& tbl = table_->Tbl();
  tbl.Insert();
  // The position is clamped to [0, rowCount], so a row past the end appends; for example, with 3
  // rows a request for 5 gives 3.
  const int at = std::clamp(row, 0, model_->rowCount());
  QStringList blank;
  for (int c = 0; c < model_->columnCount(); ++c) blank.push_back(QString());
  model_->InsertPendingRow(at, blank);
  edit_row_ = at;
  inserting_ = true;
  modified_ = false;
  ShowEditTexts();
  // Moving to the new row must not post it as if the user had left an edit.
  restoring_row_ = true;
  DBGrid1->GoToRow(at);
  restoring_row_ = false;
  UpdateIndicator();
}

void Tfrm_Tabla::CancelEdit() {
  if (edit_row_ < 0 || !table_) return;
  const int row = edit_row_;
  table_->Tbl().Cancel();
  edit_row_ = -1;
  modified_ = false;
  restoring_row_ = true;
  // An empty override drops the edit texts shown over the row.
  model_->SetRowOverride(-1, {});
  if (inserting_) {
    inserting_ = false;
    model_->RemovePendingRow();
    // If removing the pending row left no current row, the grid goes to its index, which now holds
    // the row after it.
    if (DBGrid1->CurrentRow() < 0 && model_->rowCount() > 0) DBGrid1->GoToRow(row);
  }
  restoring_row_ = false;
  UpdateIndicator();
  DBGrid1->ShowCounter();
}

int Tfrm_Tabla::PostEdit() {
  Cursor& tbl = table_->Tbl();
  tbl.Post();  // a refusal throws here: the row stays in edit
  // RecNo is 1-based. The posted record's 0-based row is returned, or 0 when RecNo is not
  // positive.
  const int64_t recno = tbl.RecNo();
  table_->RowsChanged();
  return recno > 0 ? int(recno - 1) : 0;
}

void Tfrm_Tabla::CheckBrowseMode() {
  if (edit_row_ < 0 || !table_) return;
  // A new row nothing was typed into is dropped rather than posted.
  if (inserting_ && !modified_) {
    CancelEdit();
    return;
  }
  const int column = std::max(DBGrid1->currentIndex().column(), 0);
  const int row = PostEdit();
  Reloaded(row, column);
}

void Tfrm_Tabla::RowChanged(int row, int /*previous*/) {
  // Moves the browser makes itself, moves with no edit open, and moves within the edit row only
  // update the indicator.
  if (restoring_row_ || edit_row_ < 0 || row == edit_row_) {
    UpdateIndicator();
    return;
  }
  // Leaving the row being edited posts it; a refusal brings the user back to it.
  const int column = std::max(DBGrid1->currentIndex().column(), 0);
  if (inserting_ && !modified_) {
    CancelEdit();  // a new row left untouched goes
    return;
  }
  const int from = edit_row_;
  // The record the user moved to, counted without the one being posted, which takes its new
  // place in the order among them.
  const int64_t to = model_->DatasetRow(row);
  const int64_t was = inserting_ ? -1 : model_->DatasetRow(from);
  // For example, the record at dataset row 2 is edited and the user moves to row 5, so others is
  // 4. If the posted record lands at 7 the target is 4; if it lands at 1 the target becomes 5. For
  // a new row, was is -1 and others equals to.
  const int64_t others = to - (was >= 0 && was < to ? 1 : 0);
  try {
    const int posted = PostEdit();
    const int target = int(others + (posted <= others ? 1 : 0));
    // The reload waits for the event loop, so it runs outside the view's own handling of the
    // current-row change.
    QTimer::singleShot(0, this, [this, target, column] {
      ui::RunReported(this, [&] { Reloaded(target, column); });
    });
  } catch (const std::exception& e) {
    const QString message = ui::FromWin1250(e.what());
    // On a refusal the grid goes back to the edit row, if it still exists, without posting again,
    // and then the message is shown.
    QTimer::singleShot(0, this, [this, from, column, message] {
      restoring_row_ = true;
      if (model_ && from < model_->rowCount()) {
        const QModelIndex back = model_->index(from, column);
        DBGrid1->setCurrentIndex(back);
        DBGrid1->scrollTo(back);
      }
      restoring_row_ = false;
      UpdateIndicator();
      ui::ShowReport(message, this);
    });
  }
}

// --- Actions ---------------------------------------------------------------------------------

void Tfrm_Tabla::aRefreshExecute() {
  ui::RunReported(this, [this] {
    if (!table_) return;
    CheckBrowseMode();
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    // The current record is remembered in the cursor, so its RecNo after Refresh finds it again.
    // With no row, the grid goes to row 0.
    const bool had_row = TblToCurrent();
    table_->Refresh();
    const int64_t recno = had_row ? table_->Tbl().RecNo() : 1;
    Reloaded(int(recno) - 1, column);
  });
}

void Tfrm_Tabla::aUjExecute() {
  ui::RunReported(this, [this] {
    if (!table_) return;
    CheckBrowseMode();
    // The new row goes at the current row, or at the top when there is none.
    StartInsert(std::max(DBGrid1->CurrentRow(), 0));
  });
}

void Tfrm_Tabla::aTorolExecute() {
  ui::RunReported(this, [this] {
    if (!table_ || !model_) return;
    // On a pending new row, Töröl only drops that row.
    if (inserting_) {
      CancelEdit();
      return;
    }
    // An edit of the row that goes is dropped with it.
    if (edit_row_ >= 0) CancelEdit();
    const int row = DBGrid1->CurrentRow();
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    if (!TblToCurrent()) return;
    table_->Tbl().Delete();
    table_->RowsChanged();
    // The grid stays at the same index; Reloaded clamps it when the last row was deleted.
    Reloaded(row, column);
  });
}

void Tfrm_Tabla::AddFilter(bool equal) {
  ui::RunReported(this, [&] {
    if (!table_ || !model_) return;
    CheckBrowseMode();
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    // A grid without columns has no field to filter on.
    if (model_->columnCount() == 0) return;
    Cursor& tbl = table_->Tbl();
    const int field = model_->FieldOfColumn(column);
    const TFieldDef& def = tbl.DbFieldDefs()[size_t(field)];
    // The value as the grid shows it; no row gives an empty value.
    const std::string text =
        TblToCurrent() ? FormatForDisplay(tbl.AsVariant(field), def.type, settings_) : "";
    // The new condition joins an existing filter through AppendFilterCondition. It compares the
    // shown value with "=" for Szűrés kijelöléssel and with "<>" for Szűrés kizárással.
    ApplyFilter(AppendFilterCondition(table_->filtered() ? table_->filter() : std::string(),
                                      def.name,
                                      ValueCondition(equal ? "=" : "<>", def.type, text)));
  });
}

void Tfrm_Tabla::ApplyFilter(const std::string& expression) {
  table_->SetFilter(expression, true);  // refused: the old filter and the button stay
  ToolButton7->setChecked(true);
  // A new filter starts at the first row.
  Reloaded(0, std::max(DBGrid1->currentIndex().column(), 0));
}

void Tfrm_Tabla::aSzurKijelolExecute() { AddFilter(true); }
void Tfrm_Tabla::aSzurKizarExecute() { AddFilter(false); }

void Tfrm_Tabla::aSzurendoExecute() {
  ui::RunReported(this, [this] {
    if (!table_ || !model_ || model_->columnCount() == 0) return;
    CheckBrowseMode();
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    std::string condition;
    // The condition is typed for the current column's field; cancelling leaves the filter as it
    // is.
    if (!ui::InputText(this, ui::FromWin1250(kFilterPromptCaption), ui::FromWin1250(kFilterPrompt),
                       &condition, true))
      return;
    const TFieldDef& def = table_->Tbl().DbFieldDefs()[size_t(model_->FieldOfColumn(column))];
    ApplyFilter(AppendFilterCondition(table_->filtered() ? table_->filter() : std::string(),
                                      def.name, condition));
  });
}

void Tfrm_Tabla::aSzurFeloldExecute() {
  ui::RunReported(this, [this] {
    // The button is unchecked even when there is no filter to drop.
    ToolButton7->setChecked(false);
    if (!table_ || (table_->filter().empty() && !table_->filtered())) return;
    CheckBrowseMode();
    table_->SetFilter("", false);
    Reloaded(0, std::max(DBGrid1->currentIndex().column(), 0));
  });
}

void Tfrm_Tabla::aImportExecute() {
  ui::RunReported(this, [this] {
    if (!table_) return;
    CheckBrowseMode();
    // The browser is not refreshed afterwards: "Frissít" shows the loaded rows.
    ShowImportDialog(this, *session_, table_->table());
  });
}

void Tfrm_Tabla::DBGrid1TitleClick(int column) {
  ui::RunReported(this, [&] {
    // Clicks outside the model's columns, or with no table open, are ignored.
    if (!table_ || !model_ || column < 0 || column >= model_->columnCount()) return;
    CheckBrowseMode();
    const std::string field =
        table_->Tbl().DbFieldDefs()[size_t(model_->FieldOfColumn(column))].name;
    std::vector<int> widths;
    for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(DBGrid1->columnWidth(c));
    // Making an index closes and reopens the cursors the model reads.
    DetachModel();
    // Reattaches only if the table is still open. It keeps the user's column widths up to the new
    // column count and goes to the first row in the clicked column.
    auto reattach = [&] {
      if (!table_->IsOpen()) return;
      AttachModel();
      for (size_t c = 0; c < widths.size() && int(c) < model_->columnCount(); ++c)
        DBGrid1->setColumnWidth(int(c), widths[c]);
      DBGrid1->GoToRow(0);
      DBGrid1->setCurrentIndex(model_->index(0, column));
    };
    bool made = false;
    try {
      made = table_->OrderByField(field);
    } catch (...) {
      reattach();
      throw;
    }
    reattach();
    // indexMade is emitted only when OrderByField returned true.
    if (made) emit indexMade();
  });
}

// --- Window ----------------------------------------------------------------------------------

void Tfrm_Tabla::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ui::ApplyScreenFont(this);
}

void Tfrm_Tabla::closeEvent(QCloseEvent* event) {
  // Nothing typed is lost: a changed row is posted, and one the table refuses keeps the window.
  const bool ended = ui::RunReported(this, [this] { CheckBrowseMode(); });
  // RunReported returns false when posting failed; the close is then ignored and the row stays in
  // edit.
  if (!ended) {
    event->ignore();
    return;
  }
  CloseTable();
  event->accept();
}

QAction* Tfrm_Tabla::OwnShortcut(QObject* watched, QEvent* event) const {
  auto* w = qobject_cast<QWidget*>(watched);
  // Only keys aimed at the browser or at a widget inside it count.
  if (!w || (w != this && !isAncestorOf(w))) return nullptr;
  auto* key = static_cast<QKeyEvent*>(event);
  const QKeySequence pressed(key->keyCombination());
  // Only the four actions that have keys are checked; a disabled action or one without a shortcut
  // never matches.
  for (QAction* a : {aRefresh, aUj, aTorol, aImport})
    if (a->isEnabled() && !a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
  return nullptr;
}

bool Tfrm_Tabla::eventFilter(QObject* watched, QEvent* event) {
  // The browser's keys win over the main window's (F5 refreshes here, it does not run SQL) and
  // over the cell editor's.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override keeps other shortcuts from taking the key, so it comes back as a
    // KeyPress and is handled below.
    if (OwnShortcut(watched, event)) {
      event->accept();
      return true;
    }
  } else if (event->type() == QEvent::KeyPress) {
    if (QAction* a = OwnShortcut(watched, event)) {
      a->trigger();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- Entry points ----------------------------------------------------------------------------

Tfrm_Tabla* BrowserOf(QMdiSubWindow* window) {
  // Null for a sub-window that holds any other widget.
  return window ? qobject_cast<Tfrm_Tabla*>(window->widget()) : nullptr;
}

Tfrm_Tabla* ActiveBrowser(QMdiArea* area) {
  return area ? BrowserOf(area->currentSubWindow()) : nullptr;
}

Tfrm_Tabla* OpenTableBrowser(QMdiArea* area, Session& session, const std::string& table) {
  // An empty table name opens nothing and returns null.
  if (table.empty()) return nullptr;
  auto* browser = new Tfrm_Tabla(session, table);
  QMdiSubWindow* sub = area->addSubWindow(browser);
  // The sub-window deletes itself when closed, taking the browser with it.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->resize(567, 361);
  browser->show();
  area->setActiveSubWindow(sub);
  browser->OpenTable();  // an error leaves the window with an empty grid
  browser->DBGrid1->setFocus();
  return browser;
}

void CloseBrowserTables(QMdiArea* area) {
  // Closes each browser's table, dropping any pending edit, and leaves the windows open.
  for (QMdiSubWindow* sub : area->subWindowList())
    if (Tfrm_Tabla* b = BrowserOf(sub)) b->CloseTable();
}

}  // namespace tablorix::exchange
