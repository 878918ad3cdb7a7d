// Session and cursors over the storage layer. A cursor keeps one data block in memory and
// follows the block chain on demand, so its cost does not grow with the table.
#include "engine/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/filter.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/codec.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/file.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/journal.h"
#include "engine/paradox/table_file.h"
#include "engine/paradox/table_store.h"
#include "engine/paradox/val_file.h"

namespace tablorix {

using paradox::EqualsNoCase;

namespace {

}  // namespace

// The registry is held through a shared pointer that every open cursor copies, so a cursor that
// outlives its session can still remove itself from the set when it closes.
Session::Session() : cursors_(std::make_shared<std::set<Cursor*>>()) {}

Session::~Session() {
  // The set is copied first because each Close erases its cursor from that same set, which would
  // break a loop over the set itself.
  for (Cursor* c : std::vector<Cursor*>(cursors_->begin(), cursors_->end())) c->Close();
}

std::vector<std::string> Session::TakeNotices() { return paradox::TakeNotices(); }

void Session::DbOpenDatabase(const std::string& directory) {
  // Cursors of the previous database are closed, and open_ stays false until the new directory has
  // been listed, so a directory that cannot be read leaves no database open.
  for (Cursor* c : std::vector<Cursor*>(cursors_->begin(), cursors_->end())) c->Close();
  open_ = false;
  paradox::ListFiles(directory);  // throws when the directory cannot be read
  directory_ = directory;
  open_ = true;
}

std::vector<std::string> Session::DbListTables() const {
  if (!open_) throw EngineError("No database is open");
  std::vector<std::string> names;
  // A table's family shares one base name, so its files collapse to one entry. Names that differ
  // only in case count as the same, and the first spelling seen is the one kept.
  for (const std::string& f : paradox::ListFiles(directory_)) {
    const auto base = paradox::TableOfFile(f);
    if (!base) continue;
    bool seen = std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return EqualsNoCase(n, *base); });
    if (!seen) names.push_back(*base);
  }
  // The result is sorted by plain byte order, so names are not sorted in a case-insensitive way.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Session::TablePath(const std::string& table) const {
  if (!open_) throw EngineError("No database is open");
  // The name is reduced to its base and must be a plain table name. The file is then looked up
  // ignoring case, so "Orders" finds "ORDERS.DB". When nothing matches, the error names the path
  // that was looked for.
  const std::string base = paradox::TableBase(table);
  if (!paradox::IsPlainTableName(base)) throw EngineError("Invalid table name: " + table);
  const std::string file = paradox::TableFileName(base);
  std::string path = paradox::FindFileNoCase(directory_, file);
  if (path.empty())
    throw EngineError("Table does not exist: " + paradox::JoinPath(directory_, file));
  return path;
}

std::vector<std::string> Session::DbListFields(const std::string& table) const {
  // The table file is opened on its own here, with no cursor, no lock and no recovery. Field names
  // are converted from the table's code page.
  auto t = paradox::TableFile::Open(TablePath(table));
  const auto& cp = paradox::CodePage::Get(t->code_page());
  std::vector<std::string> names;
  for (const auto& f : t->header().fields) names.push_back(cp.ToProgram(f.name));
  return names;
}

std::vector<std::string> Session::DbListIndexes(const std::string& table) const {
  // A full cursor is opened, so the lock, recovery and open options of DbOpenTable all apply. The
  // const_cast is needed because opening registers a cursor. The cursor closes when `c` goes out
  // of scope.
  auto c = const_cast<Session*>(this)->DbOpenTable(table);
  std::vector<std::string> names;
  for (const auto& d : c->DbIndexDefs()) names.push_back(d.name);
  return names;
}

std::unique_ptr<Cursor> Session::DbOpenTable(const std::string& table, const OpenOptions& options) {
  return DbOpenTablePath(TablePath(table), table, options, true);
}

