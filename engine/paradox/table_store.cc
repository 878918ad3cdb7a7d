/*
 * Keeps a table's data file, primary tree, blob file and secondary indexes in step as records are
 * inserted, updated and deleted, and creates or rewrites whole tables through file swaps. Open
 * takes a byte lock on the table file, recovers any half-made change, loads the files and releases
 * the lock. Begin takes the lock again and reloads from disk if another writer changed the table;
 * nested Begin calls push savepoint levels into the journal. Commit builds the primary tree and
 * the changed maintained index trees, journals their old contents, flushes and syncs everything,
 * then writes the trees. For unkeyed tables, Commit also rebuilds stale indexes in a swap before
 * the journal ends. Rewrite serves Pack, Empty, ChangeStructure and the primary-key changes: it
 * copies records into a new family of files and commits the swap only once every part is written.
 */
#include "engine/paradox/table_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/paradox/blob_file.h"
#include "engine/paradox/codec.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/file.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/io.h"
#include "engine/text_case.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {

// Offset of the one byte of the .DB that WriteLock locks as the writers' lock; an fcntl byte-range
// lock may lie past the end of the file, so the table need not be this long.
constexpr off_t kWriteLockByte = off_t(1) << 30;

// Builds ascending key parts for the first `count` fields, each at its record offset with its
// stored length, and sums those lengths into *length; a count above the field count stops at the
// last field. E.g. fields of lengths 4 and 10 at offsets 0 and 4 with count 2 give parts {0,4} and
// {4,10} and a length of 14.
std::vector<KeyPart> PartsOf(const TableHeader& h, int count, int* length) {
  std::vector<KeyPart> parts;
  *length = 0;
  for (int i = 0; i < count && i < int(h.fields.size()); ++i) {
    parts.push_back({h.fields[size_t(i)].offset, h.fields[size_t(i)].length, false});
    *length += h.fields[size_t(i)].length;
  }
  return parts;
}

// Picks the smallest block size in KB, among 4, 8, 16 and 32, whose space after the block header
// holds at least three records, else 32. For a 2000-byte record, 4 KB leaves room for only two, so
// 8 is chosen.
int BlockCodeFor(int record_size) {
  for (int code : {4, 8, 16, 32})
    if ((code * 1024 - kBlockHeaderSize) / record_size >= 3) return code;
  return 32;
}

// Same search for tree blocks, starting at 2 KB and needing room for four entries of key plus 6
// bytes each. A 100-byte key fits far more than four 106-byte entries in 2 KB, so 2 is chosen.
int TreeBlockCodeFor(int key_length) {
  for (int code : {2, 4, 8, 16, 32})
    if ((code * 1024 - kBlockHeaderSize) / (key_length + 6) >= 4) return code;
  return 32;
}

// The primary-index header for a table header.
std::vector<uint8_t> TreeHeaderFor(const TableHeader& h, const std::vector<NewField>& key_fields,
                                   uint8_t file_type, const std::string& table_name) {
  NewFileHeader s;
  s.file_type = file_type;
  s.fields = key_fields;
  int len = 0;
  for (const NewField& f : key_fields) len += FieldLength(f.type, f.size);
  // The block size follows the summed stored length of the key fields, not the table's record
  // size.
  s.block_code = TreeBlockCodeFor(len);
  s.sort_order = h.sort_order;
  s.table_name = table_name;
  return BuildHeader(s);
}

// Copies the fields in [from, to) as NewField specs numbered 0; callers pass a range inside
// h.fields.
std::vector<NewField> FieldsOf(const TableHeader& h, int from, int to) {
  std::vector<NewField> out;
  for (int i = from; i < to; ++i) {
    const FieldInfo& f = h.fields[size_t(i)];
    out.push_back({f.type, f.size, f.name, 0});
  }
  return out;
}

// Writes a new file (a temporary of a swap: created exclusively).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The file is synced before it is closed; on any failure the descriptor is closed before the
  // exception goes on.
  int fd = OpenForWrite(path, true);
  try {
    WriteAt(fd, 0, bytes.data(), bytes.size(), path);
    SyncFd(fd, path);
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
}

// Layout of the index records of `def` over a table with header `h`.
struct IndexLayout {
  // The indexed fields, then a trailer that locates the table record: the primary key fields plus
  // a block number, or a tuple number, a block number and a slot.
  std::vector<NewField> fields;
  // One part per field except the last, so the final trailer field never takes part in ordering.
  std::vector<KeyPart> parts;
  int key_length = 0;
  // File types for the index data file and for its tree file.
  uint8_t x_type = 0, y_type = 0;
};

// Lays out an index record: each indexed field keeps its table field number (or its position + 1
// when it has none), with the descending bit set when asked, followed by the trailer. A maintained
// index (keyed table) appends the primary key fields and a block number. Otherwise it appends a
// tuple number, block number and slot. E.g. an index on field 2 of a table with a one-field key
// gives [f2, key0, Blk Num]; the key parts cover f2 and key0, and only f2 is descending.
IndexLayout LayoutOf(const IndexDefinition& def, const TableHeader& h, bool maintained) {
  IndexLayout l;
  for (int f : def.fields) {
    const FieldInfo& fi = h.fields[size_t(f)];
    uint16_t number = fi.number ? fi.number : uint16_t(f + 1);
    if (def.descending) number |= kFieldNumberDescending;
    l.fields.push_back({fi.type, fi.size, fi.name, number});
  }
  if (maintained) {
    for (int i = 0; i < h.key_fields; ++i) {
      const FieldInfo& fi = h.fields[size_t(i)];
      l.fields.push_back({fi.type, fi.size, fi.name, 0});
    }
    l.fields.push_back({kShort, 2, "Blk Num", 0});
  } else {
    l.fields.push_back({kLong, 4, "Tup No", 0});
    l.fields.push_back({kShort, 2, "Blk Num", 0});
    l.fields.push_back({kShort, 2, "Tup Offset", 0});
  }
  // Trailer fields are numbered by their 1-based position in the index record, starting at
  // def.fields.size() + 1.
  for (size_t i = def.fields.size(); i < l.fields.size(); ++i) l.fields[i].number = uint16_t(i + 1);
  int offset = 0;
  // The last field is left out of the key. In a maintained index this is the block number, which
  // changes when records move, so an entry can be found by Seek whatever block it names.
  for (size_t i = 0; i + 1 < l.fields.size(); ++i) {
    const int len = FieldLength(l.fields[i].type, l.fields[i].size);
    l.parts.push_back({offset, len, def.descending && i < def.fields.size()});
    offset += len;
  }
  l.key_length = offset;
  const bool composite = def.composite();
  // Maintained/secondary and composite/single together choose among four data-file types; the tree
  // type depends only on composite().
  l.x_type = maintained ? (composite ? kMaintainedXG : kMaintainedX)
                        : (composite ? kSecondaryXG : kSecondaryX);
  l.y_type = composite ? kSecondaryYG : kSecondaryY;
  return l;
}

// The index record of table record `rec`.
std::vector<uint8_t> MakeIndexRecord(const IndexDefinition& def, const TableHeader& h,
                                     bool maintained, int x_record_size, const uint8_t* rec,
                                     uint16_t block, int64_t tup, int slot) {
  // The record is sized by the index file and zero-filled, then filled in LayoutOf's order. Alpha
  // values of a case-insensitive index are upper-cased in place, so values that differ only in
  // case produce equal index bytes. block and slot are cut to 16 bits and tup to 32.
  std::vector<uint8_t> x(size_t(x_record_size), 0);
  size_t at = 0;
  for (int f : def.fields) {
    const FieldInfo& fi = h.fields[size_t(f)];
    std::memcpy(&x[at], rec + fi.offset, size_t(fi.length));
    if (def.case_insensitive && fi.type == kAlpha)
      TableStore::UpperWin1250(&x[at], size_t(fi.length));
    at += size_t(fi.length);
  }
  if (maintained) {
    for (int i = 0; i < h.key_fields; ++i) {
      const FieldInfo& fi = h.fields[size_t(i)];
      std::memcpy(&x[at], rec + fi.offset, size_t(fi.length));
      at += size_t(fi.length);
    }
    EncodeInt16(int16_t(block), &x[at]);
  } else {
    EncodeInt32(int32_t(tup), &x[at]);
    EncodeInt16(int16_t(block), &x[at + 4]);
    EncodeInt16(int16_t(slot), &x[at + 6]);
  }
  return x;
}

