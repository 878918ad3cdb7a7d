/*
 * Reads and changes the records of a table data file, whose blocks after the header form a doubly
 * linked chain. Each block holds next and previous links, a record-count word and records packed
 * from byte 6. Load walks the chain once into dir_, a list of block number, record count and (for
 * keyed tables) first key. Every RecordPos is an index into that list plus a slot. Blocks are read
 * into cache_, decrypted when the table is encrypted and changed in place. WriteBlocks writes them
 * back after their old contents go to an active journal, and Flush also rewrites the header.
 */
#include "engine/paradox/data_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/paradox/codec.h"
#include "engine/paradox/crypt.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/io.h"
#include "engine/paradox/journal.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {
constexpr size_t kMaxDirtyBlocks = 512;  // spill changed blocks beyond this many
// Once the cache reaches this many blocks, clean blocks are dropped from it.
constexpr size_t kMaxCachedBlocks = 1024;
}  // namespace

// The journal may be null; ReadHeader throws here on a short or inconsistent file.
std::unique_ptr<DataFile> DataFile::Open(const std::string& dir, const std::string& name,
                                         Journal* journal) {
  auto f = std::unique_ptr<DataFile>(new DataFile());
  f->dir_path_ = dir;
  f->name_ = name;
  f->path_ = JoinPath(dir, name);
  f->journal_ = journal;
  f->fd_ = OpenForWrite(f->path_, false);
  f->ReadHeader();
  return f;
}

