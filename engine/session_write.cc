// The writing side of sessions and cursors: editing rows, and the operations on closed tables.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/paradox/blob_file.h"
#include "engine/paradox/codec.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/file.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/table_file.h"
#include "engine/paradox/table_store.h"
#include "engine/paradox/val_file.h"
#include "engine/session.h"

namespace tablorix {

namespace {

// Holds a closed table exclusively for the length of an operation.
class ExclusiveUse {
 public:
  // Opens the table read-only and asks for a non-blocking exclusive flock. Any other flock on the
  // file, shared or exclusive, makes the call fail at once, so the table is reported busy instead
  // of waited for. The descriptor is closed here because a throwing constructor never runs the
  // destructor.
  explicit ExclusiveUse(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EngineError(path + ": cannot open");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw EngineError("Table is busy: " + path + " is in use");
    }
  }
  // Closing the descriptor releases the flock, so the table stays held exactly for the scope of
  // the object.
  ~ExclusiveUse() { ::close(fd_); }

 private:
  int fd_;
};

// The whole string must be a base-10 integer: "12x" fails, and so does an overflow (strtoll sets
// ERANGE). errno is cleared first because strtoll only sets it on error. strtoll skips leading
// blanks, so " 12" passes while "12 " does not.
bool ParseInt(const std::string& t, int64_t* out) {
  if (t.empty()) return false;
  char* end;
  errno = 0;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (*end != 0 || errno) return false;
  *out = v;
  return true;
}

// The whole string must be consumed, so "1.5x" fails. strtod also skips leading blanks and reads
// forms such as exponents ("1e3").
bool ParseDouble(const std::string& t, double* out) {
  if (t.empty()) return false;
  char* end;
  double v = std::strtod(t.c_str(), &end);
  if (*end != 0) return false;
  *out = v;
  return true;
}

// A date with the year first ("YYYY-MM-DD", also with '.' or '/' between the parts) or last:
// "MM/DD/YYYY" with '/', "DD.MM.YYYY" with '.' or '-' (a last part of three or more digits
// where the first has fewer is the year); a year before 1 as "-0001-12-31". What follows the
// third part is not read.
bool ParseDate(const std::string& t, int32_t* day) {
  size_t i = 0;
  const size_t n = t.size();
  while (i < n && t[i] == ' ') ++i;
  // A year before 1 in ISO 8601's form, "-0001-12-31".
  const bool before_year_1 = i + 1 < n && t[i] == '-' && t[i + 1] >= '0' && t[i + 1] <= '9';
  // The minus sign is stepped over so that the digit loop reads the year itself; the year is
  // negated further down.
  if (before_year_1) ++i;
  int part[3], len[3];
  char sep = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      // Exactly one non-digit character is consumed between parts. Only the first separator is
      // remembered, so the second may differ: "2020-01/02" still parses in year-first order.
      if (i >= n || (t[i] >= '0' && t[i] <= '9')) return false;
      if (k == 1) sep = t[i];
      ++i;
    }
    int v = 0, d = 0;
    // At most nine digits are read per part, so v cannot overflow an int. A tenth digit is then
    // taken as the next separator position and fails there.
    for (; i < n && d < 9 && t[i] >= '0' && t[i] <= '9'; ++i, ++d) v = v * 10 + (t[i] - '0');
    if (d == 0) return false;
    part[k] = v;
    len[k] = d;
  }
  int y = part[0], m = part[1], d = part[2];
  if (before_year_1) {
    // A year before 1 needs four or more digits and '-' between the parts. For example,
    // "-0001-12-31" gives y = -1.
    if (len[0] < 4 || sep != '-') return false;
    y = -y;
  } else if (len[0] < 3 && len[2] >= 3) {
    y = part[2];
    m = sep == '/' ? part[0] : part[1];
    d = sep == '/' ? part[1] : part[0];
  }
  // The day is only checked coarsely against 31 here; the round trip below compares the day that
  // comes back from the day number with the one written. *day is written even when that comparison
  // fails.
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  *day = DayNumberFromCivil(y, m, d);
  return CivilFromDayNumber(*day).day == d;
}