// Byte length of the indexed fields alone: the prefix of an index record that decides uniqueness.
int IndexPartLength(const IndexDefinition& def, const TableHeader& h) {
  int n = 0;
  for (int f : def.fields) n += h.fields[size_t(f)].length;
  return n;
}

// Writes the index files of `def` over the records of `db` to x_path / y_path.
void BuildIndexFiles(const IndexDefinition& def, DataFile& db, const std::string& dir,
                     const std::string& x_file, const std::string& y_file) {
  const TableHeader& h = db.header();
  // Keyed tables get maintained indexes, whose trailer is the primary key plus the block. Unkeyed
  // tables get secondary indexes, whose trailer holds the record's ordinal, block and slot.
  const bool maintained = h.keyed();
  IndexLayout l = LayoutOf(def, h, maintained);
  NewFileHeader s;
  s.file_type = l.x_type;
  s.fields = l.fields;
  // Every field but the last counts as key, matching the parts LayoutOf built.
  s.key_fields = int(l.fields.size()) - 1;
  int rs = 0;
  for (const NewField& f : l.fields) rs += FieldLength(f.type, f.size);
  s.block_code = BlockCodeFor(rs);
  // Code page and sort-order id fall back to 1250 and kNewTableDriver when the table header gives
  // none.
  s.code_page = h.header_code_page > 0 ? h.header_code_page : 1250;
  s.sort_order_id = h.sort_order_id.empty() ? kNewTableDriver : h.sort_order_id;
  s.sort_order = h.sort_order;
  s.table_name = NameOf(db.path());
  if (def.composite()) s.index_name = def.name;
  // Stored as the 1-based table position of the first indexed field.
  s.index_field_number = uint8_t(def.fields.front() + 1);
  uint8_t flags = 0;
  if (def.composite()) {
    if (def.case_insensitive) flags |= kIndexFlagCaseInsensitive;
    if (def.descending) flags |= kIndexFlagDescending;
    if (def.unique) flags |= kIndexFlagUnique;
  }
  s.index_flags = flags;
  // The index takes the table header's change-count byte as its structure stamp, so an index built
  // now carries the table's current stamp.
  s.structure_stamp = db.header_bytes()[hdr::kChangeCount2];
  auto x = DataFile::Create(dir, x_file, BuildHeader(s), nullptr);
  x->SetKey(l.parts, l.key_length);
  const int index_len = IndexPartLength(def, h);
  // tup counts records in table order from 0; it fills the secondary trailer and is ignored for
  // maintained indexes.
  int64_t tup = 0;
  for (RecordPos p = db.First(); p.valid(); p = db.Next(p)) {
    const uint8_t* at = db.Record(p);  // one call: a second one may spill the cache and reload
    // The copy keeps the bytes valid while the index record is built and the index file is
    // changed.
    std::vector<uint8_t> rec(at, at + h.record_size);
    auto xr = MakeIndexRecord(def, h, maintained, x->record_size(), rec.data(),
                              db.block_number(p.entry), tup++, p.slot);
    // The probe keeps only the indexed bytes and zero-fills the trailer. The entry Seek returns is
    // then compared on the indexed bytes alone, and the slot test skips a position past the last
    // entry of its block.
    if (def.unique) {
      std::vector<uint8_t> probe(xr.size(), 0);
      std::memcpy(probe.data(), xr.data(), size_t(index_len));
      bool found;
      RecordPos q = x->Seek(probe.data(), &found);
      if (q.valid() && q.slot < x->block_count(q.entry) &&
          std::memcmp(x->Record(q), xr.data(), size_t(index_len)) == 0)
        throw EngineError("Key violation: the unique index " + def.name +
                          " would hold a value twice");
    }
    x->Insert(xr.data());
  }
  // The index data is flushed before its tree is built from it.
  x->Flush(true);
  // The tree's fields are the index fields minus the last one, matching the key parts, and carry
  // number 0.
  std::vector<NewField> y_fields(l.fields.begin(), l.fields.end() - 1);
  for (NewField& f : y_fields) f.number = 0;
  NewFileHeader ys;
  ys.file_type = l.y_type;
  ys.fields = y_fields;
  ys.block_code = TreeBlockCodeFor(l.key_length);
  ys.sort_order = h.sort_order;
  // The tree header names the index data file as its table.
  ys.table_name = x_file;
  WriteFile(JoinPath(dir, y_file), x->BuildTree(BuildHeader(ys)));
}

// The header bytes of a tree file (.PX / .Y*), to be reused when the tree is rewritten. Read
// raw: only the size fields matter here, the tree's blocks are replaced whole.
std::vector<uint8_t> TreeHeaderBytes(const std::string& path) {
  auto f = File::Open(path);
  uint8_t head[0x58];
  f->ReadAt(0, head, sizeof head);
  // The header must be at least as long as the fixed part just read, its block-size code must be 1
  // to 32 and its record size nonzero; anything else is reported as damaged.
  const uint16_t size = GetU16(head + hdr::kHeaderSize);
  if (size < sizeof head || head[hdr::kBlockSize] < 1 || head[hdr::kBlockSize] > 32 ||
      GetU16(head + hdr::kRecordSize) == 0)
    throw EngineError(path + ": header is damaged");
  std::vector<uint8_t> raw(size);
  f->ReadAt(0, raw.data(), raw.size());
  return raw;
}

}  // namespace

// Forwards to the engine-wide routine, so MakeIndexRecord can reach it through the class.
void TableStore::UpperWin1250(uint8_t* p, size_t n) { tablorix::UpperWin1250(p, n); }

void TableStore::Recover(const std::string& dir, const std::string& base) {
  // A journal undoes its transaction first, and with it a swap prepared inside it; then a swap
  // decided outside a transaction is finished, or the temporaries of one never decided go.
  Journal::Recover(dir, base);
  FileSwap::Recover(dir, base);
}

void TableStore::RecoverTable(const std::string& db_path) {
  // Does nothing when no journal or swap is left. Otherwise, opening the store takes the lock and
  // runs Recover, and the store is dropped at once.
  if (!HasLeftovers(DirOf(db_path), BaseOf(NameOf(db_path)))) return;
  Open(db_path);
}

namespace {
// Tables are written only through their own names: a member that is a symbolic link (dangling or
// not) or has other hard links would carry the writes to another file, possibly outside the
// directory. Such a table can be read, not changed. The journal and manifest are not looked at
// here: recovery sets them aside when they are not plain files.
void CheckWritable(const std::string& dir, const std::string& base) {
  for (const std::string& f : FamilyFiles(dir, base)) {
    auto m = ParseMember(base, f);
    if (m->kind == Member::kJournal || m->kind == Member::kSwap) continue;
    const std::string path = JoinPath(dir, f);
    struct stat st;
    // A member that is gone by the time lstat runs is skipped.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode))
      throw EngineError(PathText(path) +
                        ": is a symbolic link; a table reached through links can be read but "
                        "not changed");
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
      throw EngineError(PathText(path) +
                        ": has other hard links; a table whose files are shared with other names "
                        "can be read but not changed");
  }
}
}  // namespace