// Writes the given header bytes as the file's whole content, closes it, and reopens it through
// Open so the header is parsed like any existing table.
std::unique_ptr<DataFile> DataFile::Create(const std::string& dir, const std::string& name,
                                           const std::vector<uint8_t>& header, Journal* journal) {
  const std::string path = JoinPath(dir, name);
  int fd = OpenForWrite(path, true);
  try {
    TruncateFd(fd, 0, path);
    WriteAt(fd, 0, header.data(), header.size(), path);
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
  return Open(dir, name, journal);
}

DataFile::~DataFile() { CloseFd(fd_); }

void DataFile::ReadHeader() {
  const uint64_t size = FdSize(fd_, path_);
  uint8_t first[0x58];
  if (size < sizeof first) throw EngineError(path_ + ": file is too short for a table header");
  ReadFdAt(fd_, 0, first, sizeof first, path_);
  // The first 0x58 bytes give the full header size; a smaller stated size still reads 0x58 bytes.
  header_bytes_.assign(std::max<size_t>(GetU16(first + hdr::kHeaderSize), 0x58), 0);
  if (header_bytes_.size() > size) throw EngineError(path_ + ": header is truncated");
  ReadFdAt(fd_, 0, header_bytes_.data(), header_bytes_.size(), path_);
  header_ = ParseHeader(header_bytes_.data(), header_bytes_.size(), size, path_);
  // Records fit after the block header, rounded down; a block holds at most capacity_ records.
  capacity_ = (header_.block_size - kBlockHeaderSize) / header_.record_size;
  // Trailing bytes short of a whole block are not counted.
  const uint64_t physical = (size - header_.header_size) / uint64_t(header_.block_size);
  // Block numbers are 16-bit, so a file with more blocks cannot be addressed.
  if (physical > 65535) throw EngineError(path_ + ": has more blocks than a table can hold");
  file_blocks_ = uint16_t(physical);
  original_blocks_ = physical;
  // A first-free number past the file's blocks is dropped, so NewBlock never follows it.
  first_free_ = GetU16(&header_bytes_[hdr::kFirstFreeBlock]);
  if (first_free_ > file_blocks_) first_free_ = 0;
  auto_inc_ = header_.auto_inc;
  records_ = header_.num_records;
}

// Must be set before Load, which copies key_length_ bytes of each block's first record into dir_
// for keyed tables.
void DataFile::SetKey(std::vector<KeyPart> parts, int key_length) {
  key_ = std::move(parts);
  key_length_ = key_length;
}

// Compares the key parts in order as raw bytes and returns -1, 0 or 1 for the first part that
// differs.
int DataFile::Compare(const uint8_t* a, const uint8_t* b) const {
  for (const KeyPart& k : key_) {
    int c = std::memcmp(a + k.offset, b + k.offset, size_t(k.length));
    if (c != 0) {
      if (k.descending) {
        // Descending fields keep nulls last.
        const bool an =
            std::all_of(a + k.offset, a + k.offset + k.length, [](uint8_t x) { return x == 0; });
        const bool bn =
            std::all_of(b + k.offset, b + k.offset + k.length, [](uint8_t x) { return x == 0; });
        // For example, an all-zero (null) a against a non-null b returns 1, so a sorts after b.
        if (an != bn) return an ? 1 : -1;
        c = -c;
      }
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

// Walks the next links from the header's first block. A block held in the cache is used in place
// of the disk copy, so unwritten changes count.
void DataFile::Load() {
  if (loaded_) return;
  dir_.clear();
  int64_t total = 0;
  uint16_t n = header_.first_block;
  std::vector<uint8_t> buf(size_t(header_.block_size));
  int steps = 0;
  uint16_t prev = 0;
  while (n != 0) {
    // A number past the file, or more than 65535 steps (which catches a cycle), means the chain is
    // damaged.
    if (n > file_blocks_ || ++steps > 65535)
      throw EngineError(path_ + ": the block chain is damaged (block " + std::to_string(n) + ")");
    const Block* cached = nullptr;
    auto it = cache_.find(n);
    if (it != cache_.end()) cached = &it->second;
    const uint8_t* d;
    if (cached) {
      d = cached->data.data();
    } else {
      ReadFdAt(fd_, BlockOffset(n), buf.data(), buf.size(), path_);
      if (header_.crypt_key) DecryptBlock(buf.data(), buf.size(), header_.crypt_key, n);
      d = buf.data();
    }
    // The count word holds (records-1)*record size. With 20-byte records, a value of 40 gives 3
    // records and a value of -20 gives 0.
    const int add = GetS16(d + 4);
    const int count = add / header_.record_size + 1;
    if (add < -header_.record_size || count > capacity_)
      throw EngineError(path_ + ": block " + std::to_string(n) + " is damaged (record count)");
    Entry e;
    e.block = n;
    e.count = count;
    // The key is taken as the record's first key_length_ bytes.
    if (keyed() && count > 0) e.first.assign(reinterpret_cast<const char*>(d + 6), key_length_);
    dir_.push_back(std::move(e));
    total += count;
    prev = n;
    n = GetU16(d);
  }
  (void)prev;
  // The record count comes from the chain, not from the header.
  records_ = total;
  loaded_ = true;
}

// Drops every cached block, written or not, and rereads the header, so unflushed changes are lost.
void DataFile::Reload() {
  cache_.clear();
  dirty_blocks_ = 0;
  dir_.clear();
  loaded_ = false;
  dirty_header_ = false;
  ReadHeader();
}

// Every change marks the header dirty. Only the first change in a transaction registers the file
// and its size with the journal, and that size sets original_blocks_, the limit for journaling old
// blocks.
void DataFile::Touch() {
  changed_ = true;
  dirty_header_ = true;
  if (journal_ && journal_->active() && !journal_->HasFile(name_)) {
    const uint64_t size = FdSize(fd_, path_);
    journal_->NoteFile(name_, true, size);
    original_blocks_ = size < header_.header_size
                           ? 0
                           : (size - header_.header_size) / uint64_t(header_.block_size);
  }
}

// Loads a block into the cache on first use, decrypting it with its block number. The reference
// stays valid until SpillIfLarge erases the entry, so callers hold it only within one change.
DataFile::Block& DataFile::Get(uint16_t n) {
  auto it = cache_.find(n);
  if (it != cache_.end()) return it->second;
  if (n < 1 || n > file_blocks_)
    throw EngineError(path_ + ": block " + std::to_string(n) + " does not exist");
  Block& b = cache_[n];
  b.data.resize(size_t(header_.block_size));
  ReadFdAt(fd_, BlockOffset(n), b.data.data(), b.data.size(), path_);
  if (header_.crypt_key) DecryptBlock(b.data.data(), b.data.size(), header_.crypt_key, n);
  return b;
}

// Reuses the head of the free list and moves the head to that block's next link; otherwise it
// appends block file_blocks_+1 zeroed. Neither path marks the block dirty, and a reused block
// keeps its old bytes, so callers must set links and count.
DataFile::Block& DataFile::NewBlock(uint16_t* n) {
  if (first_free_ != 0) {
    *n = first_free_;
    Block& b = Get(*n);
    uint16_t next = GetU16(b.data.data());
    first_free_ = next <= file_blocks_ ? next : 0;
    return b;
  }
  // 65535 is the largest 16-bit block number.
  if (file_blocks_ == 65535) throw EngineError(path_ + ": the table is full (65535 blocks)");
  *n = ++file_blocks_;
  Block& b = cache_[*n];
  b.data.assign(size_t(header_.block_size), 0);
  return b;
}

// Stored as a signed 16-bit value: a count of 0 becomes -record size. Marking dirty only once
// keeps dirty_blocks_ a count of distinct blocks.
void DataFile::SetCount(Block& b, int count) {
  PutU16(b.data.data() + 4, uint16_t(int16_t((count - 1) * header_.record_size)));
  if (!b.dirty) {
    b.dirty = true;
    ++dirty_blocks_;
  }
}

// The next link is at byte 0 and the previous link at byte 2.
void DataFile::SetLinks(Block& b, uint16_t next, uint16_t prev) {
  PutU16(b.data.data(), next);
  PutU16(b.data.data() + 2, prev);
  if (!b.dirty) {
    b.dirty = true;
    ++dirty_blocks_;
  }
}

// Pushes the block onto the head of the free list with a count of 0.
void DataFile::FreeBlock(uint16_t n) {
  Block& b = Get(n);
  SetLinks(b, first_free_, 0);
  SetCount(b, 0);
  first_free_ = n;
}

// Refreshes the cached first key after slot 0 changes. An empty block's key is cleared, and Seek
// ignores empty entries.
void DataFile::UpdateFirst(int entry) {
  Entry& e = dir_[size_t(entry)];
  if (!keyed()) return;
  if (e.count == 0) {
    e.first.clear();
    return;
  }
  Block& b = Get(e.block);
  e.first.assign(reinterpret_cast<const char*>(b.data.data() + 6), size_t(key_length_));
}

// Returns a pointer into the cached block, valid until the cache next drops blocks. Spilling
// happens before Get, so the returned block itself stays in the cache.
const uint8_t* DataFile::Record(RecordPos p) {
  Load();
  if (!p.valid() || p.entry >= int(dir_.size()) || p.slot < 0 ||
      p.slot >= dir_[size_t(p.entry)].count)
    throw EngineError(path_ + ": no such record");
  if (cache_.size() >= kMaxCachedBlocks) SpillIfLarge();
  Block& b = Get(dir_[size_t(p.entry)].block);
  return b.data.data() + 6 + size_t(p.slot) * size_t(header_.record_size);
}

// Positions always skip empty blocks; an invalid position means no records.
RecordPos DataFile::First() {
  Load();
  for (size_t i = 0; i < dir_.size(); ++i)
    if (dir_[i].count > 0) return {int(i), 0};
  return {};
}

RecordPos DataFile::Next(RecordPos p) {
  Load();
  if (!p.valid()) return {};
  if (p.slot + 1 < dir_[size_t(p.entry)].count) return {p.entry, p.slot + 1};
  for (size_t i = size_t(p.entry) + 1; i < dir_.size(); ++i)
    if (dir_[i].count > 0) return {int(i), 0};
  return {};
}

// Record numbers are 1-based. With counts 3 and 5, record 5 leaves 4, then 1 past the first block,
// giving {1,1}; a number past the end gives an invalid position.
RecordPos DataFile::PosOfRecNo(int64_t recno) {
  Load();
  if (recno < 1) return {};
  int64_t left = recno - 1;
  for (size_t i = 0; i < dir_.size(); ++i) {
    if (left < dir_[i].count) return {int(i), int(left)};
    left -= dir_[i].count;
  }
  return {};
}

// Does not call Load: a valid position only comes from a method that has loaded dir_.
int64_t DataFile::RecNoOf(RecordPos p) const {
  if (!p.valid()) return 0;
  int64_t n = 0;
  for (int i = 0; i < p.entry; ++i) n += dir_[size_t(i)].count;
  return n + p.slot + 1;
}

// Searches linearly; a slot beyond that block's count gives an invalid position.
RecordPos DataFile::PosOfBlock(uint16_t block, int slot) const {
  for (size_t i = 0; i < dir_.size(); ++i)
    if (dir_[i].block == block) return slot < dir_[i].count ? RecordPos{int(i), slot} : RecordPos{};
  return {};
}

// Returns the first record not less than key and sets found on equality. When the key is past
// every record, it returns one slot past the end of the last non-empty block it reached; Record
// rejects that position, but Insert uses it as an append point.
RecordPos DataFile::Seek(const uint8_t* key, bool* found) {
  Load();
  *found = false;
  if (dir_.empty()) return {};
  // The last block whose first key is <= key.
  size_t lo = 0, hi = dir_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const Entry& e = dir_[mid];
    if (e.count > 0 && Compare(reinterpret_cast<const uint8_t*>(e.first.data()), key) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // A key smaller than every first key falls to entry 0, where the lower bound is slot 0.
  size_t entry = lo == 0 ? 0 : lo - 1;
  // Skip empty blocks (only the lone block of an emptied table can be empty).
  while (entry < dir_.size() && dir_[entry].count == 0) ++entry;
  if (entry == dir_.size()) return {};
  Block& b = Get(dir_[entry].block);
  const uint8_t* recs = b.data.data() + 6;
  int l = 0, h = dir_[entry].count;
  while (l < h) {
    const int m = (l + h) / 2;
    if (Compare(recs + size_t(m) * size_t(header_.record_size), key) < 0)
      l = m + 1;
    else
      h = m;
  }
  // Lower bound inside the block.
  if (l < dir_[entry].count) {
    *found = Compare(recs + size_t(l) * size_t(header_.record_size), key) == 0;
    return {int(entry), l};
  }
  // Past the end of this block: the first record of the next non-empty block.
  RecordPos p{int(entry), l - 1};
  p = Next(p);
  if (p.valid()) *found = Compare(Record(p), key) == 0;
  // With no later record, the slot equal to the count is returned.
  return p.valid() ? p : RecordPos{int(entry), l};
}

// Keyed tables keep records in key order and refuse a duplicate key with "Key violation"; unkeyed
// tables always append to the last block.
RecordPos DataFile::Insert(const uint8_t* record) {
  Load();
  Touch();
  const int rs = header_.record_size;
  size_t entry;
  int slot;
  if (dir_.empty()) {
    uint16_t n;
    Block& b = NewBlock(&n);
    SetLinks(b, 0, 0);
    SetCount(b, 0);
    dir_.push_back({n, 0, {}});
    entry = 0;
    slot = 0;
  } else if (keyed()) {
    bool found;
    RecordPos p = Seek(record, &found);
    if (found) throw EngineError("Key violation");
    // Invalid only when every block is empty: the record goes first.
    if (!p.valid()) {
      entry = 0;
      slot = 0;
    } else {
      entry = size_t(p.entry);
      slot = p.slot;
      // Seek gives the start of the next block for a key past the end of a block: the record
      // goes at the end of that block instead.
      if (slot == 0 && entry > 0) {
        // Steps back past empty blocks; if none before holds records, the start of the next block
        // stays the target.
        size_t prev = entry - 1;
        while (prev > 0 && dir_[prev].count == 0) --prev;
        if (dir_[prev].count > 0) {
          entry = prev;
          slot = dir_[prev].count;
        }
      }
    }
  } else {
    entry = dir_.size() - 1;
    slot = dir_[entry].count;
  }

  if (dir_[entry].count == capacity_) {
    // Full: a record past the end of the last block starts a new block; otherwise the block is
    // split and its upper half moves to a new block linked after it.
    const bool append = slot == dir_[entry].count && entry + 1 == dir_.size();
    uint16_t n;
    Block& nb = NewBlock(&n);
    const uint16_t cur = dir_[entry].block;
    Block& b = Get(cur);
    // The new block is linked between the current block and its old next block, and the current
    // block keeps its previous link.
    const uint16_t old_next = GetU16(b.data.data());
    SetLinks(nb, old_next, cur);
    SetLinks(b, n, GetU16(b.data.data() + 2));
    if (old_next != 0) {
      Block& after = Get(old_next);
      SetLinks(after, GetU16(after.data.data()), n);
    }
    const int count = dir_[entry].count;
    // Appending moves nothing, so the new block starts empty and takes the record.
    const int move = append ? 0 : count / 2;
    const int keep = count - move;
    std::memcpy(nb.data.data() + 6, b.data.data() + 6 + size_t(keep) * size_t(rs),
                size_t(move) * size_t(rs));
    SetCount(nb, move);
    SetCount(b, keep);
    dir_[entry].count = keep;
    dir_.insert(dir_.begin() + long(entry) + 1, Entry{n, move, {}});
    if (move > 0) UpdateFirst(int(entry) + 1);
    // The hook gets a copy of the moved records and their new block number.
    if (move > 0 && move_hook_) {
      const std::vector<uint8_t> moved(nb.data.begin() + 6,
                                       nb.data.begin() + 6 + long(move) * long(rs));
      move_hook_(moved.data(), move, n);
    }
    if (append) {
      ++entry;
      slot = 0;
    } else if (slot > keep) {
      slot -= keep;
      ++entry;
    }
  }
  Entry* e = &dir_[entry];
  Block& b = Get(e->block);
  uint8_t* recs = b.data.data() + 6;
  // The block is known to have room here, because a full block was just split.
  std::memmove(recs + size_t(slot + 1) * size_t(rs), recs + size_t(slot) * size_t(rs),
               size_t(e->count - slot) * size_t(rs));
  std::memcpy(recs + size_t(slot) * size_t(rs), record, size_t(rs));
  ++e->count;
  SetCount(b, e->count);
  // A record at slot 0 becomes the block's first key.
  if (slot == 0) UpdateFirst(int(entry));
  ++records_;
  // Runs last, because no block reference is used after it.
  SpillIfLarge();
  return {int(entry), slot};
}

// The record keeps its slot; only the cached first key is refreshed when slot 0 changes.
void DataFile::Overwrite(RecordPos p, const uint8_t* record) {
  Load();
  Record(p);  // checks the position
  Touch();
  Block& b = Get(dir_[size_t(p.entry)].block);
  std::memcpy(b.data.data() + 6 + size_t(p.slot) * size_t(header_.record_size), record,
              size_t(header_.record_size));
  if (!b.dirty) {
    b.dirty = true;
    ++dirty_blocks_;
  }
  // Throws first through Record if the position is invalid.
  if (p.slot == 0) UpdateFirst(p.entry);
  SpillIfLarge();
}

// Closes the gap in the block. A block left empty is unlinked and freed unless it is the only
// block. Block 1 stays in use while a block follows it.
void DataFile::Delete(RecordPos p) {
  Load();
  Record(p);
  Touch();
  const int rs = header_.record_size;
  Entry& e = dir_[size_t(p.entry)];
  Block& b = Get(e.block);
  uint8_t* recs = b.data.data() + 6;
  std::memmove(recs + size_t(p.slot) * size_t(rs), recs + size_t(p.slot + 1) * size_t(rs),
               size_t(e.count - p.slot - 1) * size_t(rs));
  --e.count;
  SetCount(b, e.count);
  --records_;
  // A table's last remaining block stays even when empty, which is the lone empty block that Seek
  // allows.
  if (e.count == 0 && dir_.size() > 1) {
    size_t entry = size_t(p.entry);
    if (e.block == 1 && entry + 1 < dir_.size()) {
      // Block 1 stays in use: the next block's records move into it and that block is freed.
      Entry& nx = dir_[entry + 1];
      Block& nb = Get(nx.block);
      Block& b1 = Get(1);
      std::memcpy(b1.data.data() + 6, nb.data.data() + 6, size_t(nx.count) * size_t(rs));
      if (move_hook_) {
        const std::vector<uint8_t> moved(nb.data.begin() + 6,
                                         nb.data.begin() + 6 + long(nx.count) * long(rs));
        move_hook_(moved.data(), nx.count, 1);
      }
      SetCount(b1, nx.count);
      // Block 1 takes over the freed block's next link, and the block after it points back to 1.
      const uint16_t after = GetU16(nb.data.data());
      SetLinks(b1, after, GetU16(b1.data.data() + 2));
      if (after) {
        Block& a = Get(after);
        SetLinks(a, GetU16(a.data.data()), 1);
      }
      const uint16_t freed = nx.block;
      dir_[entry].count = nx.count;
      dir_.erase(dir_.begin() + long(entry) + 1);
      FreeBlock(freed);
      UpdateFirst(int(entry));
    } else {
      // Unlinks through the neighbours' links before freeing; the entry reference is not used
      // after erase.
      Block& eb = Get(e.block);
      const uint16_t next = GetU16(eb.data.data());
      const uint16_t prev = GetU16(eb.data.data() + 2);
      if (prev) {
        Block& pb = Get(prev);
        SetLinks(pb, next, GetU16(pb.data.data() + 2));
      }
      if (next) {
        Block& nb = Get(next);
        SetLinks(nb, GetU16(nb.data.data()), prev);
      }
      const uint16_t freed = e.block;
      dir_.erase(dir_.begin() + long(entry));
      FreeBlock(freed);
    }
  } else if (p.slot == 0) {
    // The first key changed but the block still has records.
    UpdateFirst(p.entry);
  }
  SpillIfLarge();
}

// Runs at the end of every change, when no block reference is held: keeps the cache bounded.
void DataFile::SpillIfLarge() {
  // Too many changed blocks: write them all, then drop the whole cache. Too many cached blocks:
  // drop only clean ones, so no change is lost.
  if (dirty_blocks_ >= kMaxDirtyBlocks) {
    WriteBlocks();
    cache_.clear();
  } else if (cache_.size() >= kMaxCachedBlocks) {
    for (auto c = cache_.begin(); c != cache_.end();) {
      if (!c->second.dirty)
        c = cache_.erase(c);
      else
        ++c;
    }
  }
}

// Only blocks numbered within original_blocks_ have old images to journal; blocks appended in this
// transaction are new.
void DataFile::WriteBlocks() {
  if (dirty_blocks_ == 0) return;
  // Old contents of blocks that existed before the transaction go to the journal first.
  if (journal_ && journal_->active()) {
    std::vector<uint8_t> old(size_t(header_.block_size));
    for (auto& [n, b] : cache_) {
      // Each block's old image is journaled only once.
      if (!b.dirty || n > original_blocks_ || journal_->HasRange(name_, BlockOffset(n))) continue;
      ReadFdAt(fd_, BlockOffset(n), old.data(), old.size(), path_);
      journal_->NoteOriginal(name_, BlockOffset(n), old.data(), old.size());
    }
    journal_->Sync();
  }
  std::vector<uint8_t> out(size_t(header_.block_size));
  for (auto& [n, b] : cache_) {
    if (!b.dirty) continue;
    const uint8_t* src = b.data.data();
    if (header_.crypt_key) {
      // Encryption works on a copy, so the cache keeps the decrypted bytes.
      out = b.data;
      EncryptBlock(out.data(), out.size(), header_.crypt_key, n);
      src = out.data();
    }
    WriteAt(fd_, BlockOffset(n), src, size_t(header_.block_size), path_);
    b.dirty = false;
  }
  dirty_blocks_ = 0;
}

// When nothing has changed, nothing is written.
void DataFile::Flush(bool sync) {
  if (!dirty_header_ && dirty_blocks_ == 0) return;
  // After Load the record count is taken again from the block entries.
  if (loaded_) {
    int64_t total = 0;
    for (const Entry& e : dir_) total += e.count;
    records_ = total;
  }
  // The old header goes to the journal with the old blocks, so one flush of the journal covers
  // both.
  if (dirty_header_ && journal_ && journal_->active() && !journal_->HasRange(name_, 0)) {
    // The header's old image is journaled once per transaction, before any block write.
    std::vector<uint8_t> old(header_bytes_.size());
    ReadFdAt(fd_, 0, old.data(), old.size(), path_);
    journal_->NoteOriginal(name_, 0, old.data(), old.size());
  }
  // The blocks are written before the header, so the header never describes blocks that are not
  // yet on disk.
  WriteBlocks();
  if (dirty_header_) {
    uint8_t* h = header_bytes_.data();
    // The chain fields are written only when dir_ was loaded; otherwise their on-disk values stay.
    PutU32(h + hdr::kNumRecords, uint32_t(records_));
    if (loaded_) {
      PutU16(h + hdr::kUsedBlocks, uint16_t(dir_.size()));
      PutU16(h + hdr::kFirstBlock, dir_.empty() ? 0 : dir_.front().block);
      PutU16(h + hdr::kLastBlock, dir_.empty() ? 0 : dir_.back().block);
    }
    PutU16(h + hdr::kFileBlocks, file_blocks_);
    PutU16(h + 0x3A, file_blocks_);
    PutU16(h + hdr::kFirstFreeBlock, first_free_);
    PutU32(h + hdr::kAutoInc, auto_inc_);
    // The change counter is one byte and wraps from 255 to 0.
    h[hdr::kChangeCount1] = uint8_t(h[hdr::kChangeCount1] + 1);
    if (header_.has_extension) PutU32(h + hdr::kUpdateTime, uint32_t(::time(nullptr)));
    // The journal is synced again before the header is overwritten.
    if (journal_ && journal_->active()) journal_->Sync();
    WriteAt(fd_, 0, header_bytes_.data(), header_bytes_.size(), path_);
    header_.num_records = uint32_t(records_);
    header_.file_blocks = file_blocks_;
    header_.auto_inc = auto_inc_;
    dirty_header_ = false;
  }
  if (sync) SyncFd(fd_, path_);
}

// Builds a whole index file image in memory from dir_. The leaf level has one entry per non-empty
// data block, and each higher level has one entry per block written for the level below, until a
// level fits in one block, the root. With 300 leaf entries and 100 per block: blocks 1-3, then
// block 4 as root, 2 levels, 303 entries.
std::vector<uint8_t> DataFile::BuildTree(const std::vector<uint8_t>& tree_header) const {
  // Entries: key of the block's first record, block number, records below (Short encoding).
  const int key_len = key_length_;
  const int entry_size = key_len + 6;
  std::vector<uint8_t> out = tree_header;
  const size_t hsize = GetU16(&out[hdr::kHeaderSize]);
  out.resize(hsize);
  const int block_size = out[hdr::kBlockSize] * 1024;
  // At least two entries per block, so each level is smaller than the one below and the loop ends.
  const int per_block = std::max(2, (block_size - kBlockHeaderSize) / entry_size - 1);
  struct Item {
    std::string key;
    int block;
    int64_t count;
  };
  std::vector<Item> level;
  // Empty blocks get no entry; with no records the image has no blocks and 0 levels.
  for (const Entry& e : dir_)
    if (e.count > 0) level.push_back({e.first, e.block, e.count});
  int blocks = 0, levels = 0;
  uint32_t entries = 0;
  std::vector<std::vector<uint8_t>> written;
  while (!level.empty()) {
    ++levels;
    std::vector<Item> up;
    // Entries are split into runs of per_block, and each run fills one block.
    for (size_t i = 0; i < level.size(); i += size_t(per_block)) {
      const size_t end = std::min(level.size(), i + size_t(per_block));
      std::vector<uint8_t> b(size_t(block_size), 0);
      int64_t sum = 0;
      for (size_t j = i; j < end; ++j) {
        uint8_t* p = b.data() + 6 + (j - i) * size_t(entry_size);
        std::memcpy(p, level[j].key.data(), size_t(key_len));
        EncodeInt16(int16_t(level[j].block), p + key_len);
        // The record count below an entry is capped at the 16-bit maximum.
        EncodeInt16(int16_t(std::min<int64_t>(level[j].count, 32767)), p + key_len + 2);
        EncodeInt16(0, p + key_len + 4);
        sum += level[j].count;
        ++entries;
      }
      PutU16(b.data() + 4, uint16_t(int16_t((int(end - i) - 1) * entry_size)));
      written.push_back(std::move(b));
      ++blocks;
      // Blocks are numbered in the order they are written, starting at 1, so this upper entry
      // points at the block just filled.
      up.push_back({level[i].key, blocks, sum});
    }
    // One block at this level makes it the root, which is the last block written.
    if (up.size() == 1) break;
    level = std::move(up);
  }
  for (size_t i = 0; i < written.size(); ++i) {
    // All blocks across all levels are chained in write order.
    PutU16(written[i].data(), i + 1 < written.size() ? uint16_t(i + 2) : 0);
    PutU16(written[i].data() + 2, i > 0 ? uint16_t(i) : 0);
    out.insert(out.end(), written[i].begin(), written[i].end());
  }
  uint8_t* h = out.data();
  // The entry count covers every level, not just the leaves.
  PutU32(h + hdr::kNumRecords, entries);
  PutU16(h + hdr::kUsedBlocks, uint16_t(blocks));
  PutU16(h + hdr::kFileBlocks, uint16_t(blocks));
  PutU16(h + 0x3A, uint16_t(blocks));
  PutU16(h + hdr::kFirstBlock, blocks ? 1 : 0);
  PutU16(h + hdr::kLastBlock, uint16_t(blocks));
  // The root is the last block; an empty tree still stores 1.
  PutU16(h + hdr::kIndexRoot, blocks ? uint16_t(blocks) : 1);
  h[hdr::kIndexLevels] = uint8_t(levels);
  PutU16(h + hdr::kFirstFreeBlock, 0);
  h[0x2C] = uint8_t(h[0x2C] + 1);  // index revision
  return out;
}

}  // namespace tablorix::paradox
