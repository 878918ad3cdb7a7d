// The dataset interface and its table side.
#include "engine/dataset.h"

#include <algorithm>

#include "engine/paradox/file.h"

namespace tablorix {

// Binary field types get a fixed placeholder before the value's kind is looked at, and a null
// always gives the empty string. Dates are day numbers scaled by kMsPerDay and times are
// milliseconds, so both reach AppendInFormat as millisecond counts. A timestamp outside
// DateTimeInRange shows as empty.
std::string FormatForDisplay(const Value& v, TFieldType type, const FormatSettings& settings) {
  if (v.is_null()) return {};
  switch (type) {
    case TFieldType::ftBlob:
      return "(BLOB)";
    case TFieldType::ftGraphic:
      return "(GRAPHIC)";
    case TFieldType::ftParadoxOle:
      return "(OLE)";
    case TFieldType::ftTypedBinary:
      return "(BINARY)";
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return "(BYTES)";
    default:
      break;
  }
  std::string out;
  switch (v.kind()) {
    case Value::Kind::kNull:
      return {};
    case Value::Kind::kDouble:
      AppendGeneralNumber(v.as_double(), settings.decimal_separator, &out);
      return out;
    case Value::Kind::kBytes:
      return "(BLOB)";
    case Value::Kind::kDate:
      AppendInFormat(double(v.as_int()) * double(kMsPerDay), settings.short_date_format, &out);
      return out;
    case Value::Kind::kTime:
      AppendInFormat(double(v.as_int()), settings.long_time_format, &out);
      return out;
    case Value::Kind::kDateTime:
      if (!DateTimeInRange(v.as_double())) return {};
      AppendInFormat(v.as_double(), settings.short_date_format, &out);
      out += ' ';
      AppendInFormat(v.as_double(), settings.long_time_format, &out);
      return out;
    default:
      return FormatValue(v);
  }
}

// --- Dataset ---

Dataset::~Dataset() = default;

// There are two passes, and an exact match wins over a case-insensitive one: with fields "Name"
// and "NAME", looking up "NAME" finds the second.
int Dataset::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return int(i);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (paradox::EqualsNoCase(fields_[i].name, name)) return int(i);
  throw EngineError("Field not found: " + name);
}

// Moves relative to the current row, then checks where it landed. MoveBy stops at the ends, so the
// saved bookmark restores the position before the throw. Example: at row 3 of 5, SetRecNo(8) calls
// MoveBy(5), lands on row 5, goes back to row 3 and throws.
void Dataset::SetRecNo(int64_t n) {
  if (n < 1) throw EngineError("Record number out of range: " + std::to_string(n));
  if (n == RecNo()) return;
  const DatasetBookmark back = GetBookmark();
  MoveBy(n - RecNo());
  if (RecNo() != n) {
    GotoBookmark(back);
    throw EngineError("Record number out of range: " + std::to_string(n));
  }
}

void Dataset::EnableControls() {
  if (disabled_ == 0) return;
  if (--disabled_ == 0) Notify();
}

int Dataset::AddObserver(std::function<void()> observer) {
  observers_.emplace_back(next_id_, std::move(observer));
  // Ids start at 1 and are never reused, so a removed id cannot match a later observer.
  return next_id_++;
}

void Dataset::RemoveObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void Dataset::Notify() {
  if (disabled_ > 0) return;
  // A copy: an observer may add or remove observers.
  const auto observers = observers_;
  for (const auto& o : observers)
    if (o.second) o.second();
}

// --- TableDataset ---

TableDataset::TableDataset(std::unique_ptr<Cursor> cursor)
    : owned_(std::move(cursor)), cursor_(owned_.get()) {
  if (!cursor_) throw EngineError("No cursor for the dataset");
  Attach();
}

TableDataset::TableDataset(Cursor& cursor) : cursor_(&cursor) { Attach(); }

// Clears the notice so that a borrowed cursor which outlives the dataset does not call back into a
// destroyed object.
TableDataset::~TableDataset() { cursor_->SetMoveNotice(nullptr); }

void TableDataset::Attach() {
  fields_ = cursor_->DbFieldDefs();
  for (TFieldDef& f : fields_)
    if (f.display_label.empty()) f.display_label = f.name;
  // Every cursor move notifies the observers unless Quietly or RecordCount has raised quiet_.
  cursor_->SetMoveNotice([this] {
    if (quiet_ == 0) Notify();
  });
}

// quiet_ is restored and the observers are told once on both the normal and the exception path, so
// a move that fails still refreshes the views.
template <class F>
void TableDataset::Quietly(F&& f) {
  ++quiet_;
  try {
    f();
  } catch (...) {
    --quiet_;
    Notify();
    throw;
  }
  --quiet_;
  Notify();
}

void TableDataset::First() { cursor_->First(); }
void TableDataset::Next() { cursor_->Next(); }
void TableDataset::Prior() { cursor_->Prior(); }

void TableDataset::Last() { cursor_->Last(); }

// Steps one row at a time, and a Next that hits Eof is not counted. Example: on row 4 of 5,
// MoveBy(3) steps to row 5 (moved 1), then Next sets Eof and the loop ends, returning 1.
int64_t TableDataset::MoveBy(int64_t n) {
  int64_t moved = 0;
  Quietly([&] {
    for (; n > 0; --n) {
      cursor_->Next();
      if (cursor_->Eof()) break;
      ++moved;
    }
    for (; n < 0; ++n) {
      cursor_->Prior();
      if (cursor_->Bof()) break;
      --moved;
    }
  });
  return moved;
}

// Without a filter the cursor's row count is used directly. With a filter the visible rows are
// walked with notices suppressed, and there is no Notify afterwards because the position is
// restored.
int64_t TableDataset::RecordCount() {
  if (!cursor_->filtered()) return cursor_->RowCount();
  int64_t count = 0;
  ++quiet_;
  try {
    const Bookmark here = cursor_->SaveBookmark();
    const bool eof = cursor_->Eof(), bof = cursor_->Bof();
    for (cursor_->First(); !cursor_->Eof(); cursor_->Next()) ++count;
    cursor_->RestoreBookmark(here);
    // Restoring clears the flags; a Next or Prior that found no row set them.
    if (eof) cursor_->Next();
    if (bof) cursor_->Prior();
  } catch (...) {
    --quiet_;
    throw;
  }
  --quiet_;
  return count;
}

DatasetBookmark TableDataset::GetBookmark() const {
  DatasetBookmark b;
  b.table = cursor_->SaveBookmark();
  b.row = cursor_->RecNo();
  return b;
}

void TableDataset::GotoBookmark(const DatasetBookmark& b) { cursor_->RestoreBookmark(b.table); }

}  // namespace tablorix