// "HH:MM[:SS[.fff]]" (a fraction of a second to the millisecond, '.' or ','), with an optional
// AM/PM after a blank as in twelve-hour locales.
bool ParseTime(const std::string& t, int32_t* ms) {
  size_t i = 0;
  const size_t n = t.size();
  // Reads up to max_digits digits at the shared position i and reports whether it read at least
  // one. This is why "9:5" is accepted just as "09:05" is.
  auto number = [&](int max_digits, int* out) {
    int v = 0, k = 0;
    for (; i < n && k < max_digits && t[i] >= '0' && t[i] <= '9'; ++i, ++k)
      v = v * 10 + (t[i] - '0');
    *out = v;
    return k > 0;
  };
  while (i < n && t[i] == ' ') ++i;
  int h = 0, m = 0, sec = 0, milli = 0;
  // Hours and minutes are required. Seconds, and a fraction after them, are optional.
  if (!number(2, &h) || i >= n || t[i++] != ':' || !number(2, &m)) return false;
  if (i < n && t[i] == ':') {
    ++i;
    if (!number(2, &sec)) return false;
    if (i < n && (t[i] == '.' || t[i] == ',')) {
      ++i;
      // Only the first three fraction digits count, weighted 100, 10 and 1: ".5" gives 500 ms and
      // ".123456" gives 123. Further digits are consumed but ignored.
      int scale = 100, k = 0;
      while (i < n && t[i] >= '0' && t[i] <= '9') {
        if (k++ < 3) milli += (t[i] - '0') * scale, scale /= 10;
        ++i;
      }
      // A '.' or ',' with no digit after it is refused.
      if (k == 0) return false;
    }
  }
  while (i < n && t[i] == ' ') ++i;
  // After the blanks, the rest must be exactly AM, PM (in any case) or Z. Any other text,
  // including blanks after AM, makes the time invalid.
  if (i < n) {
    const std::string rest = t.substr(i);
    const bool am = paradox::EqualsNoCase(rest, "AM"), pm = paradox::EqualsNoCase(rest, "PM");
    if (!am && !pm && rest != "Z") return false;  // Z: ISO's UTC mark, taken as written
    if (am || pm) {
      if (h < 1 || h > 12) return false;
      // The AM/PM mapping works as follows: 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13, and
      // 11 AM stays 11.
      h = (h % 12) + (pm ? 12 : 0);
    }
  }
  // Hour 24 and second 60 are refused. For example, 13:05:07.250 gives ((13*60+5)*60+7)*1000+250 =
  // 47107250 ms.
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
  *ms = ((h * 60 + m) * 60 + sec) * 1000 + milli;
  return true;
}

