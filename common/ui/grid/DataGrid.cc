// The data grid: keys, wheel, copying, the record counter and the cell painting of the grids.
#include "common/ui/grid/DataGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <set>

#include "common/ui/error_report.h"

namespace tablorix::ui {

// The base call must run first: it fills displayAlignment from the model's TextAlignmentRole, and
// that alignment decides which side of a cut text is dropped.
void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode =
      (option->displayAlignment & Qt::AlignRight) ? Qt::ElideLeft : Qt::ElideRight;
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new GridDelegate(this));
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setSortingEnabled(false);
  setTabKeyNavigation(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Rows cannot be resized one by one; every row keeps the default height that SetDatasetModel
  // sets from the font.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setTextElideMode(Qt::ElideRight);
  // A double click on a column border fits the column to what it shows.
  connect(horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this,
          &QTableView::resizeColumnToContents, Qt::UniqueConnection);
}

void DataGrid::SetDatasetModel(DatasetModel* model) {
  // This drops every connection from the old model to this grid, so a count that finishes on a
  // replaced model no longer moves or updates this grid. Resetting go_last_ stops a pending
  // Ctrl+End from jumping on the new model.
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  go_last_ = false;
  // Sized before the rows come: with a million rows a later change resizes every one.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // The row header is only as wide as the indicator glyph plus 8 pixels of margin.
  verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 8);
  setModel(model);
  if (!model) return;
  connect(model, &DatasetModel::CountKnown, this, &DataGrid::CountKnown);
  // The widths are set after setModel because the view's columns exist only from then on.
  for (int c = 0; c < model->columnCount(); ++c) setColumnWidth(c, kColumnWidth);
}

int DataGrid::CurrentRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void DataGrid::GoToRow(int row) {
  if (!model_ || model_->rowCount() == 0) return;
  // Out-of-range rows are pulled in: with 300 rows, 500 becomes 299 and -5 becomes 0. With no
  // current cell, the column -1 becomes 0.
  row = std::clamp(row, 0, model_->rowCount() - 1);
  const int column = std::max(currentIndex().column(), 0);
  const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
  setCurrentIndex(target);
  scrollTo(target);
}

void DataGrid::GoToLastRow() {
  if (!model_) return;
  // A negative count means it is not known yet. go_last_ is set before CountRows because the count
  // may finish inside that call and emit CountKnown, which reads the flag. Meanwhile the counter
  // shows "?".
  if (model_->KnownCount() < 0) {
    go_last_ = true;
    ShowCounter();
    model_->CountRows();  // may finish at once, and CountKnown moves
    return;
  }
  GoToRow(model_->rowCount() - 1);
}

void DataGrid::CountKnown() {
  // The flag is used once, so a later CountKnown, for example after a reload, does not move the
  // current row.
  if (go_last_) {
    go_last_ = false;
    GoToRow(model_->rowCount() - 1);
  }
  ShowCounter();
}

QString DataGrid::CounterText() const {
  // For example, 1200 known rows with the current row at index 4 give "1200/5"; an unknown count
  // gives "?/5".
  const int row = CurrentRow();
  if (!model_ || row < 0) return {};
  const int64_t count = model_->KnownCount();
  return (count >= 0 ? QString::number(count) : QStringLiteral("?")) + QLatin1Char('/') +
         QString::number(row + 1);
}

