// Atomic changes to a table family.
//
// In-place changes (posting, deleting a record) use a rollback journal: before a byte range of an
// existing file is overwritten for the first time in a transaction, its old bytes go to the
// journal, and the journal is flushed before any of them is overwritten. A journal left behind by
// a failed or killed writer is played back when the table is next opened, so the family is as it
// was before the transaction.
//
// Rewrites (pack, restructure, new tables, index builds) write whole new files under temporary
// names (`name.new`) and then swap them in under a manifest: once the manifest is on disk the swap
// is finished by whoever opens the table next; before that the temporary files are discarded.
// Dropping a table is a manifest of removals, finished the same way.
//
// What recovery finds is checked before anything is acted on (layouts in docs/paradox-format.md):
// a journal or manifest must be of this table, name only files of its family, carry a valid
// CRC-32C, and agree with the sizes of the files on disk. One that fails is renamed aside
// (`T.JNL.rejected`) and reported (TakeNotices); nothing it says is done, and the table is used
// as it stands. Journals, manifests and temporary
// files are created exclusively and never through a symbolic link.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tablorix::paradox {

// A journal left behind, as read and checked (the bytes of its ranges stay in `bytes`).
struct JournalContents {
  struct Size {
    std::string name;
    bool existed = true;
    uint64_t size = 0;
  };
  struct Range {
    std::string name;
    uint64_t offset = 0;
    size_t at = 0, n = 0;  // the old bytes: bytes[at, at + n)
  };
  std::vector<Size> sizes;
  std::vector<Range> ranges;
};

// Reads a journal of the table `base`; returns why it must not be acted on, or "" when it may.
// Records after the first damaged one are left out (they were never flushed).
std::string ParseJournal(const std::vector<uint8_t>& bytes, const std::string& base,
                         JournalContents* out);

// A swap manifest as read and checked.
struct SwapManifest {
  bool drop = false;  // removes the whole family
  struct Step {
    bool replace = false;  // rename `name.new` over `name`; else remove `name`
    std::string name;
    uint64_t size = 0;  // of the new file (replacements)
  };
  std::vector<Step> steps;
};

std::string ParseSwapManifest(const std::vector<uint8_t>& bytes, const std::string& base,
                              SwapManifest* out);

class Journal {
 public:
  // `dir` holds the family; `base` is the table's file name without extension.
  Journal(std::string dir, std::string base);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const std::string& path() const { return path_; }
  bool active() const { return fd_ >= 0; }
  void Begin();
  // Records the size a file had at the start (or that it did not exist).
  void NoteFile(const std::string& name, bool existed, uint64_t size);
  bool HasFile(const std::string& name) const { return files_.count(name) != 0; }
  // False while the old bytes of the range at `offset` must still be given to NoteOriginal
  // before it is overwritten: for the transaction, or for the savepoint level on top.
  bool HasRange(const std::string& name, uint64_t offset) const;
  // The old bytes of a range about to be overwritten. The transaction's journal keeps those of
  // ranges that existed when it began, the first time each is overwritten; the savepoint level
  // on top keeps those it has not got yet, in memory.
  void NoteOriginal(const std::string& name, uint64_t offset, const void* data, size_t n);

  // Savepoint levels inside the transaction. A level begins with the files at `sizes` (name to
  // size; files not named are not watched) and their bytes on disk as they are then.
  void PushLevel(std::map<std::string, uint64_t> sizes);
  int levels() const { return int(levels_.size()); }
  struct Image {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
  };
  struct Level {
    std::map<std::string, uint64_t> sizes;
    std::map<std::pair<std::string, uint64_t>, std::vector<uint8_t>> images;
  };
  // The top level ends and its changes stay: the level below takes its old bytes.
  void ReleaseLevel();
  // The top level ends and is handed back, so that its old bytes can be written back.
  Level PopLevel();
  // Flushes what was recorded; must happen before a recorded range is overwritten.
  void Sync();
  bool synced() const { return unsynced_ == 0; }
  // Commits: the journal is removed.
  void End();
  // Gives up without removing the journal, so that Recover can play it back.
  void Abort();

  // Plays back a journal left behind, if any. Returns true when it did. One that fails a check
  // is set aside with a notice (TakeNotices) and not played back.
  static bool Recover(const std::string& dir, const std::string& base);
  static std::string PathFor(const std::string& dir, const std::string& base);

 private:
  void Append(const std::vector<uint8_t>& record);
  std::string dir_, base_, path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint32_t chain_ = 0;  // checksum of the last record: each record's checksum continues it
  size_t unsynced_ = 0;
  bool dir_synced_ = false;
  std::set<std::string> files_;
  std::map<std::string, uint64_t> sizes_;  // at the start of the transaction (absent: ~0)
  std::set<std::pair<std::string, uint64_t>> ranges_;
  std::vector<Level> levels_;
};

// A set of file replacements and removals in one directory that happens whole or not at all.
class FileSwap {
 public:
  FileSwap(std::string dir, std::string base);
  // The temporary name under which the new content of `name` is to be written (any leftover of
  // that name is removed first, so that the caller can create it exclusively).
  std::string NewPath(const std::string& name);
  void Remove(const std::string& name);
  // Marks the swap as the dropping of the whole family (the table file goes last).
  void SetDrop() { drop_ = true; }
  // Flushes the new files, writes the manifest, swaps, removes the manifest.
  void Commit();
  // Discards the temporary files (after a failure before Commit).
  void Abandon();
  // Finishes or discards a swap left behind. Returns true when it finished one. A manifest that
  // fails a check is set aside with a notice and not carried out; its temporaries go.
  static bool Recover(const std::string& dir, const std::string& base);
  static std::string PathFor(const std::string& dir, const std::string& base);

 private:
  std::string dir_, base_;
  bool drop_ = false;
  std::vector<std::string> replace_, remove_;
};

// Reports of recovery that did not stop the work (a journal or manifest set aside), in
// Windows-1250, for the user interface to show: collected process-wide until taken.
void AddNotice(const std::string& text);
std::vector<std::string> TakeNotices();

// True when `dir` holds a journal, a manifest or temporary files of the family `base` (as names:
// a symbolic link of such a name counts).
bool HasLeftovers(const std::string& dir, const std::string& base);

}  // namespace tablorix::paradox