std::unique_ptr<Cursor> Session::DbOpenTablePath(const std::string& path, const std::string& table,
                                                 const OpenOptions& options, bool recover) {
  if (!open_) throw EngineError("No database is open");
  auto c = std::unique_ptr<Cursor>(new Cursor());
  // The lock is an flock on the table file itself and is held for the cursor's lifetime. It is
  // non-blocking: a shared request fails only while someone holds it exclusively, and an exclusive
  // request fails while anyone else holds it at all.
  c->lock_fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (c->lock_fd_ < 0) throw EngineError(path + ": cannot open");
  if (::flock(c->lock_fd_, (options.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(c->lock_fd_);
    c->lock_fd_ = -1;
    throw EngineError("Table is busy: " + path +
                      (options.exclusive ? " is in use" : " is opened exclusively"));
  }
  // A change that a failed or killed writer left half-made is finished or undone first.
  if (recover) paradox::TableStore::RecoverTable(path);
  c->table_ = paradox::TableFile::Open(path);
  // A writable store is created only for cursors that are not read-only. Every editing path
  // depends on store_ being present.
  if (!options.read_only) c->store_ = paradox::TableStore::Open(path);
  c->name_ = paradox::TableBase(table);
  c->path_ = path;
  c->dir_ = directory_;
  const auto& h = c->table_->header();
  const auto& cp = paradox::CodePage::Get(c->table_->code_page());
  for (const auto& f : h.fields) {
    TFieldDef d;
    d.name = cp.ToProgram(f.name);
    d.type = paradox::MapFieldType(f.type);
    // BCD fields report their stored size. Blob fields report their size less the descriptor
    // bytes. Alpha and bytes fields report their size. Every other type reports 0.
    d.size = f.type == paradox::kBcd       ? f.size
             : paradox::IsBlobType(f.type) ? f.size - paradox::kBlobDescriptorSize
             : (f.type == paradox::kAlpha || f.type == paradox::kBytes) ? f.size
                                                                        : 0;
    d.display_label = d.name;
    d.is_blob = paradox::IsBlobType(f.type);
    // Numeric types are right-justified. Every other type keeps the default alignment.
    switch (f.type) {
      case paradox::kShort:
      case paradox::kLong:
      case paradox::kAutoInc:
      case paradox::kNumber:
      case paradox::kCurrency:
      case paradox::kBcd:
        d.alignment = TAlignment::taRightJustify;
        break;
      default:
        break;
    }
    c->field_defs_.push_back(d);
  }
  // Validity checks: a damaged or unknown .VAL only means there are none.
  try {
    // Next to the .DB file and named like it.
    const std::string val = paradox::FindCompanion(c->path_, paradox::Member::kChecks);
    if (!val.empty()) {
      uint8_t stamp = 0;  // the structure stamp the .VAL must repeat
      // One byte is read from the table header at the offset the .VAL must agree with.
      c->table_->file().ReadAt(0x2E, &stamp, 1);
      auto checks =
          std::make_unique<paradox::ValChecks>(paradox::ReadValFile(val, h.fields, stamp));
      // Checks that turn out empty are dropped, and the required flags are copied only from
      // non-empty checks. The loop indexes checks->fields by table field position.
      if (!checks->empty()) {
        for (size_t i = 0; i < c->field_defs_.size(); ++i)
          c->field_defs_[i].required = checks->fields[i].required;
        c->checks_ = std::move(checks);
      }
    }
  } catch (...) {
    c->checks_.reset();
  }
  // The cursor holds exactly one table block in memory; LoadBlock fills this buffer.
  c->block_.resize(size_t(h.block_size));
  // The cursor joins the registry before it is marked open, so closing the session reaches it from
  // here on. SeekFirst then positions it on the first row that shows.
  c->registry_ = cursors_;
  cursors_->insert(c.get());
  c->open_ = true;
  c->SeekFirst();
  return c;
}

void Session::DbCloseTable(Cursor& cursor) { cursor.Close(); }

// ---------------------------------------------------------------------------------------------

Cursor::Cursor() = default;

Cursor::~Cursor() { Close(); }

void Cursor::Close() {
  // Close can be called more than once: registry_, lock_fd_ and store_ are all cleared here, so a
  // second call finds nothing left to release.
  if (registry_) registry_->erase(this);
  registry_.reset();
  // An edit in progress is abandoned by returning to browse state; its buffer is never written.
  if (store_ && state_ != State::kBrowse) state_ = State::kBrowse;
  store_.reset();  // an unfinished batch is undone
  batch_ = false;
  // The lock is released only after the store has been dropped, so undoing a batch still happens
  // under the lock.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  open_ = false;
  order_.reset();
  blobs_.reset();
  eof_ = bof_ = true;
  recno_ = 0;
}

const std::string& Cursor::driver_type() const {
  // The string is built once and returned by reference, so callers may keep the reference.
  static const std::string kType = "PARADOX";
  return kType;
}

void Cursor::CheckOpen() const {
  if (!open_) throw EngineError("Cursor is closed: " + name_);
}

void Cursor::CheckRow() const {
  CheckOpen();
  // block_no_ 0 means no block is loaded. That is the state of an empty table, or of a filter that
  // hides every row.
  if (block_no_ == 0 || index_ < 0 || index_ >= count_)
    throw EngineError("No current record in " + name_);
}

bool Cursor::IsEmpty() const {
  CheckOpen();
  // This reports whether a row is loaded, not whether the table has records. A filter that hides
  // every row makes the cursor empty.
  return block_no_ == 0 || count_ == 0;
}

int64_t Cursor::RowCount() const {
  CheckOpen();
  // This counts every record in the header, whatever the filter hides.
  return table_->header().num_records;
}

// ---------------------------------------------------------------------------------------------
// Navigation. The raw moves walk every row in the current order (the table's block chain, or
// the entries of the index file the cursor is ordered by); the public ones skip the rows the
// filter hides and count RecNo over the rows it shows.

// The secondary index a cursor is ordered by: its file is walked along its own block chain (one
// block in memory) and each entry leads to its table record.
struct Cursor::Order {
  // This is the index file being walked. It is reopened from `path` in Resync after the editing
  // code has rewritten it.
  std::unique_ptr<paradox::TableFile> x;
  std::string path;
  std::vector<uint8_t> buf;
  // `block` is the index block in `buf`, with 0 meaning none. `count` is that block's number of
  // entries and `index` is the current entry within it.
  int block = 0;
  uint16_t next = 0, prev = 0;
  int count = 0;
  int index = 0;
  // `steps` counts the blocks walked forward since First or Last; CheckLoop compares it with the
  // file's block count.
  int steps = 0;
  struct Part {
    int table_offset, x_offset, length;
    bool alpha;
  };
  std::vector<Part> parts;  // the index fields: where they are in the table and X records
  bool case_insensitive = false;
  int pk_offset = 0, pk_length = 0;            // keyed tables: the primary key in the X record
  int tup_at = -1, blk_at = -1, slot_at = -1;  // unkeyed tables: Tup No, Blk Num, Tup Offset
  // Keyed tables: the first key of each non-empty table block, in chain order.
  std::vector<std::pair<int, std::vector<uint8_t>>> dir;
  // These record the table object and record count the directory was built for. ResolveEntry
  // rebuilds the directory when either changes.
  const paradox::TableFile* dir_of = nullptr;
  uint32_t dir_records = 0;

  const uint8_t* Rec() const {
    return buf.data() + paradox::kBlockHeaderSize + size_t(index) * x->header().record_size;
  }
  void Load(int n) {
    paradox::BlockInfo info = x->ReadBlock(n, buf.data());
    block = n;
    next = info.next;
    prev = info.prev;
    count = info.count;
  }
  void CheckLoop(int* steps_taken) const {
    // A chain longer than the number of physical blocks must revisit some block, so walking on
    // would never end.
    if (++*steps_taken > x->physical_blocks())
      throw EngineError(x->path() + ": block chain is damaged (it loops)");
  }
  bool First() {
    // Empty blocks are skipped, so First succeeds only on a block that has at least one entry.
    block = count = index = steps = 0;
    for (int n = x->header().first_block; n != 0; n = next) {
      CheckLoop(&steps);
      Load(n);
      if (count > 0) return true;
    }
    block = count = 0;
    return false;
  }
  bool Next() {
    if (block == 0) return false;
    if (index + 1 < count) {
      ++index;
      return true;
    }
    // When no later block has entries, the starting block is reloaded and the position is left
    // exactly as it was before the call.
    const int here = block, here_index = index;
    for (int n = next; n != 0; n = next) {
      CheckLoop(&steps);
      Load(n);
      if (count > 0) {
        index = 0;
        return true;
      }
    }
    Load(here);
    index = here_index;
    return false;
  }
  bool Prior() {
    if (block == 0) return false;
    if (index > 0) {
      --index;
      return true;
    }
    const int here = block;
    int guard = 0;
    // A back link is followed only when the block it names links forward to the block just left.
    // Otherwise the walk falls back to a scan from the front.
    for (int p = prev; p != 0; p = prev) {
      CheckLoop(&guard);
      const int from = block;
      Load(p);
      if (next != from) break;  // a stale back link
      if (count > 0) {
        index = count - 1;
        if (steps > 0) --steps;
        return true;
      }
    }
    // Find the predecessor walking from the front.
    int last = 0;
    guard = 0;
    // The forward scan keeps the last non-empty block before the current one. When there is none,
    // the current block is reloaded at entry 0, which is where the call started.
    for (int n = x->header().first_block; n != 0 && n != here; n = next) {
      CheckLoop(&guard);
      Load(n);
      if (count > 0) last = n;
    }
    Load(last != 0 ? last : here);
    index = last != 0 ? count - 1 : 0;
    return last != 0;
  }
  // The header names the chain's last block; a stale name is walked on from.
  bool Last() {
    const int blocks = x->physical_blocks();
    int n = x->header().last_block;
    // A last-block number outside the file is replaced by the first block; the walk along `next`
    // then finds the real end.
    if (n < 1 || n > blocks) n = x->header().first_block;
    block = count = index = steps = 0;
    if (n == 0) return false;
    int guard = 0;
    Load(n);
    while (next != 0) {
      CheckLoop(&guard);
      Load(next);
    }
    if (count > 0) {
      index = count - 1;
      return true;
    }
    // When the chain ends in an empty block, Prior searches back for the last entry.
    return Prior();
  }
};

bool Cursor::NaturalFirst() {
  block_no_ = count_ = index_ = 0;
  steps_ = 0;
  // Each step is counted against the physical block count, so a looping chain raises an error
  // instead of spinning forever.
  for (int n = table_->header().first_block; n != 0; n = next_) {
    if (++steps_ > table_->physical_blocks())
      throw EngineError(path_ + ": block chain is damaged (it loops)");
    LoadBlock(n);
    if (count_ > 0) return true;
  }
  block_no_ = count_ = 0;
  return false;
}

// The last row of the chain, from the block the header names as the last one (walking on when
// that block still has a successor, back when it is empty).
bool Cursor::NaturalLast() {
  const int blocks = table_->physical_blocks();
  int n = table_->header().last_block;
  // An out-of-range last-block number starts the walk from the first block. A header that names a
  // block that is no longer last is walked on from.
  if (n < 1 || n > blocks) n = table_->header().first_block;
  block_no_ = count_ = index_ = 0;
  steps_ = 0;
  if (n == 0) return false;
  int guard = 0;
  LoadBlock(n);
  while (next_ != 0) {
    if (++guard > blocks) throw EngineError(path_ + ": block chain is damaged (it loops)");
    LoadBlock(next_);
  }
  if (count_ > 0) {
    index_ = count_ - 1;
    return true;
  }
  // When NaturalPrior finds nothing earlier either, the table has no rows, so the position is
  // cleared rather than left on the empty block.
  if (NaturalPrior()) return true;
  block_no_ = count_ = index_ = 0;
  return false;
}

bool Cursor::NaturalNext() {
  if (block_no_ == 0) return false;
  if (index_ + 1 < count_) {
    ++index_;
    return true;
  }
  // At the chain's end the block that was current is reloaded and its slot restored, so a failed
  // move changes nothing.
  const int here = block_no_, here_index = index_;
  for (int n = next_; n != 0; n = next_) {
    if (++steps_ > table_->physical_blocks())
      throw EngineError(path_ + ": block chain is damaged (it loops)");
    LoadBlock(n);
    if (count_ > 0) {
      index_ = 0;
      return true;
    }
  }
  LoadBlock(here);
  index_ = here_index;
  return false;
}

bool Cursor::NaturalPrior() {
  if (block_no_ == 0) return false;
  if (index_ > 0) {
    --index_;
    return true;
  }
  const int here = block_no_;
  int guard = 0;
  auto check = [&] {
    if (++guard > table_->physical_blocks())
      throw EngineError(path_ + ": block chain is damaged (it loops)");
  };
  // This is the same stale-link check as in Order::Prior. A back link counts only when its block's
  // `next` points back to the block just left.
  for (int p = prev_; p != 0; p = prev_) {
    check();
    const int from = block_no_;
    LoadBlock(p);
    if (next_ != from) break;  // a stale back link
    if (count_ > 0) {
      index_ = count_ - 1;
      if (steps_ > 0) --steps_;
      return true;
    }
  }
  // Find the predecessor walking from the front.
  int last = 0;
  guard = 0;
  for (int n = table_->header().first_block; n != 0 && n != here; n = next_) {
    check();
    LoadBlock(n);
    if (count_ > 0) last = n;
  }
  LoadBlock(last != 0 ? last : here);
  index_ = last != 0 ? count_ - 1 : 0;
  return last != 0;
}

namespace {

// The index bytes of a table record, upper-cased for a case-insensitive index.
bool IndexBytesMatch(const uint8_t* rec, const uint8_t* xrec, int table_offset, int x_offset,
                     int length, bool fold) {
  // Case folding is applied only for case-insensitive indexes and only to alpha parts, as chosen
  // in ResolveEntry. Both sides are copied so the stored bytes are not changed.
  if (!fold) return std::memcmp(rec + table_offset, xrec + x_offset, size_t(length)) == 0;
  std::vector<uint8_t> a(rec + table_offset, rec + table_offset + length);
  std::vector<uint8_t> b(xrec + x_offset, xrec + x_offset + length);
  paradox::TableStore::UpperWin1250(a.data(), a.size());
  paradox::TableStore::UpperWin1250(b.data(), b.size());
  return a == b;
}

}  // namespace

// Moves the table position to the record of the current index entry; false when it has none.
bool Cursor::ResolveEntry() {
  // `xr` is the current index entry. The table position (block_no_, index_) is what this moves.
  Order& o = *order_;
  const uint8_t* xr = o.Rec();
  const auto& h = table_->header();
  const int rs = h.record_size;
  auto slot_ptr = [&](int slot) {
    return block_.data() + paradox::kBlockHeaderSize + size_t(slot) * size_t(rs);
  };
  auto matches_here = [&](int slot) {
    const uint8_t* rec = slot_ptr(slot);
    for (const auto& p : o.parts)
      if (!IndexBytesMatch(rec, xr, p.table_offset, p.x_offset, p.length,
                           o.case_insensitive && p.alpha))
        return false;
    return true;
  };
  // In a keyed table the entry carries the record's primary key. It is located by searching blocks
  // in key order, not by a stored position.
  if (h.keyed()) {
    if (o.dir_of != table_.get() || o.dir_records != h.num_records || o.dir.empty()) {
      // Blocks of a keyed table are in key order along the chain: their first keys are a
      // directory to search.
      o.dir.clear();
      // Setting index_ to the block's last slot makes NaturalNext go straight to the next block.
      // Each pass therefore records one (block, first key) pair per non-empty block.
      bool any = NaturalFirst();
      while (any) {
        o.dir.emplace_back(block_no_, std::vector<uint8_t>(slot_ptr(0), slot_ptr(0) + o.pk_length));
        index_ = count_ - 1;
        any = NaturalNext();
      }
      o.dir_of = table_.get();
      o.dir_records = h.num_records;
    }
    // Keys are compared as raw bytes from the start of the record, because the key fields are the
    // table's leading fields.
    const uint8_t* key = xr + o.pk_offset;
    // upper_bound finds the first block whose first key is greater than the wanted key, and the
    // block before it is the only one that can hold it. For example, with first keys A, F and M,
    // key H lands on M and steps back to F. A key below A matches no block.
    auto it =
        std::upper_bound(o.dir.begin(), o.dir.end(), key, [&](const uint8_t* k, const auto& e) {
          return std::memcmp(k, e.second.data(), size_t(o.pk_length)) < 0;
        });
    if (it == o.dir.begin()) return false;
    --it;
    LoadBlock(it->first);
    // This is a binary search over the slots of that one block, in the same byte order as the
    // directory.
    int lo = 0, hi = count_ - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int c = std::memcmp(slot_ptr(mid), key, size_t(o.pk_length));
      if (c == 0) {
        index_ = mid;
        return true;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return false;
  }
  // Unkeyed: the entry names the block and slot (or byte offset) of its record.
  int16_t blk = 0, slot = 0;
  // An unkeyed entry is used directly only when both numbers decode and the block number lies
  // within the file.
  if (paradox::DecodeInt16(xr + o.blk_at, &blk) && paradox::DecodeInt16(xr + o.slot_at, &slot) &&
      blk >= 1 && blk <= table_->physical_blocks()) {
    try {
      LoadBlock(blk);
      // The stored value is tried first as a slot number and then as a byte offset divided by the
      // record size. With 20-byte records, 60 tries slot 60, then slot 3. A slot counts only when
      // its index fields equal the entry's, which rejects stale positions.
      for (int s : {int(slot), int(slot) / rs}) {
        if (s >= 0 && s < count_ && matches_here(s)) {
          index_ = s;
          return true;
        }
      }
    } catch (const EngineError&) {
    }
  }
  // A stale entry: the first record with the same index fields.
  for (bool any = NaturalFirst(); any; any = NaturalNext())
    if (matches_here(index_)) return true;
  return false;
}

bool Cursor::RawFirst() {
  if (!order_) return NaturalFirst();
  // Entries that lead to no record are skipped, so RawFirst lands on the first entry that
  // resolves.
  for (bool any = order_->First(); any; any = order_->Next())
    if (ResolveEntry()) return true;
  block_no_ = count_ = index_ = 0;
  return false;
}

bool Cursor::RawNext() {
  if (!order_) return NaturalNext();
  if (block_no_ == 0) return false;
  // When no later entry resolves, the saved bookmark puts both the index position and the table
  // position back.
  const Bookmark here = Here();
  while (order_->Next())
    if (ResolveEntry()) return true;
  GoTo(here);
  return false;
}

bool Cursor::RawPrior() {
  if (!order_) return NaturalPrior();
  if (block_no_ == 0) return false;
  const Bookmark here = Here();
  while (order_->Prior())
    if (ResolveEntry()) return true;
  GoTo(here);
  return false;
}

bool Cursor::RawLast() {
  if (!order_) return NaturalLast();
  for (bool any = order_->Last(); any; any = order_->Prior())
    if (ResolveEntry()) return true;
  block_no_ = count_ = index_ = 0;
  return false;
}

bool Cursor::Visible() {
  if (!filtered()) return true;
  const State saved = state_;
  // The filter is evaluated in browse state so that AsVariant reads the stored row rather than
  // edit_. The saved state is restored on every path, including a throw.
  state_ = State::kBrowse;  // the stored row, not an edit in progress
  try {
    const bool shown = filter_->Matches([this](int f) { return AsVariant(f); });
    state_ = saved;
    return shown;
  } catch (...) {
    state_ = saved;
    throw;
  }
}

int64_t Cursor::RecNo() const {
  // A pending resync is done lazily, on the first read of RecNo after an outside move. The
  // const_cast is needed because resyncing walks the table.
  if (need_sync_ && open_) const_cast<Cursor*>(this)->Resync();
  return open_ && block_no_ != 0 && count_ > 0 ? recno_ : 0;
}

void Cursor::LoadBlock(int n) {
  paradox::BlockInfo info = table_->ReadBlock(n, block_.data());
  block_no_ = n;
  next_ = info.next;
  prev_ = info.prev;
  count_ = info.count;
}

void Cursor::SeekFirst() {
  need_sync_ = false;
  // own_move_ tells the following Moved that this cursor moved itself, so it does not mark the
  // record number as unknown.
  own_move_ = true;
  recno_ = 0;
  bool any = RawFirst();
  while (any && !Visible()) any = RawNext();
  if (!any) {
    block_no_ = count_ = index_ = 0;
    eof_ = bof_ = true;
    return;
  }
  recno_ = 1;
  eof_ = bof_ = false;
}

void Cursor::Resync() {
  need_sync_ = false;
  if (order_) {
    // The editing code rewrote the index file: read it again.
    order_->x = paradox::TableFile::Open(order_->path);
    order_->buf.resize(size_t(order_->x->header().block_size));
    order_->block = order_->count = order_->index = 0;
    order_->dir.clear();
  }
  if (block_no_ == 0 || index_ >= count_) {
    SeekFirst();
    return;
  }
  // The current row is remembered and looked up by walking from the start. Its record number is
  // one more than the rows shown before it. The row itself is matched whether or not the filter
  // shows it.
  const int block = block_no_, slot = index_;
  int64_t shown = 0;
  for (bool any = RawFirst(); any; any = RawNext()) {
    if (block_no_ == block && index_ == slot) {
      recno_ = shown + 1;
      eof_ = bof_ = false;
      return;
    }
    if (Visible()) ++shown;
  }
  // A row that the walk no longer reaches is replaced by the first row that shows.
  SeekFirst();
}

void Cursor::Moved() {
  // A move that was not flagged through own_move_ leaves recno_ in doubt only when an order or a
  // filter makes record numbers depend on the walk. In natural order without a filter, nothing is
  // marked.
  if (!own_move_ && (order_ || filtered())) need_sync_ = true;
  own_move_ = false;
  if (notice_) notice_();
}

void Cursor::First() {
  CheckOpen();
  SeekFirst();
  Moved();
}

void Cursor::Next() {
  CheckOpen();
  if (need_sync_) Resync();
  // At the end (also in a table without rows) nothing moves and Bof stays as it was.
  if (block_no_ != 0 && !eof_) {
    bof_ = false;
    // Keep the current row when no later one shows.
    const Bookmark start = Here();
    for (;;) {
      if (!RawNext()) {
        GoTo(start);
        eof_ = true;
        break;
      }
      if (Visible()) {
        ++recno_;
        break;
      }
    }
  } else {
    eof_ = true;
  }
  own_move_ = true;
  Moved();
}

void Cursor::Prior() {
  CheckOpen();
  if (need_sync_) Resync();
  // This mirrors Next. At the start, or with no row, only Bof is set, and a failed search returns
  // to the starting row.
  if (block_no_ != 0 && !bof_) {
    eof_ = false;
    const Bookmark start = Here();
    for (;;) {
      if (!RawPrior()) {
        GoTo(start);
        bof_ = true;
        break;
      }
      if (Visible()) {
        --recno_;
        break;
      }
    }
  } else {
    bof_ = true;
  }
  own_move_ = true;
  Moved();
}

void Cursor::Last() {
  CheckOpen();
  need_sync_ = false;
  own_move_ = true;
  // Hidden rows are skipped backwards from the last row in the current order.
  bool any = RawLast();
  while (any && !Visible()) any = RawPrior();
  if (!any) {
    block_no_ = count_ = index_ = 0;
    recno_ = 0;
    eof_ = bof_ = true;
  } else {
    // After Last, Eof is true and Bof false, so a following Next does not move.
    eof_ = true;
    bof_ = false;
    // Every row shows without a filter, so the last is the table's count (in index order too:
    // the index has an entry per record). With a filter only a walk can tell.
    recno_ = RowCount();
    if (filtered()) need_sync_ = true;
  }
  Moved();
}

Bookmark Cursor::Here() const {
  // A bookmark stores the table block, slot and record number. Ordered cursors also store their
  // index block and entry, so GoTo restores both walks.
  Bookmark b{block_no_, index_, recno_};
  if (order_) {
    b.order_block = order_->block;
    b.order_index = order_->index;
  }
  return b;
}

void Cursor::GoTo(const Bookmark& b) {
  if (order_ && b.order_block != 0) {
    // The index block is reloaded before the table block. Either position throws when the entry or
    // slot no longer exists.
    order_->Load(b.order_block);
    if (b.order_index >= order_->count) throw EngineError("Bookmark no longer valid in " + name_);
    order_->index = b.order_index;
  }
  LoadBlock(b.block);
  if (b.index >= count_) throw EngineError("Bookmark no longer valid in " + name_);
  index_ = b.index;
  recno_ = b.recno;
}

Bookmark Cursor::SaveBookmark() const {
  // The resync happens first so that the bookmark carries a correct record number.
  if (need_sync_ && open_) const_cast<Cursor*>(this)->Resync();
  return Here();
}

void Cursor::RestoreBookmark(const Bookmark& b) {
  CheckOpen();
  // A bookmark taken with no row loaded (block 0) just seeks to the first row that shows.
  if (b.block == 0) {
    SeekFirst();
  } else {
    GoTo(b);
    // The record number stored in the bookmark is trusted, so no resync is scheduled.
    eof_ = bof_ = false;
    need_sync_ = false;
  }
  own_move_ = true;
  Moved();
}

void Cursor::DbSetFilter(const std::string& expression, bool on) {
  CheckOpen();
  std::unique_ptr<Filter> parsed;
  // The expression is parsed before anything is replaced, so a parse error leaves the old filter
  // in place. An empty expression removes the filter.
  if (!expression.empty()) parsed = Filter::Parse(expression, field_defs_, format_);
  filter_ = std::move(parsed);
  filter_text_ = expression;
  filter_on_ = on;
  SeekFirst();
  Moved();
}

void Cursor::DbSetOrder(const std::vector<std::string>& fields) {
  CheckOpen();
  // An empty field list returns to natural chain order.
  if (fields.empty()) {
    order_.reset();
    order_fields_.clear();
    SeekFirst();
    Moved();
    return;
  }
  const std::vector<IndexInfo> indexes = ListIndexFiles();
  const IndexInfo* pick = nullptr;
  // The first pass wants an index with exactly these fields. The second accepts any index whose
  // leading fields are these, in this order. Names match ignoring case. ListIndexFiles lists the
  // primary index first, so it wins within a pass.
  for (int pass = 0; pass < 2 && !pick; ++pass) {
    for (const IndexInfo& ix : indexes) {
      if (pass == 0 ? ix.fields.size() != fields.size() : ix.fields.size() < fields.size())
        continue;
      bool fits = true;
      for (size_t i = 0; i < fields.size() && fits; ++i)
        fits = EqualsNoCase(field_defs_[size_t(ix.fields[i])].name, fields[i]);
      if (fits) {
        pick = &ix;
        break;
      }
    }
  }
  if (!pick) {
    std::string names;
    for (const std::string& f : fields) names += (names.empty() ? "" : ";") + f;
    throw EngineError("No index of " + name_ + " fits the fields " + names);
  }
  std::unique_ptr<Order> order;
  // The primary index leaves order_ empty, because a keyed table's chain is already in key order.
  if (!(pick->def.options & ixPrimary)) {
    order = std::make_unique<Order>();
    order->path = pick->path;
    order->x = paradox::TableFile::Open(pick->path);
    order->buf.resize(size_t(order->x->header().block_size));
    const auto& h = table_->header();
    const auto& xf = order->x->header().fields;
    const size_t m = pick->fields.size();
    // After the index fields, a keyed table's entries carry its key fields plus one more field,
    // and an unkeyed table's entries carry three fields. With two key fields and a one-field
    // index, an entry needs at least four fields.
    const size_t trailer = h.keyed() ? size_t(h.key_fields) + 1 : 3;
    if (xf.size() < m + trailer) throw EngineError(pick->path + ": index records are too short");
    for (size_t i = 0; i < m; ++i) {
      const auto& tf = h.fields[size_t(pick->fields[i])];
      // Each index field must have the same length as its table field, because ResolveEntry
      // compares them byte for byte.
      if (xf[i].length != tf.length)
        throw EngineError(pick->path + ": index field " + std::to_string(i + 1) +
                          " does not match the table");
      order->parts.push_back({tf.offset, xf[i].offset, tf.length, tf.type == paradox::kAlpha});
    }
    order->case_insensitive = (pick->def.options & ixCaseInsensitive) != 0;
    if (h.keyed()) {
      order->pk_offset = xf[m].offset;
      // The primary key occupies the first trailing field onward, and its length is the sum of the
      // key fields' lengths.
      for (int i = 0; i < h.key_fields; ++i) order->pk_length += h.fields[size_t(i)].length;
    } else {
      order->tup_at = xf[m].offset;
      order->blk_at = xf[m + 1].offset;
      order->slot_at = xf[m + 2].offset;
    }
  }
  // order_ is replaced only after every check has passed, so a failed call keeps the previous
  // order.
  order_ = std::move(order);
  order_fields_ = fields;
  SeekFirst();
  Moved();
}
int Cursor::FieldIndex(const std::string& name) const {
  // An exact match is tried before a case-insensitive one, so between names that differ only in
  // case the exact one wins.
  for (size_t i = 0; i < field_defs_.size(); ++i)
    if (field_defs_[i].name == name) return int(i);
  for (size_t i = 0; i < field_defs_.size(); ++i)
    if (EqualsNoCase(field_defs_[i].name, name)) return int(i);
  throw EngineError("Field not found: " + name + " in " + name_);
}

const uint8_t* Cursor::RecordBytes() const {
  // While editing, the edit buffer is returned without a row check. In browse state a current row
  // must exist.
  if (state_ != State::kBrowse) return edit_.data();
  CheckRow();
  return block_.data() + paradox::kBlockHeaderSize + size_t(index_) * table_->header().record_size;
}

int Cursor::code_page() const { return table_->code_page(); }

void Cursor::TextToProgram(const char* p, size_t n, std::string* out) const {
  paradox::CodePage::Get(table_->code_page()).ToProgram(std::string_view(p, n), out);
}

bool Cursor::IsNull(int field) const {
  const auto& f = table_->header().fields.at(size_t(field));
  const uint8_t* p = RecordBytes() + f.offset;
  // A blob counts as null when the 32-bit value six bytes before the field's end is zero.
  if (paradox::IsBlobType(f.type)) return paradox::GetU32(p + f.length - 6) == 0;
  // A BCD value is null when that bit of its first byte is clear, an alpha value when its first
  // byte is zero, and any other type when all its bytes are zero.
  if (f.type == paradox::kBcd) return (p[0] & 0x40) == 0;
  if (f.type == paradox::kAlpha) return p[0] == 0;
  for (int i = 0; i < f.length; ++i)
    if (p[i]) return false;
  return true;
}

bool Cursor::ReadBlob(int field, std::string* out) const {
  const auto& f = table_->header().fields.at(size_t(field));
  if (!paradox::IsBlobType(f.type))
    throw EngineError("Not a blob field: " + field_defs_[size_t(field)].name);
  const uint8_t* p = RecordBytes() + f.offset;
  if (state_ != State::kBrowse) {
    // While editing, the latest value stored for the field wins, because the list is searched from
    // its end. A field set to null in the edit reads as null.
    for (auto it = edit_blobs_.rbegin(); it != edit_blobs_.rend(); ++it)
      if (it->first == field) {
        *out = it->second;
        return true;
      }
    if (std::find(edit_blob_nulls_.begin(), edit_blob_nulls_.end(), field) !=
        edit_blob_nulls_.end())
      return false;
  }
  // The .MB file is looked for only once per cursor. When it is missing, blobs_ stays empty and
  // ReadBlobField works without it.
  if (!blobs_tried_) {
    blobs_tried_ = true;
    const std::string mb = paradox::FindCompanion(path_, paradox::Member::kBlobs);
    if (!mb.empty()) blobs_ = paradox::BlobFile::Open(mb, table_->header().crypt_key);
  }
  if (!paradox::ReadBlobField(p, f.length, blobs_.get(), path_, out)) return false;
  // Graphic and OLE values have their stored prefix removed, so callers get only the payload
  // bytes.
  if (f.type == paradox::kGraphic || f.type == paradox::kOle) paradox::StripBlobPrefix(out);
  return true;
}

Value Cursor::AsVariant(int field) const {
  const auto& f = table_->header().fields.at(size_t(field));
  const uint8_t* p = RecordBytes() + f.offset;
  if (paradox::IsBlobType(f.type)) {
    std::string bytes;
    if (!ReadBlob(field, &bytes)) return Value::Null();
    // Memo and formatted memo bytes are text in the table's code page. Every other blob type is
    // returned as raw bytes.
    if (f.type == paradox::kMemo || f.type == paradox::kFmtMemo) {
      std::string text;
      TextToProgram(bytes.data(), bytes.size(), &text);
      return Value::Text(std::move(text));
    }
    return Value::Bytes(std::move(bytes));
  }
  Value v = paradox::DecodeField(f.type, f.size, p);
  // A damaged timestamp can hold any double; keep to what a day number can express.
  if (v.kind() == Value::Kind::kDateTime && !DateTimeInRange(v.as_double()))
    throw EngineError(path_ + ": field " + field_defs_[size_t(field)].name +
                      " holds an impossible timestamp");
  // Text fields are converted from the table's code page. Every other value is returned as
  // decoded.
  if (v.kind() == Value::Kind::kText) {
    std::string text;
    TextToProgram(v.as_string().data(), v.as_string().size(), &text);
    return Value::Text(std::move(text));
  }
  return v;
}

std::string FormatValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return {};
    case Value::Kind::kInt:
      return std::to_string(v.as_int());
    case Value::Kind::kDouble:
      return GeneralNumber(v.as_double());
    case Value::Kind::kText:
    case Value::Kind::kBytes:
      return v.as_string();
    case Value::Kind::kBool:
      // Booleans format as "True" or "False". Dates and times are written in ISO form.
      return v.as_bool() ? "True" : "False";
    case Value::Kind::kDate:
    case Value::Kind::kTime:
    case Value::Kind::kDateTime: {
      std::string out;
      if (v.kind() == Value::Kind::kDate)
        AppendIsoDate(int32_t(v.as_int()), &out);
      else if (v.kind() == Value::Kind::kTime)
        AppendIsoTime(v.as_int(), &out);
      else
        AppendIsoDateTime(v.as_double(), &out);
      return out;
    }
  }
  return {};
}

std::string Cursor::AsText(int field) const { return FormatValue(AsVariant(field)); }

double Cursor::AsNumber(int field) const {
  Value v = AsVariant(field);
  switch (v.kind()) {
    case Value::Kind::kNull:
      return 0;
    case Value::Kind::kInt:
    case Value::Kind::kBool:
    case Value::Kind::kDate:
    case Value::Kind::kTime:
      return double(v.as_int());
    case Value::Kind::kDouble:
    case Value::Kind::kDateTime:
      return v.as_double();
    default: {
      double d = 0;
      const std::string& s = v.as_string();
      // The whole string must parse: "12.5" gives 12.5, but "12a", "" and " 12" throw. from_chars
      // does not depend on the locale, so only '.' works as the decimal point.
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw EngineError("'" + s + "' is not a valid number");
      return d;
    }
  }
}

double Cursor::AsDateTime(int field) const {
  Value v = AsVariant(field);
  switch (v.kind()) {
    case Value::Kind::kNull:
      return 0;
    case Value::Kind::kDate:
      // Dates are day counts, so they are scaled to the unit of kMsPerDay. Times and timestamps
      // are returned as stored.
      return double(v.as_int()) * double(kMsPerDay);
    case Value::Kind::kTime:
      return double(v.as_int());
    case Value::Kind::kDateTime:
      return v.as_double();
    default:
      throw EngineError("Field " + field_defs_[size_t(field)].name + " is not a date or time");
  }
}

// Secondary indexes live beside the table as T.Xnn (single field) and T.XGn (composite or named).
std::vector<TIndexDef> Cursor::DbIndexDefs() const {
  std::vector<TIndexDef> defs;
  for (IndexInfo& ix : ListIndexFiles()) defs.push_back(std::move(ix.def));
  return defs;
}

std::vector<Cursor::IndexFile> Cursor::DbIndexFiles() const {
  std::vector<IndexFile> files;
  // Each index is returned with its definition, file path (empty for the primary index) and table
  // field positions.
  for (IndexInfo& ix : ListIndexFiles())
    files.push_back(IndexFile{std::move(ix.def), std::move(ix.path), std::move(ix.fields)});
  return files;
}

std::vector<Cursor::IndexInfo> Cursor::ListIndexFiles() const {
  CheckOpen();
  std::vector<IndexInfo> defs;
  const auto& h = table_->header();
  auto join_names = [&](const std::vector<int>& idx) {
    std::string s;
    for (int i : idx) {
      if (!s.empty()) s += ';';
      s += field_defs_[size_t(i)].name;
    }
    return s;
  };
  if (h.keyed()) {
    std::vector<int> keys;
    for (int i = 0; i < h.key_fields; ++i) keys.push_back(i);
    // For a keyed table the primary index comes first, unnamed, over the leading key fields.
    defs.push_back(IndexInfo{TIndexDef{"", join_names(keys), ixPrimary}, "", keys});
  }
  const std::string base = paradox::BaseOf(paradox::NameOf(path_));
  std::vector<std::pair<int, std::string>> singles, composites;  // (number, path)
  for (const std::string& f : paradox::ListFiles(dir_)) {
    const auto m = paradox::ParseMember(base, f);
    // Only the index data members of this table are taken, and temporary files are left out.
    if (!m || m->temporary || m->kind != paradox::Member::kIndexData) continue;
    (m->composite ? composites : singles).emplace_back(m->number, paradox::JoinPath(dir_, f));
  }
  // Sorting by member number makes the listing stable whatever order the directory returns files
  // in.
  std::sort(singles.begin(), singles.end());
  std::sort(composites.begin(), composites.end());
  const auto& cp = paradox::CodePage::Get(table_->code_page());
  auto describe = [&](const std::string& xpath, bool composite) {
    auto x = paradox::TableFile::Open(xpath);
    const auto& xh = x->header();
    const bool maintained =
        xh.file_type == paradox::kMaintainedX || xh.file_type == paradox::kMaintainedXG;
    // The fields after the index fields are the key fields plus one for a maintained index, and
    // three otherwise. The index always has at least one field.
    int trailer = maintained ? h.key_fields + 1 : 3;
    int m = int(xh.fields.size()) - trailer;
    if (m < 1) m = 1;
    std::vector<int> idx;
    bool descending = (xh.index_flags & paradox::kIndexFlagDescending) != 0;
    for (int i = 0; i < m; ++i) {
      const auto& xf = xh.fields[size_t(i)];
      // The first field of a single-field index takes the header's field number when that is
      // nonzero. Every other field takes its own number with the top bit masked off, since that
      // bit marks a descending field.
      int number = (composite || i > 0)
                       ? (xf.number & 0x7FFF)
                       : (xh.index_field_number ? xh.index_field_number : xf.number & 0x7FFF);
      if (xf.number & paradox::kFieldNumberDescending) descending = true;
      int found = -1;
      // Field numbers refer to the table's field ids; fall back to positions, then names.
      for (size_t k = 0; k < h.fields.size(); ++k)
        if (h.fields[k].number == number) {
          found = int(k);
          break;
        }
      // A number that matches no field id is tried as a 1-based position. When that fails too, the
      // field is looked up by name.
      if (found < 0 && number >= 1 && number <= int(h.fields.size())) found = number - 1;
      if (found < 0)
        for (size_t k = 0; k < h.fields.size(); ++k)
          if (h.fields[k].name == xf.name) {
            found = int(k);
            break;
          }
      if (found < 0) throw EngineError(xpath + ": index refers to a field the table does not have");
      idx.push_back(found);
    }
    TIndexDef d;
    d.fields = join_names(idx);
    // A composite index is named by its stored name, or by its field list when that is empty. A
    // single-field index is named after its field.
    d.name = composite ? cp.ToProgram(xh.index_name) : field_defs_[size_t(idx[0])].name;
    if (composite && d.name.empty()) d.name = d.fields;
    if (descending) d.options |= ixDescending;
    if (xh.index_flags & paradox::kIndexFlagUnique) d.options |= ixUnique;
    // The case-insensitive flag is honoured only for composite indexes.
    if (composite && (xh.index_flags & paradox::kIndexFlagCaseInsensitive))
      d.options |= ixCaseInsensitive;
    defs.push_back(IndexInfo{d, xpath, idx});
  };
  for (const auto& s : singles) describe(s.second, false);
  for (const auto& c : composites) describe(c.second, true);
  return defs;
}

}  // namespace tablorix