void DataGrid::ShowCounter() const {
  if (!counter_shown_) return;
  // Only the grid of the window the user works in speaks in the status bar.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
      if (sub->mdiArea() && sub->mdiArea()->currentSubWindow() != sub) return;
      break;
    }
  }
  // findChild searches the whole window tree by object name. A window without such a panel shows
  // nothing.
  if (auto* panel = window()->findChild<QLabel*>(QLatin1String(kCounterPanel)))
    panel->setText(CounterText());
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // A move to another column of the same row changes neither the counter nor the signal. An
  // invalid index counts as row -1.
  if (current.row() == previous.row() && current.isValid() == previous.isValid()) return;
  const int row = current.isValid() ? current.row() : -1;
  const int before = previous.isValid() ? previous.row() : -1;
  ShowCounter();
  emit CurrentRowChanged(row, before);
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // Copy is checked before the Ctrl tests, because Ctrl+C is also a Ctrl key.
  if (event->matches(QKeySequence::Copy)) {
    RunReported(this, [this] { copy(); });
    event->accept();
    return;
  }
  if (ctrl && event->key() == Qt::Key_End) {
    RunReported(this, [this] { GoToLastRow(); });
    event->accept();
    return;
  }
  if (ctrl && event->key() == Qt::Key_Home) {
    GoToRow(0);
    event->accept();
    return;
  }
  // A new row is asked for only once every record is fetched. Before that, the last row shown is
  // not the last record, so Down goes to the base view.
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && append_on_down_ &&
      model_ && model_->AllFetched() && CurrentRow() == model_->rowCount() - 1) {
    emit AppendRequested();
    event->accept();
    return;
  }
  // While an editor is open, Esc goes to the base view instead.
  if (event->key() == Qt::Key_Escape && state() != EditingState) {
    emit EscapePressed();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void DataGrid::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (!wheel_moves_record_ || delta == 0) {
    QTableView::wheelEvent(event);
    return;
  }
  // A wheel step (120) is one record; touchpads send smaller steps that add up to one.
  wheel_rest_ += delta;
  while (std::abs(wheel_rest_) >= QWheelEvent::DefaultDeltasPerStep) {
    const bool up = wheel_rest_ > 0;
    wheel_rest_ -= up ? QWheelEvent::DefaultDeltasPerStep : -QWheelEvent::DefaultDeltasPerStep;
    QKeyEvent key(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    keyPressEvent(&key);
  }
  event->accept();
}

namespace {

QString CellText(const QString& text) {
  // Only texts that could break the line and cell layout are quoted. x"y is copied as it is, while
  // "x becomes """x".
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')) && !text.startsWith(QLatin1Char('"')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString DataGrid::SelectedText() const {
  if (!model_) return {};
  // Rows and columns of the selection; a cell outside it on a selected row stays empty.
  std::map<int, int> row_runs;  // first row -> last row, merged below
  std::set<int> columns;
  const QItemSelection selection =
      selectionModel() ? selectionModel()->selection() : QItemSelection();
  for (const QItemSelectionRange& r : selection) {
    // Ranges with the same top row keep the lowest bottom row. Overlapping runs are cut in the
    // loop below through `next`.
    row_runs[r.top()] = std::max(row_runs[r.top()], r.bottom());
    for (int c = r.left(); c <= r.right(); ++c)
      if (!isColumnHidden(c)) columns.insert(c);
  }
  if (row_runs.empty() || columns.empty()) {
    const QModelIndex i = currentIndex();
    if (!i.isValid()) return {};
    row_runs[i.row()] = i.row();
    columns = {i.column()};
  }
  // When every range covers the first to the last chosen column, each listed cell is selected, so
  // the per-cell isSelected test is skipped.
  const bool whole_rows =
      selection.isEmpty() ||
      std::all_of(selection.begin(), selection.end(), [&](const QItemSelectionRange& r) {
        return r.left() <= *columns.begin() && r.right() >= *columns.rbegin();
      });
  QString out;
  int next = -1;
  for (const auto& [top, bottom] : row_runs) {
    // For example, runs 0–2 and 1–4 read rows 0–2 first, then only 3–4.
    const int from = std::max(top, next);
    if (from > bottom) continue;
    next = bottom + 1;
    // ReadRows moves the dataset, so it is not const. The lambda returns true to keep reading.
    auto* model = const_cast<DatasetModel*>(model_);
    model->ReadRows(from, bottom, [&](int row, const QStringList& texts) {
      QString line;
      bool first = true;
      for (int c : columns) {
        if (!first) line += QLatin1Char('\t');
        first = false;
        if (whole_rows || selectionModel()->isSelected(model_->index(row, c)))
          line += CellText(texts.value(c));
      }
      if (!out.isEmpty()) out += QLatin1Char('\n');
      out += line;
      return true;
    });
  }
  return out;
}

void DataGrid::copy() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The cursor comes back even when SelectedText throws.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  const QString text = SelectedText();
  // An empty current cell still overwrites the clipboard. With no current cell, the clipboard is
  // left as it is.
  if (!text.isEmpty() || currentIndex().isValid()) QGuiApplication::clipboard()->setText(text);
}

}  // namespace tablorix::ui
