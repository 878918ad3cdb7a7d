// The grids' row model: blocks of row texts read on demand through the dataset, far reads and
// counts in slices from the event loop.
#include "common/ui/grid/dataset_model.h"

#include <algorithm>
#include <chrono>

#include "common/ui/encoding.h"

namespace tablorix::ui {
namespace {

// Qt's date and time letters to ours: day and month names become numbers, 12-hour clocks 24-hour
// ones, and what we cannot show (milliseconds, am/pm, time zone) is dropped with the blank before.
std::string ConvertQtFormat(const QString& qt_format) {
  std::string out;
  const QString f = qt_format;
  for (qsizetype i = 0; i < f.size();) {
    const QChar c = f[i];
    qsizetype n = 1;
    while (i + n < f.size() && f[i + n] == c) ++n;
    if (c == '\'') {  // quoted literal text; '' is a quote
      qsizetype j = i + 1;
      for (; j < f.size() && f[j] != '\''; ++j) out += f[j].toLatin1();
      if (j == i + 1 && j < f.size()) out += '\'';
      i = j + 1;
      continue;
    }
    switch (c.unicode()) {
      case 'y':
        out += n >= 3 ? "yyyy" : "yy";
        break;
      case 'M':
        out += n >= 2 ? "MM" : "M";
        break;
      case 'd':
        if (n <= 2) out += n == 2 ? "dd" : "d";
        break;
      case 'H':
      case 'h':
        out += n >= 2 ? "HH" : "H";
        break;
      case 'm':
        out += n >= 2 ? "mm" : "m";
        break;
      case 's':
        out += n >= 2 ? "ss" : "s";
        break;
      case 'z':
      case 'a':
      case 'A':
      case 'p':
      case 'P':
      case 't':
        while (!out.empty() && out.back() == ' ') out.pop_back();
        break;
      default:
        for (qsizetype k = 0; k < n; ++k) out += c.toLatin1() ? c.toLatin1() : ' ';
    }
    i += n;
  }
  // A day name dropped from the front leaves its separator behind.
  while (!out.empty() && (out.front() == ',' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

FormatSettings FormatSettingsFromLocale(const QLocale& locale) {
  FormatSettings s;
  const QString point = locale.decimalPoint();
  if (point.size() == 1 && point[0].toLatin1()) s.decimal_separator = point[0].toLatin1();
  const std::string date = ConvertQtFormat(locale.dateFormat(QLocale::ShortFormat));
  if (!date.empty()) s.short_date_format = date;
  const std::string time = ConvertQtFormat(locale.timeFormat(QLocale::LongFormat));
  if (!time.empty()) s.long_time_format = time;
  return s;
}

namespace {

// Rows one step of a walk moves: between two looks at the clock (a step through a result of
// the virtual tables takes some microseconds a row).
constexpr int64_t kStepRows = 256;
// Rows behind its position a result that can only be stepped still holds (it keeps thousands).
constexpr int64_t kKeptBackRows = 2048;
// Blocks asked for that are remembered; older wishes (rows scrolled past) are dropped.
constexpr size_t kMaxWanted = 8;

}  // namespace

DatasetModel::Clock DatasetModel::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DatasetModel::DatasetModel(Dataset& dataset, FormatSettings settings, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), settings_(std::move(settings)) {
  for (int i = 0; i < dataset_.FieldCount(); ++i)
    if (dataset_.Field(i).visible) columns_.push_back(i);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, [this] {
    waiting_ = false;
    Work(Now() + kSliceMs, true);
  });
  LoadFirst();
  observer_ = dataset_.AddObserver([this] { OnDatasetChanged(); });
}

DatasetModel::~DatasetModel() { dataset_.RemoveObserver(observer_); }

// Without signals: for the constructor and inside a reset.
void DatasetModel::LoadFirst() {
  const int64_t rows = int64_t(Load(0).rows.size());
  if (dataset_.CountIsCheap() || rows < kBlockRows) {
    known_count_ =
        std::min<int64_t>(dataset_.CountIsCheap() ? dataset_.RecordCount() : rows, INT32_MAX);
    fetched_ = known_count_;
    all_fetched_ = true;
  } else {
    fetched_ = rows;
  }
}

void DatasetModel::Reload() {
  beginResetModel();
  blocks_.clear();
  wanted_.clear();
  counting_ = false;
  count_at_ = -1;
  known_count_ = -1;
  fetched_ = 0;
  all_fetched_ = false;
  read_error_.clear();
  override_row_ = pending_row_ = indicator_row_ = -1;
  override_texts_.clear();
  pending_texts_.clear();
  timer_->stop();
  waiting_ = false;
  try {
    LoadFirst();
  } catch (const EngineError& e) {
    blocks_.clear();
    known_count_ = -1;
    fetched_ = 0;
    all_fetched_ = true;
    read_error_ = FromWin1250(e.what());
    endResetModel();
    throw;
  }
  endResetModel();
  if (known_count_ >= 0) emit CountKnown(known_count_);
}

int64_t DatasetModel::CachedRows() const {
  int64_t n = 0;
  for (const Block& b : blocks_) n += int64_t(b.rows.size());
  return n;
}

int64_t DatasetModel::DatasetRow(int view_row) const {
  if (pending_row_ < 0 || view_row < pending_row_) return view_row;
  return view_row == pending_row_ ? -1 : view_row - 1;
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(std::min<int64_t>(fetched_ + (pending_row_ >= 0 ? 1 : 0), INT32_MAX));
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (edit_handler_) f |= Qt::ItemIsEditable;
  return f;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role != Qt::DisplayRole) return {};
    return section == indicator_row_ ? indicator_mark_ : QString();
  }
  if (section < 0 || section >= int(columns_.size())) return {};
  const TFieldDef& f = dataset_.Field(columns_[size_t(section)]);
  if (role == Qt::DisplayRole)
    return FromWin1250(f.display_label.empty() ? f.name : f.display_label);
  return {};
}

void DatasetModel::SetIndicator(int view_row, const QString& mark) {
  const int old = indicator_row_;
  indicator_row_ = view_row;
  indicator_mark_ = mark;
  if (old >= 0 && old != view_row && old < rowCount())
    emit headerDataChanged(Qt::Vertical, old, old);
  if (view_row >= 0 && view_row < rowCount())
    emit headerDataChanged(Qt::Vertical, view_row, view_row);
}

const DatasetModel::Block* DatasetModel::Find(int64_t b) const {
  for (Block& blk : blocks_)
    if (blk.first == b * kBlockRows) {
      blk.used = ++tick_;
      return &blk;
    }
  return nullptr;
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= int(columns_.size()))
    return {};
  if (role == Qt::TextAlignmentRole) {
    switch (dataset_.Field(columns_[size_t(index.column())]).alignment) {
      case TAlignment::taRightJustify:
        return int(Qt::AlignRight | Qt::AlignVCenter);
      case TAlignment::taCenter:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
      case TAlignment::taLeftJustify:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  if (index.row() == override_row_) return override_texts_.value(index.column());
  if (index.row() == pending_row_) return pending_texts_.value(index.column());
  const int64_t row = DatasetRow(index.row());
  const int64_t b = row / kBlockRows;
  const Block* blk = Find(b);
  if (!blk) {
    // Whoever disabled the controls is walking the dataset: reading now would move it under
    // them. After a read error nothing more is read.
    if (dataset_.ControlsDisabled() || !read_error_.isEmpty()) return {};
    std::erase(wanted_, b);
    wanted_.push_front(b);
    if (wanted_.size() > kMaxWanted) wanted_.pop_back();
    // Near rows come at once; far ones the next slices bring, and they are painted then. One
    // try per turn of the event loop: a paint asks for many cells of the rows not read yet.
    if (waiting_) return {};
    Work(Now() + kSliceMs, false);
    blk = Find(b);
    if (!blk) {
      waiting_ = true;
      return {};
    }
  }
  const size_t r = size_t(row - blk->first);
  if (r >= blk->rows.size()) return {};
  return blk->rows[r].value(index.column());
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !edit_handler_) return false;
  return edit_handler_(index.row(), index.column(), value.toString());
}

void DatasetModel::SetRowOverride(int view_row, const QStringList& texts) {
  const int old = override_row_;
  override_row_ = view_row;
  override_texts_ = texts;
  const int last = int(columns_.size()) - 1;
  if (last < 0) return;
  if (old >= 0 && old != view_row && old < rowCount())
    emit dataChanged(index(old, 0), index(old, last));
  if (view_row >= 0 && view_row < rowCount())
    emit dataChanged(index(view_row, 0), index(view_row, last));
}

void DatasetModel::InsertPendingRow(int view_row, const QStringList& texts) {
  RemovePendingRow();
  view_row = std::clamp(view_row, 0, rowCount());
  beginInsertRows({}, view_row, view_row);
  pending_row_ = view_row;
  pending_texts_ = texts;
  if (override_row_ >= view_row) ++override_row_;
  if (indicator_row_ >= view_row) ++indicator_row_;
  endInsertRows();
}

void DatasetModel::RemovePendingRow() {
  if (pending_row_ < 0) return;
  const int row = pending_row_;
  beginRemoveRows({}, row, row);
  pending_row_ = -1;
  pending_texts_.clear();
  if (override_row_ == row) override_row_ = -1;
  if (override_row_ > row) --override_row_;
  if (indicator_row_ == row) indicator_row_ = -1;
  if (indicator_row_ > row) --indicator_row_;
  endRemoveRows();
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() || all_fetched_ || !read_error_.isEmpty()) return false;
  // A count in progress owns the dataset's position unless it can find its place again.
  return !(counting_ && !dataset_.BookmarksAreCheap());
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  int64_t known = fetched_;
  bool end = false;
  try {
    while (known < fetched_ + kFetchRows) {
      const Block& b = Load(known / kBlockRows);
      known = b.first + int64_t(b.rows.size());
      if (int64_t(b.rows.size()) < kBlockRows) {
        end = true;
        break;
      }
    }
  } catch (const EngineError& e) {
    Failed(e);
    end = true;
  }
  known = std::min<int64_t>(known, INT32_MAX);
  if (known > fetched_) {
    const int at = int(fetched_) + (pending_row_ >= 0 ? 1 : 0);
    beginInsertRows({}, at, at + int(known - fetched_) - 1);
    fetched_ = known;
    endInsertRows();
  }
  if (end && read_error_.isEmpty()) {
    SetKnownCount(known);
  } else if (end) {
    all_fetched_ = true;
  }
}

void DatasetModel::CountRows() {
  if (known_count_ >= 0 || !read_error_.isEmpty()) return;
  counting_ = true;
  Work(Now() + kSliceMs, true);
}

void DatasetModel::SetKnownCount(int64_t count) const {
  auto* self = const_cast<DatasetModel*>(this);
  count = std::min<int64_t>(count, INT32_MAX);
  counting_ = false;
  known_count_ = count;
  all_fetched_ = true;
  if (count > fetched_) {
    const int at = int(fetched_) + (pending_row_ >= 0 ? 1 : 0);
    self->beginInsertRows({}, at, at + int(count - fetched_) - 1);
    fetched_ = count;
    self->endInsertRows();
  } else if (count < fetched_) {
    // Rows went away since they were fetched (someone else deleted them).
    const int at = int(count) + (pending_row_ >= 0 && pending_row_ <= count ? 1 : 0);
    self->beginRemoveRows({}, at, at + int(fetched_ - count) - 1);
    fetched_ = count;
    self->endRemoveRows();
  }
  emit self->CountKnown(count);
}

void DatasetModel::Failed(const EngineError& e) const {
  counting_ = false;
  wanted_.clear();
  if (!read_error_.isEmpty()) return;
  read_error_ = FromWin1250(e.what());
  emit ReadFailed(read_error_);
}

bool DatasetModel::SeekRow(int64_t row) {
  if (row < 0) return false;
  bool missing = false;
  reading_ = true;
  try {
    SeekToward(row, INT64_MAX, &missing);
  } catch (...) {
    reading_ = false;
    throw;
  }
  reading_ = false;
  // The count, if one runs, finds its place again or starts anew.
  if (counting_ && !dataset_.BookmarksAreCheap()) count_at_ = -1;
  return !missing;
}

bool DatasetModel::SeekToward(int64_t row, Clock deadline, bool* missing) const {
  *missing = false;
  if (dataset_.IsEmpty() || (known_count_ >= 0 && row >= known_count_)) {
    *missing = true;
    return true;
  }
  int64_t at = dataset_.RecNo() - 1;
  int64_t from_here = at >= 0 ? std::abs(row - at) : INT64_MAX;
  // A result that can only be stepped keeps a few thousand rows behind its position: further
  // back it runs again from the start, in one go. Going forward from the start in slices is
  // never worse.
  if (!dataset_.BookmarksAreCheap() && at >= 0 && row < at && at - row > kKeptBackRows)
    from_here = INT64_MAX;
  const int64_t from_start = row;
  const int64_t from_end =
      known_count_ > 0 && dataset_.LastIsCheap() ? known_count_ - 1 - row : INT64_MAX;
  if (from_end < from_here && from_end < from_start) {
    dataset_.Last();
    at = dataset_.RecNo() - 1;
  } else if (from_start < from_here) {
    dataset_.First();
    at = 0;
  }
  while (at != row) {
    const int64_t step = std::clamp(row - at, -kStepRows, kStepRows);
    const int64_t moved = dataset_.MoveBy(step);
    at += moved;
    if (moved != step) {
      *missing = true;
      return true;
    }
    if (at != row && Now() >= deadline) return false;
  }
  return true;
}

QStringList DatasetModel::TextsOfCurrent() const {
  QStringList texts;
  texts.reserve(qsizetype(columns_.size()));
  for (int c : columns_) texts.push_back(FromWin1250(dataset_.AsText(c, settings_)));
  return texts;
}

QStringList DatasetModel::CurrentTexts() const { return TextsOfCurrent(); }

void DatasetModel::ReadRows(int from, int to,
                            const std::function<bool(int row, const QStringList&)>& each) {
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{reading_};
  reading_ = true;
  bool positioned = false;  // the dataset stands on the row before the next one
  for (int row = std::max(from, 0); row <= to && row < rowCount(); ++row) {
    if (row == pending_row_ || row == override_row_) {
      if (!each(row, row == override_row_ ? override_texts_ : pending_texts_)) return;
      positioned = false;
      continue;
    }
    const int64_t d = DatasetRow(row);
    if (positioned) {
      dataset_.Next();
      if (dataset_.Eof()) return;
    } else {
      bool missing = false;
      SeekToward(d, INT64_MAX, &missing);
      if (missing) return;
      positioned = true;
    }
    if (!each(row, TextsOfCurrent())) return;
  }
}

const DatasetModel::Block& DatasetModel::ReadHere(int64_t b) const {
  Block fresh;
  fresh.first = b * kBlockRows;
  for (int i = 0; i < kBlockRows; ++i) {
    if (i > 0) {
      dataset_.Next();
      if (dataset_.Eof()) break;
    }
    fresh.rows.push_back(TextsOfCurrent());
  }
  fresh.used = ++tick_;
  if (int(blocks_.size()) < kMaxBlocks) {
    blocks_.push_back(std::move(fresh));
    return blocks_.back();
  }
  auto oldest = std::min_element(blocks_.begin(), blocks_.end(),
                                 [](const Block& a, const Block& z) { return a.used < z.used; });
  *oldest = std::move(fresh);
  return *oldest;
}

const DatasetModel::Block& DatasetModel::Load(int64_t b) const {
  if (const Block* blk = Find(b)) return *blk;
  static const Block kNone;
  reading_ = true;
  try {
    bool missing = false;
    SeekToward(b * kBlockRows, INT64_MAX, &missing);
    const Block& blk = missing ? kNone : ReadHere(b);
    reading_ = false;
    return blk;
  } catch (...) {
    reading_ = false;
    throw;
  }
}

bool DatasetModel::CountToward(Clock deadline) const {
  if (known_count_ >= 0) {
    counting_ = false;
    return true;
  }
  if (dataset_.CountIsCheap()) {
    SetKnownCount(dataset_.RecordCount());
    return true;
  }
  if (count_at_ < 0) {
    dataset_.First();
    if (dataset_.IsEmpty()) {
      SetKnownCount(0);
      return true;
    }
    count_at_ = 0;
  } else if (dataset_.BookmarksAreCheap()) {
    dataset_.GotoBookmark(count_mark_);  // reading rows moved it meanwhile
  }
  for (;;) {
    const int64_t moved = dataset_.MoveBy(kStepRows);
    count_at_ += moved;
    if (moved < kStepRows) {
      SetKnownCount(count_at_ + 1);
      return true;
    }
    if (Now() >= deadline) {
      if (dataset_.BookmarksAreCheap()) count_mark_ = dataset_.GetBookmark();
      return false;
    }
  }
}

void DatasetModel::Work(Clock deadline, bool count) const {
  if (dataset_.ControlsDisabled() || !read_error_.isEmpty()) return;
  reading_ = true;
  try {
    for (;;) {
      // While a count runs over a dataset that cannot find its place again, it alone moves it.
      const bool loads = !wanted_.empty() && !(counting_ && !dataset_.BookmarksAreCheap());
      if (loads) {
        const int64_t b = wanted_.front();
        if (Find(b)) {
          wanted_.pop_front();
          continue;
        }
        bool missing = false;
        if (!SeekToward(b * kBlockRows, deadline, &missing)) break;
        wanted_.pop_front();
        if (missing) continue;
        const Block& blk = ReadHere(b);
        const int64_t first = blk.first, n = int64_t(blk.rows.size());
        // View rows: a pending row before the block moves it one down.
        const int shift = pending_row_ >= 0 && pending_row_ <= first ? 1 : 0;
        if (n > 0 && !columns_.empty()) {
          auto* self = const_cast<DatasetModel*>(this);
          emit self->dataChanged(index(int(first) + shift, 0),
                                 index(int(first + n - 1) + shift, int(columns_.size()) - 1));
        }
        continue;
      }
      if (counting_ && count) {
        if (!CountToward(deadline)) break;
        continue;
      }
      break;
    }
  } catch (const EngineError& e) {
    reading_ = false;
    Failed(e);
    return;
  }
  reading_ = false;
  if (Busy())
    Schedule();
  else
    waiting_ = false;
}

void DatasetModel::Schedule() const {
  if (!timer_->isActive()) timer_->start();
}

// Someone else moved or changed the dataset: the texts may be stale, so read them again.
void DatasetModel::OnDatasetChanged() {
  if (reading_) return;
  // A count that cannot find its place again starts over.
  if (counting_ && !dataset_.BookmarksAreCheap()) count_at_ = -1;
  if (Busy()) Schedule();
  if (blocks_.empty()) return;
  blocks_.clear();
  if (rowCount() > 0 && !columns_.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, int(columns_.size()) - 1));
}

}  // namespace tablorix::ui