std::unique_ptr<TableStore> TableStore::Open(const std::string& db_path) {
  auto s = std::unique_ptr<TableStore>(new TableStore());
  s->dir_ = DirOf(db_path);
  s->db_name_ = NameOf(db_path);
  s->base_ = BaseOf(s->db_name_);
  // The .DB opened read-write without following links serves as the lock descriptor. A symbolic
  // link therefore fails with ELOOP and is reported as a link, not as a plain open failure.
  s->lock_fd_ = ::open(db_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (s->lock_fd_ < 0) {
    const int err = errno;
    if (err == ELOOP)
      throw EngineError(PathText(db_path) +
                        ": is a symbolic link; a table reached through links can be read but "
                        "not changed");
    std::string message =
        PathText(db_path) + ": cannot be opened for writing (" + std::strerror(err) + ")";
    // When the table cannot be opened for writing and a journal or swap is left over, the message
    // says which file must be finished and that this needs write access.
    if (HasLeftovers(s->dir_, s->base_))
      message += "; a change left half-made (" + ProgramName(JournalName(s->base_)) + " or " +
                 ProgramName(SwapName(s->base_)) +
                 ") must be finished or undone before the table can be used, and that needs "
                 "write access to the table and its directory";
    throw EngineError(message);
  }
  // The link check, recovery and first load run under the writers' lock so no other writer changes
  // the files meanwhile. The lock is released before returning: outside a transaction the store
  // does not hold it.
  s->Lock();
  try {
    CheckWritable(s->dir_, s->base_);
    Recover(s->dir_, s->base_);
    // A drop cut short was finished just now.
    if (!EntryExists(db_path)) throw EngineError("Table does not exist: " + PathText(db_path));
    s->journal_ = std::make_unique<Journal>(s->dir_, s->base_);
    s->OpenFiles();
  } catch (...) {
    s->Unlock();
    throw;
  }
  s->Unlock();
  return s;
}

TableStore::~TableStore() {
  // An open transaction is rolled back, savepoint levels first; an EngineError from the rollback
  // is swallowed, since a destructor must not throw.
  if (in_txn_) {
    try {
      RollbackAll();
    } catch (const EngineError&) {
    }
  }
  CloseFd(lock_fd_);
}

void TableStore::OpenFiles() {
  // Reloads everything from disk: the data file with its key for keyed tables, the code page, the
  // companion names and the indexes. The blob store is dropped and reopened only when needed.
  db_ = DataFile::Open(dir_, db_name_, journal_.get());
  const TableHeader& h = db_->header();
  if (h.file_type != kKeyedDb && h.file_type != kUnkeyedDb)
    throw EngineError(db_->path() + ": is not a table");
  int len = 0;
  if (h.keyed()) {
    auto parts = PartsOf(h, h.key_fields, &len);
    db_->SetKey(std::move(parts), len);
  }
  auto t = TableFile::Open(db_->path());
  // The table file is opened a second time only to read its code page.
  code_page_ = t->code_page();
  px_name_ = CompanionName(dir_, base_, db_name_, Member::kPrimaryIndex);
  mb_name_ = CompanionName(dir_, base_, db_name_, Member::kBlobs);
  mb_.reset();
  LoadIndexes();
  // Maintained index entries name the block of their record; keep that right when records move.
  db_->SetMoveHook([this](const uint8_t* records, int count, uint16_t block) {
    const TableHeader& th = db_->header();
    for (Index& ix : ix_) {
      // Only maintained indexes keep their data file open after LoadIndexes, so only they are
      // updated here.
      if (!ix.x) continue;
      for (int i = 0; i < count; ++i) {
        // The entry is rebuilt with the record's new block. The block number lies outside the key
        // parts, so Seek finds the existing entry by indexed fields and primary key, and Overwrite
        // stores the new block in it.
        auto xr = MakeIndexRecord(ix.def, th, true, ix.x->record_size(),
                                  records + size_t(i) * th.record_size, block, 0, 0);
        bool found;
        RecordPos q = ix.x->Seek(xr.data(), &found);
        if (found) ix.x->Overwrite(q, xr.data());
      }
    }
  });
}

void TableStore::LoadIndexes() {
  ix_.clear();
  definitions_.clear();
  const TableHeader& h = db_->header();
  std::vector<std::string> names;
  for (const std::string& f : FamilyFiles(dir_, base_))
    if (ParseMember(base_, f)->kind == Member::kIndexData) names.push_back(f);
  // Sorted so that indexes load in the same order whatever order the directory lists them in.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    Index ix;
    ix.x_name = name;
    ix.y_name = IndexTreeName(name);
    ix.x = DataFile::Open(dir_, name, journal_.get());
    const TableHeader& xh = ix.x->header();
    ix.maintained = xh.file_type == kMaintainedX || xh.file_type == kMaintainedXG;
    const bool composite = xh.file_type == kMaintainedXG || xh.file_type == kSecondaryXG;
    // Trailer length: the primary key fields plus the block for a maintained index, or tuple,
    // block and slot (3) otherwise. The rest, at least one, are the indexed fields.
    const int trailer = ix.maintained ? h.key_fields + 1 : 3;
    const int m = std::max(1, int(xh.fields.size()) - trailer);
    for (int i = 0; i < m; ++i) {
      const uint16_t number = xh.fields[size_t(i)].number;
      if (number & kFieldNumberDescending) ix.def.descending = true;
      int found = -1;
      // The stored field number, with the descending bit cleared, is matched to a table field
      // number; the last match wins.
      for (size_t k = 0; k < h.fields.size(); ++k)
        if (h.fields[k].number == (number & 0x7FFF)) found = int(k);
      if (found < 0) throw EngineError(ix.x->path() + ": index refers to a missing field");
      ix.def.fields.push_back(found);
    }
    if (xh.index_flags & kIndexFlagDescending) ix.def.descending = true;
    if (composite) {
      ix.def.unique = (xh.index_flags & kIndexFlagUnique) != 0;
      ix.def.case_insensitive = (xh.index_flags & kIndexFlagCaseInsensitive) != 0;
      ix.def.name = xh.index_name;
      ix.def.named = true;
    } else {
      // A single-field index is named after its field.
      ix.def.name = h.fields[size_t(ix.def.fields[0])].name;
    }
    IndexLayout l = LayoutOf(ix.def, h, ix.maintained);
    int rs = 0;
    for (const NewField& f : l.fields) rs += FieldLength(f.type, f.size);
    // The record size recomputed from the recovered definition must equal the file's; an index
    // whose fields no longer fit the table is refused.
    if (rs != ix.x->record_size())
      throw EngineError(ix.x->path() + ": index records do not match the table");
    ix.x->SetKey(l.parts, l.key_length);
    definitions_.push_back(ix.def);
    if (!ix.maintained) ix.x.reset();  // rebuilt after changes
    ix_.push_back(std::move(ix));
  }
}

namespace {
// The writers' lock: one byte of the .DB under an open-file-description lock, so that it belongs
// to this store's descriptor and not to the process.
int WriteLock(int fd, short type, int command) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWriteLockByte;
  fl.l_len = 1;
  // Returns fcntl's result: 0, or -1 with errno set.
  return ::fcntl(fd, command, &fl);
}
}  // namespace

void TableStore::Lock() {
  // Waits for the lock, retrying when a signal interrupts the wait; any other error is thrown.
  while (WriteLock(lock_fd_, F_WRLCK, F_OFD_SETLKW) != 0) {
    if (errno != EINTR) throw EngineError(dir_ + "/" + db_name_ + ": cannot lock the table");
  }
}

// The result of the unlock is not checked.
void TableStore::Unlock() { WriteLock(lock_fd_, F_UNLCK, F_OFD_SETLK); }

