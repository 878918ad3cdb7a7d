// The data grid of the program's windows (an SQL window's result, a table browser): a table
// view over a DatasetModel with what users of such grids expect: one line per record, texts
// that do not fit cut with a visible mark (numbers on the side they are cut), a double click on a
// column border fitting the column, Ctrl+Home / Ctrl+End to the first and the last record
// (counting the rows first when their number is not known yet), the selected cells copied as
// tab-separated text, a record indicator, and the record counter in the main window's status bar.
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include "common/ui/grid/dataset_model.h"

namespace tablorix::ui {

// Cut texts end in "…"; right-aligned ones (numbers) lose their left part instead, so the mark
// stands where the digits are missing.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class DataGrid : public QTableView {
  Q_OBJECT

 public:
  static constexpr int kColumnWidth = 64;
  // The status panel the counter goes to, found by name in the grid's top-level window.
  static constexpr const char* kCounterPanel = "StatusPanel1";

  explicit DataGrid(QWidget* parent = nullptr);

  // Shows `model` (nullptr: nothing), every column kColumnWidth pixels wide.
  void SetDatasetModel(DatasetModel* model);
  DatasetModel* datasetModel() const { return model_; }

  // The row of the current cell, -1 when there is none.
  int CurrentRow() const;
  // Makes `row` current, keeping the current column.
  void GoToRow(int row);
  // Makes the last row current; when the number of rows is not known yet they are counted first
  // (in slices, the window stays live) and the move follows.
  void GoToLastRow();
  bool GoingToLastRow() const { return go_last_; }

  // The record count, "/" and the current record's number, as the status bar shows them: the
  // count is "?" while it is not known. Empty without a current row.
  QString CounterText() const;
  // After every move the counter goes to the status panel kCounterPanel of the top-level
  // window (when it has one).
  void SetCounterShown(bool on) { counter_shown_ = on; }
  void ShowCounter() const;

  // One wheel step moves the current record one row up or down instead of scrolling.
  void SetWheelMovesRecord(bool on) { wheel_moves_record_ = on; }
  // Down on the last row asks for a new row (AppendRequested).
  void SetAppendOnDown(bool on) { append_on_down_ = on; }

  // The selected cells (the current one when nothing is selected): a line per row, the cells
  // separated by tabs; texts holding a tab, a line break or a leading quote are quoted.
  QString SelectedText() const;

 public slots:
  // SelectedText to the clipboard: the edit command "Másol" and Ctrl+C.
  void copy();

 signals:
  void CurrentRowChanged(int row, int previous);
  void AppendRequested();
  // Esc with no cell editor open.
  void EscapePressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void CountKnown();
  DatasetModel* model_ = nullptr;
  bool counter_shown_ = false;
  bool wheel_moves_record_ = false;
  bool append_on_down_ = false;
  bool go_last_ = false;
  int wheel_rest_ = 0;
};

}  // namespace tablorix::ui