// A text value read by the type of the field it is stored into.
Value FromText(uint8_t type, const std::string& t, const std::string& field) {
  // Always throws. The Value return type only lets the lambda sit in the switch's return
  // statements.
  auto bad = [&]() -> Value { throw EngineError("Invalid value for field " + field + ": " + t); };
  using namespace paradox;
  switch (type) {
    case kShort:
    case kLong:
    case kAutoInc: {
      int64_t v;
      // All three integer types are read into 64 bits with no width check here.
      if (!ParseInt(t, &v)) return bad();
      return Value::Int(v);
    }
    case kCurrency:
    case kNumber:
    case kBcd: {
      double v;
      if (!ParseDouble(t, &v)) return bad();
      return Value::Double(v);
    }
    case kLogical:
      // Only true/false (in any case) and 1/0 are accepted; "yes" is invalid.
      if (EqualsNoCase(t, "true") || t == "1") return Value::Bool(true);
      if (EqualsNoCase(t, "false") || t == "0") return Value::Bool(false);
      return bad();
    case kDate: {
      int32_t d;
      if (!ParseDate(t, &d)) return bad();
      return Value::Date(d);
    }
    case kTime: {
      int32_t ms;
      if (!ParseTime(t, &ms)) return bad();
      return Value::Time(ms);
    }
    case kTimestamp: {
      // The date ends at the first 'T' or blank. With no separator the whole text is the date and
      // the time is midnight (ms = 0).
      const size_t sep = t.find_first_of("T ");
      int32_t d, ms = 0;
      if (!ParseDate(t.substr(0, sep), &d)) return bad();
      if (sep != std::string::npos && !ParseTime(t.substr(sep + 1), &ms)) return bad();
      // The timestamp is milliseconds counted from day number 0. For example, day 2 at 1000 ms
      // gives 2*kMsPerDay+1000.
      return Value::DateTime(double(d) * double(kMsPerDay) + ms);
    }
    default:
      // Alpha, bytes and any other type get the text unchanged.
      return Value::Text(t);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Editing.

const uint8_t* Cursor::CurrentBytes() const { return RecordBytes(); }

// Reopens the table from path_ so that the cursor sees what the store wrote. The block buffer
// takes the new header's block size. The blob file is dropped and blobs_tried_ is cleared so the
// blob file will be looked for again.
void Cursor::Reopen() {
  table_ = paradox::TableFile::Open(path_);
  block_.resize(size_t(table_->header().block_size));
  blobs_.reset();
  blobs_tried_ = false;
}

void Cursor::PositionAt(const paradox::RecordPos& pos) {
  auto& data = store_->data();
  // An invalid position, or a slot past the records of its block, falls back to the first record
  // instead of failing.
  if (!pos.valid() || pos.slot >= data.block_count(pos.entry)) {
    SeekFirst();
    return;
  }
  LoadBlock(data.block_number(pos.entry));
  index_ = pos.slot;
  recno_ = data.RecNoOf(pos);
  eof_ = bof_ = false;
  steps_ = 0;
}

// Finds where the record in the cursor's buffer now lives in the store. Keyed tables are searched
// by the record's key, while unkeyed tables map the loaded block and slot. Either way, the whole
// stored record must still equal the buffered bytes, or another writer is assumed to have changed
// or deleted it.
paradox::RecordPos Cursor::LocateCurrent() {
  CheckRow();
  const uint8_t* mine =
      block_.data() + paradox::kBlockHeaderSize + size_t(index_) * table_->header().record_size;
  auto& data = store_->data();
  // The data is loaded first so that the lookup sees the store's current state, not the cursor's
  // earlier block.
  data.Load();
  paradox::RecordPos pos;
  if (data.keyed()) {
    bool found;
    pos = store_->Find(mine, &found);
    if (!found) pos = {};
  } else {
    pos = data.PosOfBlock(uint16_t(block_no_), index_);
  }
  if (!pos.valid() ||
      std::memcmp(data.Record(pos), mine, size_t(table_->header().record_size)) != 0)
    throw EngineError("Record was changed or deleted by another user: " + name_);
  return pos;
}

void Cursor::Insert() {
  CheckOpen();
  // Only a cursor with a store can write. Edit and Delete refuse in the same way.
  if (!store_) throw EngineError("Table is read-only: " + name_);
  // Any pending edit or insert is discarded, not posted.
  if (state_ != State::kBrowse) Cancel();
  edit_.assign(size_t(table_->header().record_size), 0);
  // An insert has no original record, so Post frees no old blobs for it.
  edit_original_.clear();
  edit_blobs_.clear();
  edit_blob_nulls_.clear();
  state_ = State::kInsert;
}

void Cursor::Edit() {
  CheckOpen();
  if (!store_) throw EngineError("Table is read-only: " + name_);
  // A second Edit, or an Edit during an insert, keeps the pending changes as they are.
  if (state_ == State::kEdit) return;
  if (state_ == State::kInsert) return;
  CheckRow();
  const uint8_t* p = RecordBytes();
  edit_.assign(p, p + table_->header().record_size);
  // The original bytes are kept so that Post can free the blobs that the edit replaces.
  edit_original_ = edit_;
  edit_blobs_.clear();
  edit_blob_nulls_.clear();
  state_ = State::kEdit;
}

void Cursor::SetValue(int field, const Value& value) {
  CheckOpen();
  if (state_ == State::kBrowse) throw EngineError("Table is not in edit or insert mode: " + name_);
  const auto& f = table_->header().fields.at(size_t(field));
  const std::string& fname = field_defs_[size_t(field)].name;
  const auto& cp = paradox::CodePage::Get(table_->code_page());
  // Blob values are not encoded into the record now. They are queued until Post writes them.
  // Earlier entries for the same field are removed first, so the last call wins.
  if (paradox::IsBlobType(f.type)) {
    edit_blobs_.erase(std::remove_if(edit_blobs_.begin(), edit_blobs_.end(),
                                     [&](const auto& b) { return b.first == field; }),
                      edit_blobs_.end());
    edit_blob_nulls_.erase(std::remove(edit_blob_nulls_.begin(), edit_blob_nulls_.end(), field),
                           edit_blob_nulls_.end());
    // Null and an empty string both clear the blob.
    if (value.is_null() || value.as_string().empty()) {
      edit_blob_nulls_.push_back(field);
      return;
    }
    std::string bytes = value.as_string();
    // Memo and formatted memo text is converted to the table's code page; other blob bytes are
    // stored as given.
    if (f.type == paradox::kMemo || f.type == paradox::kFmtMemo) bytes = cp.FromProgram(bytes);
    edit_blobs_.push_back({field, std::move(bytes)});
    return;
  }
  Value v = value;
  // Text for a typed field is parsed by the field's type, and empty text means null. For example,
  // "42" into a long field becomes Int 42.
  if (v.kind() == Value::Kind::kText && f.type != paradox::kAlpha && f.type != paradox::kBytes)
    v = v.as_string().empty() ? Value::Null() : FromText(f.type, v.as_string(), fname);
  if (v.kind() == Value::Kind::kText && f.type == paradox::kAlpha)
    v = Value::Text(cp.FromProgram(v.as_string()));
  if (v.kind() == Value::Kind::kText && f.type == paradox::kBytes) v = Value::Bytes(v.as_string());
  try {
    // EncodeField writes at the field's offset in the edit buffer. Its errors are rethrown with
    // the field's name in front.
    paradox::EncodeField(f.type, f.size, v, edit_.data() + f.offset);
  } catch (const EngineError& e) {
    throw EngineError("Field " + fname + ": " + e.what());
  }
}

void Cursor::Cancel() {
  // Cancel only drops the pending edit; the cursor's position is unchanged.
  state_ = State::kBrowse;
  edit_.clear();
  edit_original_.clear();
  edit_blobs_.clear();
  edit_blob_nulls_.clear();
}

namespace {

// Comparable number of a decoded value; false for kinds that have no order here (text, bytes).
bool OrderKey(const Value& v, double* out) {
  switch (v.kind()) {
    case Value::Kind::kInt:
    case Value::Kind::kDate:
    case Value::Kind::kTime:
    // Bool, date and time order by their integer value, so a minimum or maximum of the same kind
    // compares numerically.
    case Value::Kind::kBool:
      *out = double(v.as_int());
      return true;
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime:
      *out = v.as_double();
      return true;
    default:
      return false;
  }
}

}  // namespace

void Cursor::CheckValidity(const std::vector<uint8_t>& rec) const {
  // Without loaded checks, nothing is validated. Otherwise checks and fields are paired by index,
  // up to the shorter of the two lists.
  if (!checks_) return;
  const auto& h = table_->header();
  for (size_t i = 0; i < checks_->fields.size() && i < h.fields.size(); ++i) {
    const paradox::FieldCheck& check = checks_->fields[i];
    const paradox::FieldInfo& f = h.fields[i];
    const std::string& name = field_defs_[i].name;
    // Fields whose bytes would fall outside the record are skipped.
    if (f.offset < 0 || size_t(f.offset + f.length) > rec.size()) continue;
    const uint8_t* p = rec.data() + f.offset;
    if (paradox::IsBlobType(f.type)) {
      if (!check.required) continue;
      const int field = int(i);
      // A queued null makes the blob empty. A queued value decides by its own length. With nothing
      // queued, the blob is empty when every byte of its stored descriptor is zero.
      bool null = std::find(edit_blob_nulls_.begin(), edit_blob_nulls_.end(), field) !=
                  edit_blob_nulls_.end();
      auto it = std::find_if(edit_blobs_.begin(), edit_blobs_.end(),
                             [&](const auto& b) { return b.first == field; });
      if (it != edit_blobs_.end())
        null = it->second.empty();
      else if (!null)
        null = std::all_of(p, p + f.length, [](uint8_t b) { return b == 0; });
      if (null) throw EngineError("Field value required: " + name);
      continue;
    }
    // Autoincrement values are issued when the record is stored.
    if (f.type == paradox::kAutoInc) continue;
    const Value v = paradox::DecodeField(f.type, f.size, p);
    // An alpha value of nothing but blanks counts as empty, just like null.
    if (v.is_null() ||
        (f.type == paradox::kAlpha && v.as_string().find_first_not_of(' ') == std::string::npos)) {
      if (check.required) throw EngineError("Field value required: " + name);
      continue;
    }
    double x = 0, bound = 0;
    // Bounds that OrderKey cannot rank, such as null or text bounds, are skipped too. For example,
    // with a minimum of Int 1, a value of 0 throws.
    if (!OrderKey(v, &x)) continue;  // text order depends on the sort order: not checked
    if (OrderKey(check.minimum, &bound) && x < bound)
      throw EngineError("Value out of range: " + name + " (minimum " + FormatValue(check.minimum) +
                        ")");
    if (OrderKey(check.maximum, &bound) && x > bound)
      throw EngineError("Value out of range: " + name + " (maximum " + FormatValue(check.maximum) +
                        ")");
  }
}

void Cursor::Post() {
  CheckOpen();
  // Posting with nothing pending does nothing.
  if (state_ == State::kBrowse) return;
  CheckValidity(edit_);  // before anything is written; the edit stays for the user to correct
  const auto& h = table_->header();
  std::vector<uint8_t> rec = edit_;
  paradox::RecordPos pos;
  // Inside a batch the batch's transaction is used; otherwise Post opens and commits its own.
  const bool own_txn = !batch_;
  if (own_txn) store_->Begin();
  try {
    paradox::RecordPos at;
    // In edit mode the record is located before anything is written, so a record another writer
    // changed is refused untouched.
    if (state_ == State::kEdit) at = LocateCurrent();
    // Blobs: the new values are written, the values they replace are freed.
    auto replace = [&](int field) {
      const auto& f = h.fields[size_t(field)];
      // During an edit the old blob is freed through the descriptor in the original record. The
      // descriptor in the new record is then zeroed, which leaves a null blob unless StoreBlob
      // fills it.
      if (state_ == State::kEdit) store_->FreeBlob(field, edit_original_.data() + f.offset);
      std::memset(rec.data() + f.offset, 0, size_t(f.length));
    };
    for (int field : edit_blob_nulls_) replace(field);
    for (const auto& [field, bytes] : edit_blobs_) {
      replace(field);
      store_->StoreBlob(field, bytes, rec.data() + h.fields[size_t(field)].offset);
    }
    if (state_ == State::kInsert)
      pos = store_->Insert(&rec);
    else
      pos = store_->Update(at, &rec);
    if (own_txn) store_->Commit();
  } catch (...) {
    // Batch or not, the transaction is undone; the edit stays so the user can correct it.
    if (store_->in_transaction()) store_->Rollback();
    batch_ = false;
    throw;
  }
  // Cancel is reached only on success, so a failed Post leaves the edit in place.
  Cancel();
  if (own_txn) {
    // Outside a batch, the cursor reopens the file and moves to where the record was stored.
    // Inside a batch, the position is left until EndBatch.
    Reopen();
    PositionAt(pos);
    Moved();
  }
}

void Cursor::Delete() {
  CheckOpen();
  if (!store_) throw EngineError("Table is read-only: " + name_);
  // A record still being inserted was never stored, so it is just discarded.
  if (state_ == State::kInsert) {
    Cancel();
    return;
  }
  Cancel();
  // The record number is taken before the delete so that the cursor can land near it afterwards.
  const int64_t recno = recno_;
  const bool own_txn = !batch_;
  if (own_txn) store_->Begin();
  try {
    store_->Delete(LocateCurrent());
    if (own_txn) store_->Commit();
  } catch (...) {
    if (store_->in_transaction()) store_->Rollback();
    batch_ = false;
    throw;
  }
  if (own_txn) {
    Reopen();
    auto& data = store_->data();
    const int64_t n = data.record_count();
    if (n == 0) {
      SeekFirst();
    } else {
      // The cursor moves to the same record number, clamped to the new count. Deleting #2 of 5
      // lands on the former #3, and deleting #5 of 5 lands on the new last record, #4.
      PositionAt(data.PosOfRecNo(std::min(recno, n)));
    }
    Moved();
  }
}

void Cursor::Refresh() {
  CheckOpen();
  if (state_ != State::kBrowse) Cancel();
  const Bookmark b = SaveBookmark();
  // Recovery runs on the closed file before it is reopened.
  paradox::TableStore::RecoverTable(path_);
  Reopen();
  // The empty transaction only makes the store read what other writers committed.
  if (store_) {
    store_->Begin();  // picks up other writers' changes
    store_->Commit();
  }
  try {
    // The bookmark is restored only if its block still loads and still has that slot. Block 0, a
    // shorter block, or a load error leads to the first record instead.
    if (b.block != 0) {
      LoadBlock(b.block);
      if (b.index < count_) {
        index_ = b.index;
        recno_ = b.recno;
        eof_ = bof_ = false;
        Moved();
        return;
      }
    }
  } catch (const EngineError&) {
  }
  SeekFirst();
  Moved();
}

void Cursor::BeginBatch() {
  CheckOpen();
  if (!store_) throw EngineError("Table is read-only: " + name_);
  // Calling BeginBatch again in a batch does nothing; there is no nesting.
  if (batch_) return;
  store_->Begin();
  batch_ = true;
}

void Cursor::EndBatch() {
  if (!batch_) return;
  // batch_ is cleared before Commit, so a failing commit still leaves the cursor out of batch
  // mode.
  batch_ = false;
  store_->Commit();
  Reopen();
  // After a batch, the cursor starts over at the first record rather than following the last
  // record posted.
  SeekFirst();
  Moved();
}

// ---------------------------------------------------------------------------------------------
// Closed tables.

namespace {
paradox::NewField ToNewField(const NewFieldDef& d) {
  paradox::NewField f;
  f.type = d.type;
  f.name = d.name;
  switch (d.type) {
    case paradox::kAlpha:
    case paradox::kBytes:
    case paradox::kBcd:
      f.size = uint8_t(d.size);
      // Alpha and bytes need 1..255, and BCD takes 0..32. f.size is set before the check, but an
      // invalid size throws before it is used.
      if (d.type != paradox::kBcd && (d.size < 1 || d.size > 255))
        throw EngineError("Invalid size for field " + d.name);
      if (d.type == paradox::kBcd && (d.size < 0 || d.size > 32))
        throw EngineError("Invalid size for field " + d.name);
      break;
    case paradox::kMemo:
    case paradox::kBlob:
    case paradox::kFmtMemo:
    case paradox::kOle:
    case paradox::kGraphic: {
      // For blob types, the size given is the leader kept in the record. A memo has at least 1,
      // and the descriptor is added on top. For example, a memo with size 0 is stored as 1 +
      // kBlobDescriptorSize.
      int leader = d.size;
      if (d.type == paradox::kMemo && leader < 1) leader = 1;
      if (leader < 0 || leader > 240) throw EngineError("Invalid size for field " + d.name);
      f.size = uint8_t(leader + paradox::kBlobDescriptorSize);
      break;
    }
    default: {
      // These types have fixed widths, and any size in the definition is ignored.
      static const std::pair<uint8_t, uint8_t> kSizes[] = {
          {paradox::kDate, 4},     {paradox::kShort, 2},     {paradox::kLong, 4},
          {paradox::kCurrency, 8}, {paradox::kNumber, 8},    {paradox::kLogical, 1},
          {paradox::kTime, 4},     {paradox::kTimestamp, 8}, {paradox::kAutoInc, 4}};
      bool known = false;
      for (const auto& [t, s] : kSizes)
        if (t == d.type) {
          f.size = s;
          known = true;
        }
      if (!known) throw EngineError("Invalid type for field " + d.name);
    }
  }
  // The name is checked after the type, so a bad type is reported first.
  if (d.name.empty() || d.name.size() > 25) throw EngineError("Invalid field name: " + d.name);
  return f;
}
}  // namespace

void Session::DbCreateTable(const std::string& table, const std::vector<NewFieldDef>& fields,
                            int key_fields) {
  if (!open_) throw EngineError("No database is open");
  if (!paradox::IsPlainTableName(table)) throw EngineError("Invalid table name: " + table);
  std::vector<paradox::NewField> nf;
  // Every field is converted before the key count is checked, so the first invalid field is what
  // gets reported.
  for (const NewFieldDef& d : fields) nf.push_back(ToNewField(d));
  // The key fields are the first key_fields entries of the list, and any count from 0 to all
  // fields is allowed.
  if (key_fields < 0 || key_fields > int(nf.size())) throw EngineError("Invalid key field count");
  paradox::TableStore::CreateTable(directory_, paradox::TableFileName(table), nf, key_fields);
}

void Session::DbEmptyTable(const std::string& table) {
  const std::string path = TablePath(table);
  // The exclusive hold lasts until the store is done, and a table in use elsewhere throws "busy".
  ExclusiveUse use(path);
  paradox::TableStore::Empty(path);
}

void Session::DbDeleteTable(const std::string& table) {
  const std::string path = TablePath(table);
  ExclusiveUse use(path);
  paradox::TableStore::DeleteTable(path);
}

bool Session::DbPackTable(const std::string& table, const std::string& driver_type,
                          const std::function<bool(int64_t done, int64_t total)>& progress) {
  try {
    // Any driver other than PARADOX, or any engine error (a busy table included), is reported as
    // false rather than thrown.
    if (!driver_type.empty() && !paradox::EqualsNoCase(driver_type, "PARADOX")) return false;
    const std::string path = TablePath(table);
    ExclusiveUse use(path);
    paradox::TableStore::Pack(path, progress);
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

void Session::DbAddIndex(const std::string& table, const std::string& name,
                         const std::string& fields, TIndexOptions options) {
  const std::string path = TablePath(table);
  ExclusiveUse use(path);
  auto t = paradox::TableFile::Open(path);
  const auto& cp = paradox::CodePage::Get(t->code_page());
  std::vector<int> positions;
  size_t start = 0;
  // Field names are separated by ';' and trimmed of blanks, and empty pieces are skipped. An empty
  // list still runs the loop once and then fails the check below.
  while (start <= fields.size()) {
    size_t end = fields.find(';', start);
    if (end == std::string::npos) end = fields.size();
    std::string f = fields.substr(start, end - start);
    while (!f.empty() && f.front() == ' ') f.erase(f.begin());
    while (!f.empty() && f.back() == ' ') f.pop_back();
    if (!f.empty()) {
      int found = -1;
      for (size_t i = 0; i < t->header().fields.size(); ++i)
        if (paradox::EqualsNoCase(cp.ToProgram(t->header().fields[i].name), f)) found = int(i);
      if (found < 0) throw EngineError("Field not found: " + f + " in " + table);
      positions.push_back(found);
    }
    start = end + 1;
  }
  if (positions.empty()) throw EngineError("An index needs at least one field");
  if (options & ixPrimary) {
    // A primary index must name the leading fields in table order. For example, "A;B" works only
    // if A and B are fields 0 and 1.
    for (size_t i = 0; i < positions.size(); ++i)
      if (positions[i] != int(i))
        throw EngineError("The fields of a primary index must be the first fields of the table");
    paradox::TableStore::AddPrimaryIndex(path, int(positions.size()));
    return;
  }
  paradox::IndexDefinition def;
  def.name = cp.FromProgram(name);
  def.fields = positions;
  def.unique = (options & ixUnique) != 0;
  def.descending = (options & ixDescending) != 0;
  def.case_insensitive = (options & ixCaseInsensitive) != 0;
  // A single-field index under a name of its own is a named index.
  if (positions.size() == 1 && !name.empty() &&
      !paradox::EqualsNoCase(name, cp.ToProgram(t->header().fields[size_t(positions[0])].name)))
    def.named = true;
  // The table file object is released before the store works on the path, while the exclusive hold
  // stays in place.
  t.reset();
  paradox::TableStore::AddIndex(path, def);
}

void Session::DbDeleteIndex(const std::string& table, const std::string& name) {
  const std::string path = TablePath(table);
  ExclusiveUse use(path);
  // An empty name or "Primary" (in any case) removes the primary index, and only a keyed table has
  // one.
  if (name.empty() || paradox::EqualsNoCase(name, "Primary")) {
    auto t = paradox::TableFile::Open(path);
    if (!t->header().keyed()) throw EngineError("The table has no primary index: " + table);
    t.reset();
    paradox::TableStore::DeletePrimaryIndex(path);
    return;
  }
  auto t = paradox::TableFile::Open(path);
  // A secondary index is looked up by its name in the table's code page.
  const std::string stored = paradox::CodePage::Get(t->code_page()).FromProgram(name);
  t.reset();
  paradox::TableStore::DeleteIndex(path, stored);
}

void Session::DbAddField(const std::string& table, const NewFieldDef& field) {
  const std::string path = TablePath(table);
  ExclusiveUse use(path);
  auto t = paradox::TableFile::Open(path);
  const auto& cp = paradox::CodePage::Get(t->code_page());
  paradox::Restructure r;
  for (size_t i = 0; i < t->header().fields.size(); ++i) {
    const auto& f = t->header().fields[i];
    if (paradox::EqualsNoCase(cp.ToProgram(f.name), field.name))
      throw EngineError("Duplicate field name: " + field.name);
    // Existing fields keep their order and name their old position as their data source. The new
    // field comes last with source -1, meaning it has no old data.
    r.fields.push_back({f.type, f.size, f.name, 0});
    r.source.push_back(int(i));
  }
  paradox::NewField nf = ToNewField(field);
  nf.name = cp.FromProgram(nf.name);
  r.fields.push_back(nf);
  r.source.push_back(-1);
  t.reset();
  paradox::TableStore::ChangeStructure(path, r);
}

void Session::DbDropField(const std::string& table, const std::string& field) {
  const std::string path = TablePath(table);
  ExclusiveUse use(path);
  auto t = paradox::TableFile::Open(path);
  const auto& h = t->header();
  const auto& cp = paradox::CodePage::Get(t->code_page());
  paradox::Restructure r;
  int dropped = -1;
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const auto& f = h.fields[i];
    // Only the first field whose name matches is dropped; every other field keeps its old position
    // as its source.
    if (dropped < 0 && paradox::EqualsNoCase(cp.ToProgram(f.name), field)) {
      dropped = int(i);
      continue;
    }
    r.fields.push_back({f.type, f.size, f.name, 0});
    r.source.push_back(int(i));
  }
  if (dropped < 0) throw EngineError("Field not found: " + field + " in " + table);
  if (r.fields.empty()) throw EngineError("A table needs at least one field");
  // For example, with key_fields 2, dropping field 1 leaves the table unkeyed.
  if (dropped < h.key_fields) r.key_fields = 0;  // dropping a key field drops the primary key
  t.reset();
  paradox::TableStore::ChangeStructure(path, r);
}

}  // namespace tablorix