void TableStore::Begin() {
  // A Begin inside a transaction opens a savepoint level instead of a new transaction.
  if (in_txn_) {
    OpenLevel();
    return;
  }
  Lock();
  try {
    // Another writer may have committed since this store last read. A leftover journal or swap, or
    // header bytes on disk that differ from the cached ones, means the in-memory state is stale.
    const bool left_behind =
        EntryExists(Journal::PathFor(dir_, base_)) || EntryExists(FileSwap::PathFor(dir_, base_));
    bool changed = left_behind;
    if (!changed) {
      std::vector<uint8_t> now(db_->header_bytes().size());
      ReadFdAt(db_->fd(), 0, now.data(), now.size(), db_->path());
      changed = now != db_->header_bytes();
    }
    if (changed) {
      if (left_behind) Recover(dir_, base_);
      OpenFiles();  // another writer changed the table: start from what is on disk
    }
    journal_->Begin();
  } catch (...) {
    Unlock();
    throw;
  }
  in_txn_ = true;
  depth_ = 1;
  // Whether the blob file exists at Begin decides whether OpenLevel opens it to record its size.
  mb_exists_ = mb_ != nullptr || FileExists(JoinPath(dir_, mb_name_));
  sizes_at_begin_.clear();
  // Sizes at Begin are a floor for what each level records: OpenLevel never records a file shorter
  // than it was at Begin.
  sizes_at_begin_[db_->name()] = FdSize(db_->fd(), db_->path());
  for (Index& ix : ix_)
    if (ix.x) sizes_at_begin_[ix.x->name()] = FdSize(ix.x->fd(), ix.x->path());
  unflushed_.clear();
  db_changed_in_txn_ = false;
  for (Index& ix : ix_) ix.changed_in_txn = false;
}

void TableStore::WriteOut() {
  // The changed-in-transaction flags are set before Flush, so changes written out here are still
  // known to Commit.
  if (db_->changed()) db_changed_in_txn_ = true;
  // Each file with a dirty header or blocks goes into unflushed_, since Flush(false) does not sync
  // and Commit must sync it later.
  if (db_->dirty_header_ || db_->dirty_blocks_ > 0) unflushed_.insert(db_name_);
  db_->Flush(false);
  if (mb_) {
    if (!mb_->dirty_.empty() || mb_->header_dirty_) unflushed_.insert(mb_name_);
    mb_->Flush(false);
  }
  for (Index& ix : ix_) {
    if (!ix.x) continue;
    if (ix.x->changed()) ix.changed_in_txn = true;
    if (ix.x->dirty_header_ || ix.x->dirty_blocks_ > 0) unflushed_.insert(ix.x_name);
    ix.x->Flush(false);
  }
}

// A level starts from the files as they are on disk: what is in memory is written out first.
// From then on every range of those files that is overwritten gives its old bytes to the level.
void TableStore::OpenLevel() {
  WriteOut();
  // Everything is written out: each file is as long as its header and blocks say.
  // (A file longer than that, such as one ending inside its last block, keeps its length.)
  auto size_of = [this](const DataFile& f) {
    // E.g. a header size of 2048 with 10 file blocks of 4096 gives 43008; if the file was 45000
    // bytes at Begin, 45000 is recorded instead.
    const uint64_t blocks =
        uint64_t(f.header().header_size) + uint64_t(f.file_blocks_) * f.header().block_size;
    auto at_begin = sizes_at_begin_.find(f.name());
    return at_begin == sizes_at_begin_.end() ? blocks : std::max(blocks, at_begin->second);
  };
  std::map<std::string, uint64_t> sizes;
  sizes[db_name_] = size_of(*db_);
  // original_blocks_ marks each file's block count at the level's start.
  db_->original_blocks_ = db_->file_blocks_;
  for (Index& ix : ix_) {
    if (!ix.x) continue;
    sizes[ix.x_name] = size_of(*ix.x);
    ix.x->original_blocks_ = ix.x->file_blocks_;
  }
  // The blob store is opened here when the file existed at Begin, so its size can be recorded for
  // the level.
  if (!mb_ && mb_exists_) mb_ = BlobStore::Open(dir_, mb_name_, journal_.get());
  if (mb_) {
    sizes[mb_name_] = mb_->size_;
    mb_->original_size_ = mb_->size_;
  }
  journal_->PushLevel(std::move(sizes));
  ++depth_;
}

void TableStore::ReleaseLevel() {
  WriteOut();
  // Releasing writes memory out and hands the level back to the journal; nothing is undone.
  journal_->ReleaseLevel();
  --depth_;
}

// The level's old bytes go back into the files, which are cut to their sizes at the level's
// start and opened again: what the level changed in memory is dropped unwritten.
void TableStore::RollbackLevel() {
  Journal::Level level = journal_->PopLevel();
  --depth_;
  // Changes are marked first, because the in-memory files are about to be dropped along with their
  // flags.
  if (db_->changed()) db_changed_in_txn_ = true;
  for (Index& ix : ix_)
    if (ix.x) ix.changed_in_txn = true;
  // All files are closed before the old bytes go back, so no cached block is later flushed over
  // them.
  db_.reset();
  mb_.reset();
  for (Index& ix : ix_) ix.x.reset();
  for (const auto& [key, bytes] : level.images) {
    const std::string path = JoinPath(dir_, key.first);
    int fd = OpenForWrite(path, false);
    try {
      WriteAt(fd, key.second, bytes.data(), bytes.size(), path);
    } catch (...) {
      CloseFd(fd);
      throw;
    }
    CloseFd(fd);
    // Restored files are synced at Commit.
    unflushed_.insert(key.first);
  }
  // Files that grew during the level are cut back to their recorded size; a file that no longer
  // exists is skipped.
  for (const auto& [name, size] : level.sizes) {
    const std::string path = JoinPath(dir_, name);
    if (!FileExists(path)) continue;
    int fd = OpenForWrite(path, false);
    try {
      if (FdSize(fd, path) > size) TruncateFd(fd, size, path);
    } catch (...) {
      CloseFd(fd);
      throw;
    }
    CloseFd(fd);
  }
  OpenFiles();
  // The trees are built again at the commit from what the files hold then.
  db_changed_in_txn_ = true;
  for (Index& ix : ix_)
    if (ix.maintained) ix.changed_in_txn = true;
}

void TableStore::RollbackAll() {
  while (depth_ > 1) RollbackLevel();
  Rollback();
}

