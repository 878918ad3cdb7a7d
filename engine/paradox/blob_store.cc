/*
 * Writes and frees blob values in a table's blob file. Changed and appended blocks are held in an
 * in-memory map keyed by file offset until Flush writes them. Open goes through Reload, which
 * checks the header, takes the modification counter and rounds the size up to a whole block so
 * appends land on block boundaries. Before Store or Free change any block, Touch registers the
 * file with an active journal. Flush then journals the old contents of blocks that existed before,
 * syncs the journal and only then writes.
 */
#include "engine/paradox/blob_store.h"

#include <algorithm>
#include <cstring>

#include "engine/paradox/file.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/io.h"
#include "engine/paradox/journal.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {
// Values up to this many bytes are packed into a suballocated block; longer values get a run of
// whole blocks of their own.
constexpr size_t kSmallLimit = 2048;
constexpr int kFirstDataChunk = 21;  // slot table ends at 0x150
// Number of chunks in one block; a suballocated value's chunks must end at or before this index.
constexpr int kChunks = kMbBlockSize / kMbChunk;
}  // namespace

// Builds one zeroed block holding the header marker and fixed header fields, and writes it as the
// file's only content.
void BlobStore::CreateFile(const std::string& path) {
  std::vector<uint8_t> h(kMbBlockSize, 0);
  h[0] = kMbHeaderBlock;
  PutU16(&h[1], 1);
  PutU16(&h[3], 1);
  const uint8_t constant[6] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
  std::memcpy(&h[5], constant, 6);
  PutU16(&h[0x0B], 0x1000);
  PutU16(&h[0x0D], 0x1000);
  h[0x10] = 0x10;
  PutU16(&h[0x11], 0x40);
  PutU16(&h[0x13], 0x800);
  PutU16(&h[0x29], 0x02A1);
  // The file is truncated to zero before the write, so anything the file held before is dropped.
  int fd = OpenForWrite(path, true);
  try {
    TruncateFd(fd, 0, path);
    WriteAt(fd, 0, h.data(), h.size(), path);
  } catch (...) {
    // On any failure the descriptor is closed before the error propagates, so no handle is left
    // open.
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
}

// The descriptor stays open for the store's lifetime and the destructor closes it. The journal may
// be null, and Touch and Flush check for that. Reload throws here on a short or foreign file.
std::unique_ptr<BlobStore> BlobStore::Open(const std::string& dir, const std::string& name,
                                           Journal* journal) {
  auto b = std::unique_ptr<BlobStore>(new BlobStore());
  b->dir_ = dir;
  b->name_ = name;
  b->path_ = JoinPath(dir, name);
  b->journal_ = journal;
  b->fd_ = OpenForWrite(b->path_, false);
  b->Reload();
  return b;
}

BlobStore::~BlobStore() { CloseFd(fd_); }

// Discards every unwritten change and forgets the open suballocated block, so values appended in
// memory but not flushed are lost; size and counter are read back from the file.
void BlobStore::Reload() {
  dirty_.clear();
  open_block_ = 0;
  header_dirty_ = false;
  size_ = FdSize(fd_, path_);
  // Only five header bytes are read below, but any file shorter than 0x20 bytes is refused
  // outright.
  if (size_ < 0x20) throw EngineError(path_ + ": blob file is too short");
  uint8_t h[5];
  ReadFdAt(fd_, 0, h, sizeof h, path_);
  if (h[0] != kMbHeaderBlock) throw EngineError(path_ + ": not a blob file (or it is encrypted)");
  // The counter at offset 3 is the next modification number to hand out. It is kept at least 1, so
  // a stored value never gets the 0 that Free writes.
  mod_ = std::max<uint16_t>(1, GetU16(h + 3));
  // Another writer may leave a short last block: new blocks start on a block boundary.
  size_ = (size_ + kMbBlockSize - 1) / kMbBlockSize * kMbBlockSize;
  // For example, with 4096-byte blocks a 5000-byte file counts as 8192, and the next new block
  // starts at offset 8192.
  original_size_ = size_;
}

// Only the first change in a transaction registers the file, together with its on-disk size.
// original_size_ is reset to that size rounded up, so Flush journals old images only of blocks
// that existed at that moment.
void BlobStore::Touch() {
  if (journal_ && journal_->active() && !journal_->HasFile(name_)) {
    const uint64_t size = FdSize(fd_, path_);
    journal_->NoteFile(name_, true, size);
    original_size_ = (size + kMbBlockSize - 1) / kMbBlockSize * kMbBlockSize;
  }
}

// Returns the cached copy of the block at offset, loading it on first use. A block past the file's
// end starts zeroed, and a short last block is read only as far as the file goes. Every block
// fetched here lands in dirty_ and is rewritten by Flush, changed or not. std::map keeps the
// reference valid until dirty_ is cleared.
std::vector<uint8_t>& BlobStore::Block(uint64_t offset) {
  auto it = dirty_.find(offset);
  if (it != dirty_.end()) return it->second;
  std::vector<uint8_t>& b = dirty_[offset];
  b.assign(kMbBlockSize, 0);
  const uint64_t on_disk = FdSize(fd_, path_);
  if (offset < on_disk)
    ReadFdAt(fd_, offset, b.data(), size_t(std::min<uint64_t>(kMbBlockSize, on_disk - offset)),
             path_);
  return b;
}

// The field is a leader holding the value's first bytes, followed by a descriptor: a 4-byte
// location at leader, the 4-byte length at leader+4 and the 2-byte modification number at
// leader+8.
void BlobStore::Store(const std::string& value, int size, uint8_t* field) {
  const int leader = size - kBlobDescriptorSize;
  std::memset(field, 0, size_t(size));
  // An empty value leaves the whole field zero, which Free treats as nothing to free.
  if (value.empty()) return;
  std::memcpy(field, value.data(), std::min<size_t>(size_t(leader), value.size()));
  // The full length is recorded even when the value fits the leader. The early return below then
  // leaves location and modification number zero, and no blob storage is used.
  PutU32(field + leader + 4, uint32_t(value.size()));
  if (value.size() <= size_t(leader)) return;
  // The length must fit the 32-bit length field.
  if (value.size() > 0x7FFFFFFF) throw EngineError(path_ + ": blob value too large");
  Touch();
  // Each stored value takes the next modification number, and header_dirty_ makes Flush write the
  // advanced counter into block 0.
  const uint16_t mod = mod_++;
  header_dirty_ = true;
  if (value.size() <= kSmallLimit) {
    // Rounds up: a value one byte longer than kMbChunk takes two chunks.
    const int chunks = int((value.size() + kMbChunk - 1) / kMbChunk);
    // Find room in the open suballocated block, else start a new one.
    int slot = -1, at = 0;
    // Only a block that this writer appended is ever filled further, never one already on disk.
    if (open_block_) {
      std::vector<uint8_t>& b = Block(open_block_);
      // end is the first chunk after all data in use. Each slot's first byte is its start chunk
      // and its second byte is its chunk count, and data never starts before kFirstDataChunk.
      int end = kFirstDataChunk;
      for (int s = 0; s < kMbSlots; ++s) {
        const uint8_t* e = &b[kMbSlotTable + size_t(s) * kMbSlotSize];
        if (e[0]) end = std::max(end, e[0] + e[1]);
      }
      // Slots are tried from the last one downward. A slot counts as free only when both its start
      // and count bytes are zero, and Free clears only the start byte, so a slot emptied by Free
      // is not picked here.
      for (int s = kMbSlots - 1; s >= 0; --s)
        if (b[kMbSlotTable + size_t(s) * kMbSlotSize] == 0 &&
            b[kMbSlotTable + size_t(s) * kMbSlotSize + 1] == 0) {
          slot = s;
          break;
        }
      // Room needs both a free slot and chunks that end at or before kChunks; otherwise slot is
      // reset and a new block is started.
      if (slot >= 0 && end + chunks <= kChunks)
        at = end;
      else
        slot = -1;
    }
    // The new block is appended at size_, which Reload keeps block-aligned. It takes the last
    // slot, and its data begins right after the slot table.
    if (slot < 0) {
      open_block_ = size_;
      size_ += kMbBlockSize;
      std::vector<uint8_t>& b = dirty_[open_block_];
      b.assign(kMbBlockSize, 0);
      b[0] = kMbSubAllocated;
      PutU16(&b[1], 1);
      slot = kMbSlots - 1;
      at = kFirstDataChunk;
    }
    // Fetched again so that both paths share one reference; the map keeps it valid.
    std::vector<uint8_t>& b = Block(open_block_);
    uint8_t* e = &b[kMbSlotTable + size_t(slot) * kMbSlotSize];
    e[0] = uint8_t(at);
    e[1] = uint8_t(chunks);
    PutU16(e + 2, mod);
    // Stores how many bytes of the last chunk are used. A value of 2*kMbChunk+5 bytes takes 3
    // chunks and stores 5; an exact multiple of kMbChunk stores kMbChunk.
    e[4] = uint8_t(value.size() - size_t(chunks - 1) * kMbChunk);
    std::memcpy(&b[size_t(at) * kMbChunk], value.data(), value.size());
    // The location is the block offset with the slot index in its low byte. Free splits the two
    // again with the 0xFF mask, so block offsets must keep that byte zero.
    PutU32(field + leader, uint32_t(open_block_) | uint32_t(slot));
  } else {
    // Blocks for the value plus the first block's header, rounded up: a value of kMbBlockSize -
    // kMbSingleHeader bytes fits one block, and one byte more needs two.
    const uint64_t blocks = (value.size() + kMbSingleHeader + kMbBlockSize - 1) / kMbBlockSize;
    if (blocks > 0xFFFF) throw EngineError(path_ + ": blob value too large");
    const uint64_t start = size_;
    size_ += blocks * kMbBlockSize;
    size_t done = 0;
    // Only the first block carries type, block count, length and modification number; the value's
    // bytes run on continuously through the following blocks.
    for (uint64_t i = 0; i < blocks; ++i) {
      std::vector<uint8_t>& b = dirty_[start + i * kMbBlockSize];
      b.assign(kMbBlockSize, 0);
      size_t from = 0;
      if (i == 0) {
        b[0] = kMbSingleBlob;
        PutU16(&b[1], uint16_t(blocks));
        PutU32(&b[3], uint32_t(value.size()));
        PutU16(&b[7], mod);
        from = kMbSingleHeader;
      }
      const size_t n = std::min(value.size() - done, kMbBlockSize - from);
      std::memcpy(&b[from], value.data() + done, n);
      done += n;
    }
    // The start offset must fit in the 32-bit location together with the index byte.
    if (start > 0xFFFFFF00u) throw EngineError(path_ + ": blob file is full");
    // The low byte kBlobIndexSingle marks a value with blocks of its own, and Free tells it apart
    // from a slot index by that byte.
    PutU32(field + leader, uint32_t(start) | kBlobIndexSingle);
  }
  PutU16(field + leader + 8, mod);
  // Flushing without a sync writes every pending block and empties the map. open_block_ survives,
  // so Block rereads it from disk when the next small value arrives.
  if (dirty_.size() > 1024) Flush(false);  // keeps memory bounded during long transactions
}

// The descriptor in the field is left unchanged. Only storage that Store actually allocated is
// released.
void BlobStore::Free(const uint8_t* field, int size) {
  const int leader = size - kBlobDescriptorSize;
  const uint32_t where = GetU32(field + leader);
  const uint32_t length = GetU32(field + leader + 4);
  // A value that fits the leader, or one with no location, has no storage outside the field.
  if (length <= uint32_t(leader) || where == 0) return;
  const uint64_t offset = where & ~uint32_t(0xFF);
  const unsigned index = where & 0xFF;
  if (offset == 0 || offset >= size_) return;  // a dangling pointer frees nothing
  Touch();
  std::vector<uint8_t>& b = Block(offset);
  // A run is freed by retyping only its first block and clearing its stamp; the type check means a
  // pointer to a block that no longer starts a single value does nothing.
  if (index == kBlobIndexSingle) {
    if (b[0] == kMbSingleBlob) {
      b[0] = kMbFreeBlock;
      PutU16(&b[7], 0);
    }
  } else if (index < kMbSlots && b[0] == kMbSubAllocated) {
    // Clearing the start byte and stamp releases the slot; its count byte is kept.
    uint8_t* e = &b[kMbSlotTable + index * kMbSlotSize];
    e[0] = 0;
    PutU16(e + 2, 0);
  }
}

// The order is fixed: the counter goes into block 0, the old block images go to the journal, the
// journal is synced, and only then are the blocks written. This way the journal holds each
// overwritten block before the file changes.
void BlobStore::Flush(bool sync) {
  if (dirty_.empty() && !header_dirty_) return;
  Touch();
  if (header_dirty_) {
    // The header is updated through the block cache, so it is journaled and written like any other
    // block.
    std::vector<uint8_t>& h = Block(0);
    PutU16(&h[3], mod_);
    header_dirty_ = false;
  }
  if (journal_ && journal_->active()) {
    std::vector<uint8_t> old(kMbBlockSize);
    const uint64_t on_disk = FdSize(fd_, path_);
    for (auto& [off, b] : dirty_) {
      // Appended blocks, blocks past the current end and blocks already journaled are skipped, so
      // only the first old image of each block is kept.
      if (off >= original_size_ || off >= on_disk || journal_->HasRange(name_, off)) continue;
      // A short last block is read only as far as the file reaches.
      const size_t n = size_t(std::min<uint64_t>(kMbBlockSize, on_disk - off));
      ReadFdAt(fd_, off, old.data(), n, path_);
      journal_->NoteOriginal(name_, off, old.data(), n);
    }
    journal_->Sync();
  }
  // The map is ordered, so blocks are written in ascending offset order.
  for (auto& [off, b] : dirty_) WriteAt(fd_, off, b.data(), b.size(), path_);
  dirty_.clear();
  if (sync) SyncFd(fd_, path_);
}

}  // namespace tablorix::paradox
