// The grids' row model over a Dataset, shared by the SQL window's result grid and the table
// browser. Rows are read on demand in blocks of texts and only a bounded number of blocks is
// kept, so a dataset of millions of rows shows its first rows at once and takes little memory.
//
// Work that would keep the window waiting (a far jump through a result that can only be
// stepped, counting the rows a filter shows) runs in slices of a few milliseconds from the event
// loop: the rows not reached yet show blank and are painted when they arrive. Near rows, and far
// ones of datasets that jump without walking, are read at once.
#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "engine/dataset.h"
#include "engine/format_settings.h"

namespace tablorix::ui {

// The system locale's formats in the letters FormatSettings takes (yyyy, MM, dd, H, mm, ss).
FormatSettings FormatSettingsFromLocale(const QLocale& locale);

class DatasetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kBlockRows = 128;
  // Rows made known to the view by one fetchMore.
  static constexpr int kFetchRows = 2 * kBlockRows;
  // Blocks of texts kept; the oldest used goes first.
  static constexpr int kMaxBlocks = 64;
  // How long one slice of reading may keep the event loop waiting.
  static constexpr int kSliceMs = 15;

  // Reading rows moves the dataset, as a grid over a cursor does; while its controls are disabled
  // the model reads nothing. The dataset must outlive the model. Reads the first rows at once: an
  // engine error while reading them reaches the caller.
  DatasetModel(Dataset& dataset, FormatSettings settings, QObject* parent = nullptr);
  ~DatasetModel() override;

  Dataset& dataset() { return dataset_; }
  const FormatSettings& settings() const { return settings_; }
  // The dataset field a column shows.
  int FieldOfColumn(int column) const { return columns_.at(size_t(column)); }

  // Rows of the dataset the model has made known to the view; all of them once AllFetched().
  int64_t FetchedRows() const { return fetched_; }
  bool AllFetched() const { return all_fetched_; }
  // The number of rows of the dataset once known, -1 before: every row was fetched or counted,
  // or the dataset knows its count without walking.
  int64_t KnownCount() const { return known_count_; }
  // Counts the rows unless their number is known, in slices; CountKnown follows. A small
  // dataset is counted before this returns.
  void CountRows();
  bool Counting() const { return counting_; }
  // Rows asked for (or the count) are still being read.
  bool Busy() const { return counting_ || !wanted_.empty(); }
  // Rows whose texts are held in memory.
  int64_t CachedRows() const;
  // The engine's message when reading rows failed after the first ones; further rows are not
  // read then.
  const QString& ReadError() const { return read_error_; }

  // Moves the dataset to its row `row` (0-based) at once, however far; false when there is none.
  // Throws EngineError.
  bool SeekRow(int64_t row);
  // The dataset row a view row shows; -1 for the pending row.
  int64_t DatasetRow(int view_row) const;
  // The texts of the dataset's current row, column by column.
  QStringList CurrentTexts() const;
  // The texts of the view rows `from` to `to` in turn, read straight through the dataset (not
  // kept); `each` returns false to stop. Throws EngineError.
  void ReadRows(int from, int to, const std::function<bool(int row, const QStringList&)>& each);
  // Forgets every row and the count (the data, its order or its filter changed): the view is
  // reset and the first rows are read again. An engine error reaches the caller, the model then
  // shows no rows.
  void Reload();

  // Editing. With a handler the cells are editable and an edited text goes to the handler,
  // whose result setData returns.
  using EditHandler = std::function<bool(int view_row, int column, const QString& text)>;
  void SetEditHandler(EditHandler handler) { edit_handler_ = std::move(handler); }
  // Texts shown for a row instead of the dataset's (the row being edited); -1 clears.
  void SetRowOverride(int view_row, const QStringList& texts);
  int OverrideRow() const { return override_row_; }
  // A row that is not in the dataset yet (a new record) shown at `view_row`, the rows from there
  // on one further down.
  void InsertPendingRow(int view_row, const QStringList& texts);
  void RemovePendingRow();
  int PendingRow() const { return pending_row_; }
  // The record indicator: `mark` in the vertical header at `view_row` (-1: none).
  void SetIndicator(int view_row, const QString& mark);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // Once, when reading rows first failed (often while the view paints: connect queued to show
  // it).
  void ReadFailed(const QString& message) const;
  // The number of rows became known (counted, or all fetched).
  void CountKnown(qint64 count);

 private:
  struct Block {
    int64_t first = 0;
    std::vector<QStringList> rows;
    uint64_t used = 0;
  };
  using Clock = int64_t;  // milliseconds of a monotonic clock
  static Clock Now();

  const Block* Find(int64_t b) const;
  // Reads block `b` at once (seeking however far). Throws EngineError.
  const Block& Load(int64_t b) const;
  // Reads the block at the dataset's position, which is its first row.
  const Block& ReadHere(int64_t b) const;
  // Moves the dataset towards `row`, from wherever is nearest (its position, the first row, the
  // last when that is cheap); false when `deadline` came first (the dataset is nearer then).
  // `*missing` when there is no such row.
  bool SeekToward(int64_t row, Clock deadline, bool* missing) const;
  // Counts on from where the last slice stopped; true when the count is known.
  bool CountToward(Clock deadline) const;
  // Works on the rows asked for (and the count, when `count`) until `deadline`; schedules the
  // rest for the event loop.
  void Work(Clock deadline, bool count) const;
  void Schedule() const;
  void SetKnownCount(int64_t count) const;
  void LoadFirst();
  void OnDatasetChanged();
  void Failed(const EngineError& e) const;
  QStringList TextsOfCurrent() const;

  Dataset& dataset_;
  FormatSettings settings_;
  std::vector<int> columns_;  // dataset field of each visible column
  int observer_ = 0;
  mutable std::vector<Block> blocks_;
  mutable uint64_t tick_ = 0;
  mutable bool reading_ = false;
  mutable QString read_error_;
  mutable int64_t fetched_ = 0;
  mutable bool all_fetched_ = false;
  mutable int64_t known_count_ = -1;
  // Blocks asked for and not read yet, the latest first.
  mutable std::deque<int64_t> wanted_;
  mutable bool counting_ = false;
  mutable int64_t count_at_ = -1;  // the row the count stands on
  mutable DatasetBookmark count_mark_;
  mutable QTimer* timer_ = nullptr;
  // A read asked for from data() did not finish in its slice: the others wait for the timer.
  mutable bool waiting_ = false;

  EditHandler edit_handler_;
  int override_row_ = -1;
  QStringList override_texts_;
  int pending_row_ = -1;
  QStringList pending_texts_;
  int indicator_row_ = -1;
  QString indicator_mark_;
};

}  // namespace tablorix::ui