void TableStore::NoteWhole(const std::string& name) {
  // Only the first note of a file counts; later calls return at once.
  if (journal_->HasFile(name)) return;
  const std::string path = JoinPath(dir_, name);
  // A file that does not exist is noted as absent with size 0.
  if (!FileExists(path)) {
    journal_->NoteFile(name, false, 0);
    return;
  }
  int fd = OpenForWrite(path, false);
  try {
    const uint64_t size = FdSize(fd, path);
    journal_->NoteFile(name, true, size);
    // The whole old content is journaled unless the journal already holds a range starting at
    // offset 0.
    if (size > 0 && !journal_->HasRange(name, 0)) {
      std::vector<uint8_t> old(size);
      ReadFdAt(fd, 0, old.data(), old.size(), path);
      journal_->NoteOriginal(name, 0, old.data(), old.size());
    }
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
}

void TableStore::WriteWhole(const std::string& name, const std::vector<uint8_t>& bytes) {
  NoteWhole(name);
  // The journal is synced after the old content is noted and before the file is touched, so the
  // old bytes are on disk first.
  journal_->Sync();
  const std::string path = JoinPath(dir_, name);
  // The file is created when absent; an old file longer than the new bytes is truncated to their
  // length after the write.
  int fd = OpenForWrite(path, !EntryExists(path));
  try {
    const uint64_t size = FdSize(fd, path);
    WriteAt(fd, 0, bytes.data(), bytes.size(), path);
    if (size > bytes.size()) TruncateFd(fd, bytes.size(), path);
    SyncFd(fd, path);
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
}

void TableStore::Commit() {
  if (!in_txn_) return;
  // Inside a savepoint, Commit only releases the level; if that fails, the level is rolled back
  // and the error goes on.
  if (depth_ > 1) {
    try {
      ReleaseLevel();
    } catch (...) {
      RollbackLevel();
      throw;
    }
    return;
  }
  bool rebuild = false;
  try {
    const TableHeader& h = db_->header();
    // db_changed_in_txn_ covers changes that earlier savepoint levels wrote out.
    const bool db_changed = db_->changed() || db_changed_in_txn_;
    db_->Load();
    // The trees are built from the block directories first, so that their old contents go to
    // the journal together with the old blocks (one flush of the journal for the whole commit).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> trees;
    if (h.keyed() && db_changed) {
      std::vector<uint8_t> th;
      const std::string px = JoinPath(dir_, px_name_);
      th = TreeHeaderFor(h, FieldsOf(h, 0, h.key_fields), kPrimaryIndex, db_name_);
      if (FileExists(px)) {
        // Keep the existing header's block size and stamps.
        try {
          std::vector<uint8_t> raw = TreeHeaderBytes(px);
          // The old header is reused only when its record size matches the new one; an old header
          // that cannot be read falls back to the fresh one.
          if (GetU16(&raw[hdr::kRecordSize]) == GetU16(&th[hdr::kRecordSize])) th = raw;
        } catch (const EngineError&) {
        }
      }
      trees.push_back({px_name_, db_->BuildTree(th)});
    }
    for (Index& ix : ix_) {
      // Indexes of unkeyed tables are not updated record by record: any change to the data marks
      // them stale for a full rebuild below.
      if (!ix.maintained) {
        if (db_changed) rebuild = ix.stale = true;
        continue;
      }
      if (!ix.x->changed() && !ix.changed_in_txn) continue;
      ix.x->Load();
      // A maintained tree reuses the header of its tree file on disk.
      std::vector<uint8_t> yh = TreeHeaderBytes(JoinPath(dir_, ix.y_name));
      trees.push_back({ix.y_name, ix.x->BuildTree(yh)});
    }
    for (const auto& t : trees) NoteWhole(t.first);
    db_->Flush(true);
    unflushed_.erase(db_name_);
    if (mb_) {
      mb_->Flush(true);
      unflushed_.erase(mb_name_);
    }
    for (Index& ix : ix_) {
      if (!ix.maintained || (!ix.x->changed() && !ix.changed_in_txn)) continue;
      ix.x->Flush(true);
      ix.x->clear_changed();
      unflushed_.erase(ix.x_name);
    }
    // What savepoint levels wrote out and nothing above flushed.
    for (const std::string& name : unflushed_) {
      const std::string path = JoinPath(dir_, name);
      if (!FileExists(path)) continue;
      int fd = OpenForWrite(path, false);
      try {
        SyncFd(fd, path);
      } catch (...) {
        CloseFd(fd);
        throw;
      }
      CloseFd(fd);
    }
    unflushed_.clear();
    // The trees are written after the data they describe has been flushed.
    for (const auto& t : trees) WriteWhole(t.first, t.second);
    db_->clear_changed();
    // Indexes of unkeyed tables are rebuilt whole and swapped in with the change: the swap is
    // prepared while the journal still stands, so that removing the journal commits both.
    if (rebuild) {
      FileSwap swap(dir_, base_);
      try {
        for (Index& ix : ix_) {
          if (!ix.stale) continue;
          const std::string xn = NameOf(swap.NewPath(ix.x_name));
          const std::string yn = NameOf(swap.NewPath(ix.y_name));
          BuildIndexFiles(ix.def, *db_, dir_, xn, yn);
          ix.stale = false;
        }
        swap.Commit();
      } catch (...) {
        swap.Abandon();
        throw;
      }
    }
    // Ending the journal is the commit point for the data and for a prepared swap.
    journal_->End();
  } catch (...) {
    Rollback();
    throw;
  }
  in_txn_ = false;
  depth_ = 0;
  // With the journal gone, the swap is finished here. If that fails, the lock is released and the
  // next open finishes it.
  if (rebuild) {
    try {
      FileSwap::Recover(dir_, base_);
    } catch (...) {
      Unlock();  // the next open finishes the swap
      throw;
    }
  }
  header_at_begin_.clear();
  Unlock();
}

void TableStore::Rollback() {
  if (!in_txn_) return;
  if (depth_ > 1) {
    RollbackLevel();
    return;
  }
  // The flags are reset first, so even a failure below leaves the store outside the transaction.
  in_txn_ = false;
  depth_ = 0;
  unflushed_.clear();
  // The journal is aborted, then Recover plays it back, and the files are reloaded from disk.
  journal_->Abort();
  try {
    Recover(dir_, base_);
    OpenFiles();
  } catch (...) {
    // The journal stays; the next open plays it back.
    Unlock();
    throw;
  }
  Unlock();
}

RecordPos TableStore::Find(const uint8_t* record, bool* found) { return db_->Seek(record, found); }

// Throws when another record already holds the indexed value of `xrec` in a unique open index. For
// an update, `self` is the old record. A match whose trailing primary key equals the first key
// bytes of `self` is that record itself. The key fields lead the record, so these are its key.
void TableStore::CheckUnique(Index& ix, const std::vector<uint8_t>& xrec, const uint8_t* self) {
  if (!ix.def.unique || !ix.x) return;
  const TableHeader& h = db_->header();
  const int n = IndexPartLength(ix.def, h);
  std::vector<uint8_t> probe(xrec.size(), 0);
  std::memcpy(probe.data(), xrec.data(), size_t(n));
  bool found;
  RecordPos q = ix.x->Seek(probe.data(), &found);
  if (!q.valid() || q.slot >= ix.x->block_count(q.entry)) return;
  const uint8_t* other = ix.x->Record(q);
  if (std::memcmp(other, xrec.data(), size_t(n)) != 0) return;
  if (self) {
    int pk = 0;
    for (int i = 0; i < h.key_fields; ++i) pk += h.fields[size_t(i)].length;
    if (std::memcmp(other + n, self, size_t(pk)) == 0) return;  // the record itself
  }
  throw EngineError("Key violation");
}

void TableStore::IndexInsert(const uint8_t* rec, RecordPos pos) {
  for (Index& ix : ix_) {
    // Only open (maintained) indexes are touched; the others are rebuilt at Commit.
    if (!ix.x) continue;
    // The entry names the block the record was stored in.
    auto xr = MakeIndexRecord(ix.def, db_->header(), true, ix.x->record_size(), rec,
                              db_->block_number(pos.entry), 0, 0);
    ix.x->Insert(xr.data());
  }
}

void TableStore::IndexDelete(const uint8_t* rec) {
  for (Index& ix : ix_) {
    if (!ix.x) continue;
    // Block 0 does not matter for the seek, since the block is outside the key.
    auto xr = MakeIndexRecord(ix.def, db_->header(), true, ix.x->record_size(), rec, 0, 0, 0);
    bool found;
    RecordPos q = ix.x->Seek(xr.data(), &found);
    if (found) ix.x->Delete(q);
  }
}

RecordPos TableStore::Insert(std::vector<uint8_t>* record) {
  const TableHeader& h = db_->header();
  if (record->size() != size_t(h.record_size)) throw EngineError("record of the wrong size");
  // Auto-increment: a field that DecodeInt32 rejects gets the next counter value; a positive value
  // above the counter raises the counter. E.g. with the counter at 7, a rejected field gets 8 and
  // the counter becomes 8; a value of 20 is kept and sets it to 20; a value of 5 is kept and
  // leaves it at 7.
  for (const FieldInfo& f : h.fields) {
    if (f.type != kAutoInc) continue;
    uint8_t* p = record->data() + f.offset;
    int32_t v;
    if (!DecodeInt32(p, &v)) {
      db_->set_auto_inc(db_->auto_inc() + 1);
      EncodeInt32(int32_t(db_->auto_inc()), p);
    } else if (v > 0 && uint32_t(v) > db_->auto_inc()) {
      db_->set_auto_inc(uint32_t(v));
    }
  }
  // Every unique index is checked before anything is written, so a violation leaves the table and
  // indexes unchanged.
  for (Index& ix : ix_)
    if (ix.x && ix.def.unique)
      CheckUnique(ix,
                  MakeIndexRecord(ix.def, h, true, ix.x->record_size(), record->data(), 0, 0, 0),
                  nullptr);
  RecordPos pos = db_->Insert(record->data());
  IndexInsert(record->data(), pos);
  return pos;
}

RecordPos TableStore::Update(RecordPos pos, std::vector<uint8_t>* record) {
  const TableHeader& h = db_->header();
  if (record->size() != size_t(h.record_size)) throw EngineError("record of the wrong size");
  std::vector<uint8_t> old(db_->Record(pos), db_->Record(pos) + h.record_size);
  for (Index& ix : ix_)
    if (ix.x && ix.def.unique)
      CheckUnique(ix,
                  MakeIndexRecord(ix.def, h, true, ix.x->record_size(), record->data(), 0, 0, 0),
                  old.data());
  // A change of primary key moves the record: the new key is checked for a duplicate, the old
  // entries and record are removed, and the record is inserted anew, so the returned position can
  // differ from `pos`.
  if (db_->keyed() && db_->Compare(old.data(), record->data()) != 0) {
    bool found;
    db_->Seek(record->data(), &found);
    if (found) throw EngineError("Key violation");
    IndexDelete(old.data());
    db_->Delete(pos);
    RecordPos p = db_->Insert(record->data());
    IndexInsert(record->data(), p);
    return p;
  }
  db_->Overwrite(pos, record->data());
  for (Index& ix : ix_) {
    if (!ix.x) continue;
    auto a = MakeIndexRecord(ix.def, h, true, ix.x->record_size(), old.data(), 0, 0, 0);
    auto b = MakeIndexRecord(ix.def, h, true, ix.x->record_size(), record->data(), 0, 0, 0);
    // Entries whose index key is unchanged are left alone; the block number is outside the key, so
    // it does not count.
    if (ix.x->Compare(a.data(), b.data()) == 0) continue;
    bool found;
    RecordPos q = ix.x->Seek(a.data(), &found);
    if (found) ix.x->Delete(q);
    // The new entry is rebuilt with the record's block, which the comparison record above left at
    // 0.
    b = MakeIndexRecord(ix.def, h, true, ix.x->record_size(), record->data(),
                        db_->block_number(pos.entry), 0, 0);
    ix.x->Insert(b.data());
  }
  return pos;
}

void TableStore::Delete(RecordPos pos) {
  const TableHeader& h = db_->header();
  std::vector<uint8_t> old(db_->Record(pos), db_->Record(pos) + h.record_size);
  // Blob storage is freed before the record goes, while its descriptors can still be read.
  for (size_t i = 0; i < h.fields.size(); ++i)
    if (IsBlobType(h.fields[i].type)) FreeBlob(int(i), old.data() + h.fields[i].offset);
  IndexDelete(old.data());
  db_->Delete(pos);
}

// Graphic and OLE values get a prefix holding a type marker and their length, and always go to the
// blob file, with the leader afterwards holding the start of the raw value. Other values that fit
// in the leader (field size minus descriptor) are stored inline, with their length at leader + 4.
// E.g. with a 10-byte leader, a 6-byte memo is stored inline with length 6, and an 11-byte one
// goes to the blob file.
void TableStore::StoreBlob(int field, const std::string& value, uint8_t* desc) {
  const TableHeader& h = db_->header();
  const FieldInfo& f = h.fields[size_t(field)];
  std::string stored = value;
  if ((f.type == kGraphic || f.type == kOle) && !value.empty()) {
    std::string prefix(kGraphicPrefixSize, '\0');
    prefix[0] = 1;
    prefix[3] = f.type == kGraphic ? 1 : 2;
    PutU32(reinterpret_cast<uint8_t*>(&prefix[4]), uint32_t(value.size()));
    stored = prefix + value;
  }
  const int leader = f.size - kBlobDescriptorSize;
  if (stored.size() > size_t(leader) || f.type == kGraphic || f.type == kOle) {
    if (h.crypt_key)
      throw EngineError(db_->path() + ": blobs of encrypted tables cannot be written");
    // The blob file is created on first need; its absence is noted in the journal and synced
    // before it is created.
    if (!mb_) {
      const std::string path = JoinPath(dir_, mb_name_);
      if (!FileExists(path)) {
        journal_->NoteFile(mb_name_, false, 0);
        journal_->Sync();
        BlobStore::CreateFile(path);
      }
      mb_ = BlobStore::Open(dir_, mb_name_, journal_.get());
    }
    mb_->Store(stored, f.size, desc);
    if (f.type == kGraphic || f.type == kOle) {
      std::memset(desc, 0, size_t(leader));
      std::memcpy(desc, value.data(), std::min<size_t>(size_t(leader), value.size()));
    }
  } else {
    std::memset(desc, 0, size_t(f.size));
    std::memcpy(desc, stored.data(), stored.size());
    PutU32(desc + leader + 4, uint32_t(stored.size()));
  }
}

void TableStore::FreeBlob(int field, const uint8_t* desc) {
  const FieldInfo& f = db_->header().fields[size_t(field)];
  const int leader = f.size - kBlobDescriptorSize;
  // Inline values (a length within the leader, not graphic or OLE) and descriptors with 0 at the
  // leader own nothing in the blob file.
  if (GetU32(desc + leader + 4) <= uint32_t(leader) && f.type != kGraphic && f.type != kOle) return;
  if (GetU32(desc + leader) == 0) return;
  // Blobs of encrypted tables are left in place.
  if (db_->header().crypt_key) return;
  if (!mb_) {
    if (!FileExists(JoinPath(dir_, mb_name_))) return;
    mb_ = BlobStore::Open(dir_, mb_name_, journal_.get());
  }
  mb_->Free(desc, f.size);
}

// ---------------------------------------------------------------------------------------------
// Rewrites of closed tables.

namespace {

// Selects what Rewrite does; the defaults copy rows and structure as they are, which is a pack.
struct RewriteOptions {
  bool drop_rows = false;
  const Restructure* restructure = nullptr;
  int key_fields = -1;  // -1 = keep
  const IndexDefinition* add_index = nullptr;
  std::string drop_index;  // name of a secondary index to leave out
  const TableStore::PackProgress* progress = nullptr;
};

// Records copied between two progress reports.
constexpr int64_t kProgressEvery = 2048;

bool SameName(const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }

// Copies a table into a new family of files under a swap: records (unless dropped) converted field
// by field, a new primary tree and blob file, and secondary indexes remapped to the new field
// positions. Old members not rebuilt are removed, and the swap commits only once everything is
// written; any failure abandons it.
void Rewrite(const std::string& db_path, const RewriteOptions& o) {
  const std::string dir = DirOf(db_path), db_name = NameOf(db_path), base = BaseOf(db_name);
  TableStore::Recover(dir, base);
  auto old = TableStore::Open(db_path);
  DataFile& src = old->data();
  const TableHeader& oh = src.header();
  src.Load();

  std::vector<NewField> fields;
  std::vector<int> source;
  if (o.restructure) {
    fields = o.restructure->fields;
    source = o.restructure->source;
  } else {
    for (size_t i = 0; i < oh.fields.size(); ++i) {
      fields.push_back({oh.fields[i].type, oh.fields[i].size, oh.fields[i].name, 0});
      source.push_back(int(i));
    }
  }
  // An explicit key_fields wins, then the restructure's key count, then the table's own.
  int keys = o.key_fields >= 0                                   ? o.key_fields
             : (o.restructure && o.restructure->key_fields >= 0) ? o.restructure->key_fields
                                                                 : oh.key_fields;
  if (keys > int(fields.size())) throw EngineError("more key fields than fields");
  for (int i = 0; i < keys; ++i)
    if (IsBlobType(fields[size_t(i)].type))
      throw EngineError("a blob field cannot be part of the primary key");
  bool has_blobs = false;
  for (const NewField& f : fields) has_blobs |= IsBlobType(f.type);
  if (has_blobs && oh.crypt_key)
    throw EngineError(db_path + ": tables that are encrypted and have blobs cannot be rewritten");

  // The same structure keeps the header as it is (version, stamps, names, field ids).
  std::vector<uint8_t> header;
  // With the same structure, the old header is copied and its counts and block links are zeroed,
  // since the new file starts empty.
  const bool same = !o.restructure && keys == oh.key_fields;
  if (same) {
    header = src.header_bytes();
    uint8_t* h = header.data();
    PutU32(h + hdr::kNumRecords, 0);
    PutU16(h + hdr::kUsedBlocks, 0);
    PutU16(h + hdr::kFileBlocks, 0);
    PutU16(h + 0x3A, 0);
    PutU16(h + hdr::kFirstBlock, 0);
    PutU16(h + hdr::kLastBlock, 0);
    PutU16(h + hdr::kFirstFreeBlock, 0);
  } else {
    NewFileHeader s;
    s.file_type = keys > 0 ? kKeyedDb : kUnkeyedDb;
    s.fields = fields;
    // Fields kept keep their ids; new fields get fresh ones.
    uint16_t next_id = 0;
    // next_id starts at the largest existing field id with the descending bit cleared; new fields
    // (source -1) get ids above it. E.g. ids 1, 2 and 5 with one new field give it 6.
    for (const FieldInfo& f : oh.fields) next_id = std::max<uint16_t>(next_id, f.number & 0x7FFF);
    for (size_t i = 0; i < fields.size(); ++i)
      s.fields[i].number = source[i] >= 0 ? oh.fields[size_t(source[i])].number : ++next_id;
    s.key_fields = keys;
    int rs = 0;
    for (const NewField& f : fields) rs += FieldLength(f.type, f.size);
    // The old block size is kept when larger, but falls back to BlockCodeFor's choice if not even
    // one record fits in it.
    s.block_code = std::max(oh.block_size / 1024, BlockCodeFor(rs));
    if ((s.block_code * 1024 - kBlockHeaderSize) / rs < 1) s.block_code = BlockCodeFor(rs);
    s.code_page = old->code_page();
    s.sort_order_id = oh.sort_order_id.empty() ? kNewTableDriver : oh.sort_order_id;
    s.sort_order = oh.sort_order;
    s.table_name = db_name;
    // The structure stamp moves on by one, wrapping at 256.
    s.structure_stamp = uint8_t(src.header_bytes()[hdr::kChangeCount2] + 1);
    header = BuildHeader(s);
  }

  FileSwap swap(dir, base);
  try {
    const std::string new_db = NameOf(swap.NewPath(db_name));
    auto dst = DataFile::Create(dir, new_db, header, nullptr);
    const TableHeader& nh = dst->header();
    int len = 0;
    if (keys > 0) {
      auto parts = PartsOf(nh, keys, &len);
      dst->SetKey(std::move(parts), len);
    }
    const std::string px_name = CompanionName(dir, base, db_name, Member::kPrimaryIndex);
    const std::string mb_name = CompanionName(dir, base, db_name, Member::kBlobs);
    std::unique_ptr<BlobStore> mb;
    if (has_blobs) {
      const std::string p = swap.NewPath(mb_name);
      BlobStore::CreateFile(p);
      mb = BlobStore::Open(dir, NameOf(p), nullptr);
    }
    std::unique_ptr<BlobFile> old_mb;
    const std::string old_mb_path = JoinPath(dir, mb_name);
    if (has_blobs && FileExists(old_mb_path)) old_mb = BlobFile::Open(old_mb_path, oh.crypt_key);
    const auto& cp = CodePage::Get(old->code_page());
    (void)cp;
    std::vector<uint8_t> rec(size_t(nh.record_size));
    const int64_t total = int64_t(oh.num_records);
    int64_t done = 0;
    // The callback gets the records done and the total; a false return stops the rewrite, and the
    // catch below abandons the swap.
    auto go_on = [&] {
      if (o.progress && *o.progress && !(*o.progress)(done, total))
        throw EngineError(db_path + ": stopped before it was finished; the table is unchanged");
    };
    go_on();
    if (!o.drop_rows) {
      for (RecordPos p = src.First(); p.valid(); p = src.Next(p)) {
        // Progress is reported every kProgressEvery records, e.g. at 2048 and 4096.
        if (++done % kProgressEvery == 0) go_on();
        const uint8_t* at = src.Record(p);  // one call: a second one may reload the block
        std::vector<uint8_t> in(at, at + oh.record_size);
        std::fill(rec.begin(), rec.end(), 0);
        for (size_t i = 0; i < fields.size(); ++i) {
          if (source[i] < 0) continue;
          const FieldInfo& of = oh.fields[size_t(source[i])];
          const FieldInfo& nf = nh.fields[i];
          const uint8_t* from = in.data() + of.offset;
          uint8_t* to = rec.data() + nf.offset;
          if (IsBlobType(of.type)) {
            // A blob field changed to a non-blob type loses its value; a blob that ReadBlobField
            // gives no value for is skipped.
            if (!IsBlobType(nf.type)) continue;
            std::string value;
            if (!ReadBlobField(from, of.size, old_mb.get(), db_path, &value)) continue;
            const int old_leader = of.size - kBlobDescriptorSize;
            const int leader = nf.size - kBlobDescriptorSize;
            mb->Store(value, nf.size, to);
            // Graphic and OLE leaders hold the image, not the stored prefix.
            if ((nf.type == kGraphic || nf.type == kOle) && old_leader == leader)
              std::memcpy(to, from, size_t(leader));
          } else if (of.type == nf.type && of.size == nf.size) {
            std::memcpy(to, from, size_t(of.length));
          } else if (!IsBlobType(nf.type)) {
            Value v = DecodeField(of.type, of.size, from);
            try {
              EncodeField(nf.type, nf.size, v, to);
            } catch (const EngineError&) {
              std::memset(to, 0, size_t(nf.length));  // a value the new type cannot hold
            }
          }
        }
        dst->Insert(rec.data());
      }
    }
    go_on();
    // The auto-increment counter carries over even when rows are dropped.
    dst->set_auto_inc(src.auto_inc());
    dst->Flush(true);
    if (mb) mb->Flush(true);
    if (keys > 0) {
      const std::string p = swap.NewPath(px_name);
      WriteFile(p,
                dst->BuildTree(TreeHeaderFor(nh, FieldsOf(nh, 0, keys), kPrimaryIndex, db_name)));
    } else if (FileExists(JoinPath(dir, px_name))) {
      swap.Remove(px_name);
    }
    // A blob file is removed when the new structure has no blob field.
    if (!has_blobs && FileExists(old_mb_path)) swap.Remove(mb_name);

    // Secondary indexes: the ones kept, remapped to the new field positions, under fresh names.
    std::vector<IndexDefinition> definitions;
    for (const IndexDefinition& s : old->indexes()) {
      if (!o.drop_index.empty() && SameName(s.name, o.drop_index)) continue;
      IndexDefinition n = s;
      n.fields.clear();
      bool ok = true;
      for (int f : s.fields) {
        // Each old field position is mapped to its new one through `source`; an index on a dropped
        // field is left out.
        auto it = std::find(source.begin(), source.end(), f);
        if (it == source.end())
          ok = false;
        else
          n.fields.push_back(int(it - source.begin()));
      }
      if (ok) definitions.push_back(n);
    }
    if (o.add_index) definitions.push_back(*o.add_index);
    std::vector<std::string> keep;
    int next_group = 0;
    for (const IndexDefinition& s : definitions) {
      // Composite indexes get consecutive group extensions from 0, so gaps left by dropped ones
      // close.
      const std::string ext =
          s.composite() ? CompositeIndexExtension(next_group++) : SingleIndexExtension(s.fields[0]);
      const std::string x_name = CompanionName(dir, base, db_name, ext);
      const std::string y_name = IndexTreeName(x_name);
      keep.push_back(x_name);
      keep.push_back(y_name);
      BuildIndexFiles(s, *dst, dir, NameOf(swap.NewPath(x_name)), NameOf(swap.NewPath(y_name)));
    }
    // Old index files whose names were not rebuilt are removed by the swap.
    for (const std::string& f : FamilyFiles(dir, base)) {
      const auto m = ParseMember(base, f);
      if ((m->kind == Member::kIndexData || m->kind == Member::kIndexTree) &&
          std::find(keep.begin(), keep.end(), f) == keep.end())
        swap.Remove(f);
    }
    // Every file is closed before the swap replaces them.
    dst.reset();
    mb.reset();
    old.reset();
    swap.Commit();
  } catch (...) {
    swap.Abandon();
    throw;
  }
}

}  // namespace

void TableStore::CreateTable(const std::string& dir, const std::string& file_name,
                             const std::vector<NewField>& fields, int key_fields) {
  const std::string db_name = TableFileName(file_name);
  const std::string base = TableBase(db_name);
  // The existing-table check ignores case.
  if (!FindFileNoCase(dir, db_name).empty()) throw EngineError("Table already exists: " + base);
  if (key_fields > 16) throw EngineError("a primary key can have at most 16 fields");
  for (int i = 0; i < key_fields; ++i)
    if (IsBlobType(fields[size_t(i)].type))
      throw EngineError("a blob field cannot be part of the primary key");
  for (size_t i = 0; i < fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (EqualsNoCase(fields[i].name, fields[j].name))
        throw EngineError("Duplicate field name: " + fields[i].name);
  NewFileHeader s;
  s.file_type = key_fields > 0 ? kKeyedDb : kUnkeyedDb;
  s.fields = fields;
  s.key_fields = key_fields;
  int rs = 0;
  bool blobs = false;
  for (const NewField& f : fields) {
    const int len = FieldLength(f.type, f.size);
    if (len == 0) throw EngineError("Invalid field type or size: " + f.name);
    rs += len;
    blobs |= IsBlobType(f.type);
  }
  // The record must fit a 32 KB block after its header.
  if (rs > 32 * 1024 - kBlockHeaderSize) throw EngineError("the record is too large");
  s.block_code = BlockCodeFor(rs);
  s.table_name = db_name;
  auto header = BuildHeader(s);
  Recover(dir, base);
  FileSwap swap(dir, base);
  try {
    WriteFile(swap.NewPath(db_name), header);
    if (key_fields > 0) {
      // The new, still empty table is opened to build an empty primary tree from its header.
      auto db = DataFile::Open(dir, TemporaryName(db_name), nullptr);
      int len = 0;
      {
        auto parts = PartsOf(db->header(), key_fields, &len);
        db->SetKey(std::move(parts), len);
      }
      WriteFile(swap.NewPath(CompanionName(dir, base, db_name, Member::kPrimaryIndex)),
                db->BuildTree(TreeHeaderFor(db->header(), FieldsOf(db->header(), 0, key_fields),
                                            kPrimaryIndex, db_name)));
    }
    if (blobs)
      BlobStore::CreateFile(swap.NewPath(CompanionName(dir, base, db_name, Member::kBlobs)));
    swap.Commit();
  } catch (...) {
    swap.Abandon();
    throw;
  }
}

// Rewrites the table with its structure unchanged, reporting progress through `progress`.
void TableStore::Pack(const std::string& db_path, const PackProgress& progress) {
  RewriteOptions o;
  o.progress = &progress;
  Rewrite(db_path, o);
}

// Rewrites the table with no rows; structure, indexes and the auto-increment counter stay.
void TableStore::Empty(const std::string& db_path) {
  RewriteOptions o;
  o.drop_rows = true;
  Rewrite(db_path, o);
}

void TableStore::ChangeStructure(const std::string& db_path, const Restructure& r) {
  RewriteOptions o;
  o.restructure = &r;
  Rewrite(db_path, o);
}

void TableStore::DeleteTable(const std::string& db_path) {
  const std::string dir = DirOf(db_path), base = BaseOf(NameOf(db_path));
  // Recovers first and refuses linked members, then removes every member except the journal and
  // swap file through a drop swap.
  Recover(dir, base);
  CheckWritable(dir, base);
  FileSwap swap(dir, base);
  swap.SetDrop();
  for (const std::string& f : FamilyFiles(dir, base)) {
    const auto m = ParseMember(base, f);
    if (m->kind != Member::kJournal && m->kind != Member::kSwap) swap.Remove(f);
  }
  swap.Commit();
}

void TableStore::AddIndex(const std::string& db_path, const IndexDefinition& def) {
  const std::string dir = DirOf(db_path), db_name = NameOf(db_path), base = BaseOf(db_name);
  if (def.fields.empty()) throw EngineError("an index needs at least one field");
  Recover(dir, base);
  auto store = Open(db_path);
  const TableHeader& h = store->header();
  for (int f : def.fields) {
    // Field positions are checked against the table, and blob fields are refused.
    if (f < 0 || f >= int(h.fields.size())) throw EngineError("the index names a missing field");
    if (IsBlobType(h.fields[size_t(f)].type))
      throw EngineError("a blob field cannot be indexed: " + h.fields[size_t(f)].name);
  }
  IndexDefinition s = def;
  if (s.composite() && s.name.empty()) throw EngineError("a composite index needs a name");
  // A single-field index takes its field's name, so a second index on the same field is refused by
  // the name check below.
  if (!s.composite()) s.name = h.fields[size_t(s.fields[0])].name;
  for (const IndexDefinition& e : store->indexes())
    if (SameName(e.name, s.name)) throw EngineError("Index already exists: " + s.name);
  std::string ext;
  if (s.composite()) {
    int n = 0;
    // A composite index takes the first of 16 group extensions with no existing file (names
    // compared ignoring case).
    for (; n < 16; ++n) {
      ext = CompositeIndexExtension(n);
      if (FindFileNoCase(dir, base + "." + ext).empty()) break;
    }
    if (n == 16) throw EngineError("the table has too many named indexes");
  } else {
    ext = SingleIndexExtension(s.fields[0]);
  }
  const std::string x_name = CompanionName(dir, base, db_name, ext);
  const std::string y_name = IndexTreeName(x_name);
  FileSwap swap(dir, base);
  try {
    store->data().Load();
    BuildIndexFiles(s, store->data(), dir, NameOf(swap.NewPath(x_name)),
                    NameOf(swap.NewPath(y_name)));
    // The store is closed before the swap commits the new files.
    store.reset();
    swap.Commit();
  } catch (...) {
    swap.Abandon();
    throw;
  }
}

void TableStore::AddPrimaryIndex(const std::string& db_path, int key_fields) {
  // A primary key of 1 to 16 fields is set by rewriting the table.
  if (key_fields < 1 || key_fields > 16) throw EngineError("a primary key has 1 to 16 fields");
  RewriteOptions o;
  o.key_fields = key_fields;
  Rewrite(db_path, o);
}

void TableStore::DeletePrimaryIndex(const std::string& db_path) {
  RewriteOptions o;
  // A key of 0 fields makes the rewritten table unkeyed and removes its primary tree.
  o.key_fields = 0;
  Rewrite(db_path, o);
}

void TableStore::DeleteIndex(const std::string& db_path, const std::string& name) {
  const std::string dir = DirOf(db_path), base = BaseOf(NameOf(db_path));
  Recover(dir, base);
  auto store = Open(db_path);
  for (const Index& ix : store->ix_) {
    // Names are matched ignoring case; the store is closed before the swap removes both index
    // files.
    if (!SameName(ix.def.name, name)) continue;
    const std::string x = ix.x_name, y = ix.y_name;
    store.reset();
    FileSwap swap(dir, base);
    swap.Remove(x);
    swap.Remove(y);
    swap.Commit();
    return;
  }
  throw EngineError("Index does not exist: " + name);
}

}  // namespace tablorix::paradox
