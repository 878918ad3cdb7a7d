#include "engine/paradox/journal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/paradox/checksum.h"
#include "engine/paradox/file.h"
#include "engine/paradox/file_names.h"
#include "engine/paradox/format.h"
#include "engine/paradox/io.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {
// Layouts (docs/paradox-format.md, "Atomic changes"). Integers are little-endian.
constexpr char kJournalMagic[8] = {'T', 'B', 'X', 'J', 'R', 'N', 'L', '2'};
constexpr char kSwapMagic[8] = {'T', 'B', 'X', 'S', 'W', 'A', 'P', '2'};
constexpr char kOldJournalMagic[8] = {'T', 'B', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr char kOldSwapMagic[8] = {'T', 'B', 'X', 'S', 'W', 'A', 'P', '1'};
constexpr uint8_t kRecordSize = 1, kRecordBytes = 2;
constexpr uint8_t kSwapRewrite = 1, kSwapDrop = 2;
constexpr uint8_t kStepReplace = 1, kStepRemove = 2;
constexpr uint64_t kAbsent = ~uint64_t(0);
constexpr const char* kRejectedSuffix = ".rejected";

void Put(std::vector<uint8_t>* v, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v->push_back(uint8_t(x >> (8 * i)));
}
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t x = 0;
  for (int i = 0; i < bytes; ++i) x |= uint64_t(p[i]) << (8 * i);
  return x;
}

void PutName(std::vector<uint8_t>* v, const std::string& name) {
  Put(v, name.size(), 2);
  v->insert(v->end(), name.begin(), name.end());
}

// Reads a length-prefixed name at `*pos` of bytes [0, end); false when it does not fit.
bool GetName(const std::vector<uint8_t>& b, size_t end, size_t* pos, std::string* name) {
  if (*pos + 2 > end) return false;
  const size_t n = Get(&b[*pos], 2);
  if (n > end - *pos - 2) return false;
  name->assign(reinterpret_cast<const char*>(&b[*pos + 2]), n);
  *pos += 2 + n;
  return true;
}

// Why `name` may not appear in a journal or manifest of `base`; "" when it may.
std::string RefuseName(const std::string& base, const std::string& name) {
  auto m = ParseMember(base, name);
  if (!m || m->temporary || m->kind == Member::kJournal || m->kind == Member::kSwap)
    return "it names \"" + ProgramName(name) + "\", which is not a file of the table " +
           ProgramName(base);
  return {};
}

// Whole content of a small file, never read through a link.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::vector<uint8_t> data;
  int fd = OpenForReadNoFollow(path);
  try {
    data.resize(FdSize(fd, path));
    if (!data.empty()) ReadFdAt(fd, 0, data.data(), data.size(), path);
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
  return data;
}

std::mutex notices_mutex;
std::vector<std::string>* notices = new std::vector<std::string>();

// Sets a journal or manifest that fails a check aside and reports it; the table stays as it
// stands on disk. When it cannot be set aside, nothing can be trusted to be as it was: that fails.
void SetAside(const std::string& path, const std::string& reason) {
  std::string aside;
  try {
    aside = RenameAside(path, kRejectedSuffix);
  } catch (const EngineError& e) {
    throw EngineError(PathText(path) + " was not acted on: " + reason +
                      ". It could not be set aside either (" + e.what() +
                      "); recovery needs write access to the directory");
  }
  AddNotice(PathText(path) + " was not acted on: " + reason + ". It was set aside as " +
            ProgramName(aside) + "; the table is used as it stands on disk");
}

struct Entry {
  bool exists = false, regular = false, link = false;
  uint64_t size = 0, links = 0;
};

Entry Look(const std::string& path) {
  Entry e;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return e;
  e.exists = true;
  e.link = S_ISLNK(st.st_mode);
  e.regular = S_ISREG(st.st_mode);
  e.size = uint64_t(st.st_size);
  e.links = uint64_t(st.st_nlink);
  return e;
}

// The smallest size a member of this kind can have: the header it has on disk (table-format
// files carry their header size at offset 2), or the blob file's header block.
uint64_t HeaderSizeOf(const std::string& base, const std::string& name, const std::string& path,
                      const JournalContents& j, const std::vector<uint8_t>& bytes) {
  auto m = ParseMember(base, name);
  if (!m) return 0;
  switch (m->kind) {
    case Member::kTable:
    case Member::kPrimaryIndex:
    case Member::kIndexData:
    case Member::kIndexTree: {
      uint8_t h[4] = {};
      bool have = false;
      for (const auto& r : j.ranges)
        if (r.name == name && r.offset == 0 && r.n >= 4) {
          std::memcpy(h, &bytes[r.at], 4);
          have = true;
        }
      if (!have) {
        try {
          int fd = OpenForReadNoFollow(path);
          have = FdSize(fd, path) >= 4;
          if (have) ReadFdAt(fd, 0, h, 4, path);
          CloseFd(fd);
        } catch (const EngineError&) {
        }
      }
      return have ? Get(h + 2, 2) : 0;
    }
    case Member::kBlobs:
      return 0x20;
    default:
      return 0;
  }
}

}  // namespace

void AddNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(notices_mutex);
  if (notices->size() < 1000) notices->push_back(text);
}

std::vector<std::string> TakeNotices() {
  std::lock_guard<std::mutex> lock(notices_mutex);
  std::vector<std::string> out;
  out.swap(*notices);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading what was left behind.

std::string ParseJournal(const std::vector<uint8_t>& j, const std::string& base,
                         JournalContents* out) {
  *out = {};
  if (j.size() >= 8 && std::memcmp(j.data(), kOldJournalMagic, 8) == 0)
    return "it was written by an earlier version of this program, whose journals carry no "
           "checksum that can be trusted";
  // The header this table's journal starts with. A writer cut off before its header reached the
  // disk leaves a prefix of it, or zeros: nothing was overwritten before the journal was
  // flushed, so there is nothing to undo.
  std::vector<uint8_t> expected(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
  std::string owner;
  size_t pos = 8;
  if (j.size() >= 8 && std::memcmp(j.data(), kJournalMagic, 8) == 0 &&
      GetName(j, j.size(), &pos, &owner))
    PutName(&expected, owner);  // the name it carries, checked below
  else
    PutName(&expected, base);
  Put(&expected, Crc32c(expected.data(), expected.size()), 4);
  const size_t header = expected.size();
  if (j.size() < header || std::memcmp(j.data(), expected.data(), header) != 0) {
    bool torn = true;
    for (size_t i = 0; i < std::min(header, j.size()); ++i)
      if (j[i] != 0 && j[i] != expected[i]) torn = false;
    if (torn && SameFileName(owner.empty() ? base : owner, base)) return {};
    if (j.size() < 8 || std::memcmp(j.data(), kJournalMagic, 8) != 0) return "it is not a journal";
    return "its header is damaged";
  }
  pos = header;
  uint32_t chain = Get(&j[header - 4], 4);
  if (!SameFileName(owner, base))
    return "it belongs to the table " + ProgramName(owner) + ", not to " + ProgramName(base);
  std::set<std::string> sized;
  // Records after the first damaged or cut one were never flushed, so their ranges were never
  // overwritten: stopping there is right. Each record's checksum continues the one before, so a
  // record cannot be moved or copied from another journal unnoticed.
  while (pos < j.size()) {
    const size_t start = pos;
    const uint8_t kind = j[pos++];
    std::string name;
    if (!GetName(j, j.size(), &pos, &name)) break;
    if (kind == kRecordSize) {
      if (pos + 12 > j.size()) break;
      const uint64_t size = Get(&j[pos], 8);
      pos += 8;
      const uint32_t sum = Crc32c(&j[start], pos - start, chain);
      if (Get(&j[pos], 4) != sum) break;
      pos += 4;
      chain = sum;
      if (std::string why = RefuseName(base, name); !why.empty()) return why;
      if (!sized.insert(name).second)
        return "it records the size of " + ProgramName(name) + " twice";
      const bool existed = size != kAbsent;
      if (!existed && ParseMember(base, name)->kind == Member::kTable)
        return "it would remove the table file " + ProgramName(name);
      out->sizes.push_back({name, existed, existed ? size : 0});
    } else if (kind == kRecordBytes) {
      if (pos + 12 > j.size()) break;
      const uint64_t offset = Get(&j[pos], 8);
      const size_t n = Get(&j[pos + 8], 4);
      pos += 12;
      if (n > j.size() - pos || j.size() - pos - n < 4) break;
      const size_t at = pos;
      pos += n;
      const uint32_t sum = Crc32c(&j[start], pos - start, chain);
      if (Get(&j[pos], 4) != sum) break;
      pos += 4;
      chain = sum;
      if (std::string why = RefuseName(base, name); !why.empty()) return why;
      out->ranges.push_back({name, offset, at, n});
    } else {
      break;  // damage where the writer was cut off
    }
  }
  // Every range is old content of a file whose size was recorded first, and starts inside it.
  for (const auto& r : out->ranges) {
    auto it = std::find_if(out->sizes.begin(), out->sizes.end(),
                           [&](const JournalContents::Size& s) { return s.name == r.name; });
    if (it == out->sizes.end())
      return "it restores bytes of " + ProgramName(r.name) + " without recording its size";
    if (!it->existed)
      return "it restores bytes of " + ProgramName(r.name) + ", which it says did not exist";
    if (r.offset >= it->size || r.n > it->size + (uint64_t(1) << 16))
      return "it restores bytes of " + ProgramName(r.name) + " past the size it records (" +
             std::to_string(r.offset + r.n) + " of " + std::to_string(it->size) + ")";
  }
  return {};
}

std::string ParseSwapManifest(const std::vector<uint8_t>& m, const std::string& base,
                              SwapManifest* out) {
  *out = {};
  if (m.size() >= 8 && std::memcmp(m.data(), kOldSwapMagic, 8) == 0)
    return "it was written by an earlier version of this program, whose manifests carry no "
           "checksum that can be trusted";
  if (m.size() < 8 + 1 + 2 + 1 + 4 || std::memcmp(m.data(), kSwapMagic, 8) != 0)
    return "it is not a swap manifest";
  const size_t end = m.size() - 4;
  if (Get(&m[end], 4) != Crc32c(m.data(), end)) return "its checksum does not match";
  size_t pos = 8;
  const uint8_t kind = m[pos++];
  if (kind != kSwapRewrite && kind != kSwapDrop) return "it is of an unknown kind";
  out->drop = kind == kSwapDrop;
  std::string owner;
  if (!GetName(m, end, &pos, &owner)) return "its header is cut short";
  if (!SameFileName(owner, base))
    return "it belongs to the table " + ProgramName(owner) + ", not to " + ProgramName(base);
  for (;;) {
    if (pos >= end) return "it is cut short";
    const uint8_t action = m[pos++];
    if (action == 0) break;
    SwapManifest::Step step;
    if (action != kStepReplace && action != kStepRemove) return "it holds an unknown step";
    step.replace = action == kStepReplace;
    if (!GetName(m, end, &pos, &step.name)) return "it is cut short";
    if (step.replace) {
      if (pos + 8 > end) return "it is cut short";
      step.size = Get(&m[pos], 8);
      pos += 8;
    }
    if (std::string why = RefuseName(base, step.name); !why.empty()) return why;
    if (step.replace && out->drop) return "it replaces files while it drops the table";
    if (!step.replace && !out->drop && ParseMember(base, step.name)->kind == Member::kTable)
      return "it would remove the table file " + ProgramName(step.name);
    for (const auto& s : out->steps)
      if (SameFileName(s.name, step.name)) return "it names " + ProgramName(step.name) + " twice";
    out->steps.push_back(std::move(step));
  }
  if (pos != end) return "it holds bytes after its last step";
  return {};
}

bool HasLeftovers(const std::string& dir, const std::string& base) {
  if (EntryExists(Journal::PathFor(dir, base)) || EntryExists(FileSwap::PathFor(dir, base)))
    return true;
  return !FamilyTemporaries(dir, base).empty();
}

// ---------------------------------------------------------------------------------------------
// The journal.

std::string Journal::PathFor(const std::string& dir, const std::string& base) {
  return JoinPath(dir, JournalName(base));
}

Journal::Journal(std::string dir, std::string base)
    : dir_(std::move(dir)), base_(std::move(base)), path_(PathFor(dir_, base_)) {}

Journal::~Journal() { CloseFd(fd_); }

void Journal::Begin() {
  if (active()) return;
  if (EntryExists(path_))
    throw EngineError(PathText(path_) +
                      ": a journal of that name is in the way; the table must be reopened");
  fd_ = OpenForWrite(path_, true);
  std::vector<uint8_t> h(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
  PutName(&h, base_);
  chain_ = Crc32c(h.data(), h.size());
  Put(&h, chain_, 4);
  try {
    WriteAt(fd_, 0, h.data(), h.size(), path_);
  } catch (...) {
    Abort();
    throw;
  }
  size_ = h.size();
  unsynced_ = 1;
  dir_synced_ = false;
  files_.clear();
  sizes_.clear();
  ranges_.clear();
  levels_.clear();
}

void Journal::Append(const std::vector<uint8_t>& record) {
  WriteAt(fd_, size_, record.data(), record.size(), path_);
  size_ += record.size();
  ++unsynced_;
}

void Journal::NoteFile(const std::string& name, bool existed, uint64_t size) {
  if (!files_.insert(name).second) return;
  sizes_[name] = existed ? size : 0;
  std::vector<uint8_t> r;
  r.push_back(kRecordSize);
  PutName(&r, name);
  Put(&r, existed ? size : kAbsent, 8);
  chain_ = Crc32c(r.data(), r.size(), chain_);
  Put(&r, chain_, 4);
  Append(r);
}

bool Journal::HasRange(const std::string& name, uint64_t offset) const {
  if (!levels_.empty()) {
    const Level& top = levels_.back();
    auto size = top.sizes.find(name);
    if (size != top.sizes.end() && offset < size->second && !top.images.count({name, offset}))
      return false;
  }
  // Ranges past the file's size at the start need no old bytes: the size record cuts them off.
  auto size = sizes_.find(name);
  if (size != sizes_.end() && offset >= size->second) return true;
  return ranges_.count({name, offset}) != 0;
}

void Journal::NoteOriginal(const std::string& name, uint64_t offset, const void* data, size_t n) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!levels_.empty()) {
    Level& top = levels_.back();
    auto size = top.sizes.find(name);
    if (size != top.sizes.end() && offset < size->second)
      top.images.try_emplace({name, offset}, bytes, bytes + n);
  }
  auto size = sizes_.find(name);
  if (size != sizes_.end() && offset >= size->second) return;
  if (!ranges_.insert({name, offset}).second) return;
  std::vector<uint8_t> r;
  r.reserve(n + name.size() + 24);
  r.push_back(kRecordBytes);
  PutName(&r, name);
  Put(&r, offset, 8);
  Put(&r, n, 4);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  r.insert(r.end(), p, p + n);
  chain_ = Crc32c(r.data(), r.size(), chain_);
  Put(&r, chain_, 4);
  Append(r);
}

void Journal::PushLevel(std::map<std::string, uint64_t> sizes) {
  levels_.push_back(Level{std::move(sizes), {}});
}

void Journal::ReleaseLevel() {
  if (levels_.empty()) return;
  Level top = std::move(levels_.back());
  levels_.pop_back();
  if (levels_.empty()) return;
  Level& below = levels_.back();
  for (auto& [key, bytes] : top.images) {
    auto size = below.sizes.find(key.first);
    if (size != below.sizes.end() && key.second < size->second)
      below.images.try_emplace(key, std::move(bytes));
  }
}

Journal::Level Journal::PopLevel() {
  Level top = std::move(levels_.back());
  levels_.pop_back();
  return top;
}

void Journal::Sync() {
  if (!active() || unsynced_ == 0) return;
  SyncFd(fd_, path_);
  // The journal's name must be on disk too before anything it protects is overwritten.
  if (!dir_synced_) SyncDirectory(dir_);
  dir_synced_ = true;
  unsynced_ = 0;
}

void Journal::End() {
  if (!active()) return;
  CloseFd(fd_);
  fd_ = -1;
  RemoveFile(path_);
  files_.clear();
  sizes_.clear();
  ranges_.clear();
  levels_.clear();
}

void Journal::Abort() {
  CloseFd(fd_);
  fd_ = -1;
  files_.clear();
  sizes_.clear();
  ranges_.clear();
  levels_.clear();
}

namespace {
// Why the journal `j` (parsed into `c`) must not be played back over the files as they are now;
// "" when it may. A member that is a symbolic link fails: nothing is undone through a link.
std::string Check(const std::string& dir, const std::string& base, const std::string& path,
                  const std::vector<uint8_t>& j, JournalContents* c) {
  if (std::string why = ParseJournal(j, base, c); !why.empty()) return why;
  for (const auto& s : c->sizes) {
    const std::string file = JoinPath(dir, s.name);
    const Entry now = Look(file);
    if (now.link)
      throw EngineError(PathText(file) + ": is a symbolic link; the change left half-made in " +
                        PathText(path) + " is not undone through it");
    if (now.exists && !now.regular)
      return "it names " + ProgramName(s.name) + ", which is not a regular file";
    if (!s.existed) continue;
    if (!now.exists) return "it names " + ProgramName(s.name) + ", which is not there";
    const bool table = ParseMember(base, s.name)->kind == Member::kTable;
    const uint64_t header = HeaderSizeOf(base, s.name, file, *c, j);
    // (An empty companion may have been empty before; the table file never is.)
    if (s.size < header && (table || s.size > 0))
      return "it would cut " + ProgramName(s.name) + " to " + std::to_string(s.size) +
             " bytes, inside its " + std::to_string(header) + "-byte header";
    // A file that is now shorter than it was must get all of the missing part back.
    if (s.size > now.size) {
      std::vector<std::pair<uint64_t, uint64_t>> spans;
      for (const auto& r : c->ranges)
        if (r.name == s.name) spans.push_back({r.offset, r.offset + r.n});
      std::sort(spans.begin(), spans.end());
      uint64_t covered = now.size;
      for (const auto& [from, to] : spans)
        if (from <= covered) covered = std::max(covered, to);
      if (covered < s.size)
        return "it would leave " + ProgramName(s.name) + " with a gap (" +
               std::to_string(now.size) + " bytes on disk, " + std::to_string(s.size) +
               " recorded)";
    }
  }
  return {};
}
}  // namespace

bool Journal::Recover(const std::string& dir, const std::string& base) {
  const std::string path = PathFor(dir, base);
  const Entry self = Look(path);
  if (!self.exists) return false;
  if (!self.regular) {
    SetAside(path, self.link ? "it is a symbolic link" : "it is not a regular file");
    return false;
  }
  const std::vector<uint8_t> j = Slurp(path);
  JournalContents c;
  if (std::string why = Check(dir, base, path, j, &c); !why.empty()) {
    SetAside(path, why);
    return false;
  }

  for (const auto& r : c.ranges) {
    const std::string file = JoinPath(dir, r.name);
    int fd = OpenForWrite(file, false);
    try {
      WriteAt(fd, r.offset, &j[r.at], r.n, file);
      SyncFd(fd, file);
    } catch (...) {
      CloseFd(fd);
      throw;
    }
    CloseFd(fd);
  }
  for (const auto& s : c.sizes) {
    const std::string file = JoinPath(dir, s.name);
    if (!s.existed) {
      RemoveFile(file);
      continue;
    }
    int fd = OpenForWrite(file, false);
    try {
      if (FdSize(fd, file) != s.size) TruncateFd(fd, s.size, file);
      SyncFd(fd, file);
    } catch (...) {
      CloseFd(fd);
      throw;
    }
    CloseFd(fd);
  }
  // A manifest beside a journal was prepared inside the transaction the journal undoes: it goes
  // with the transaction, before the journal, so that it can never be finished without it.
  RemoveFile(FileSwap::PathFor(dir, base));
  SyncDirectory(dir);
  RemoveFile(path);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Swaps.

std::string FileSwap::PathFor(const std::string& dir, const std::string& base) {
  return JoinPath(dir, SwapName(base));
}

FileSwap::FileSwap(std::string dir, std::string base)
    : dir_(std::move(dir)), base_(std::move(base)) {}

std::string FileSwap::NewPath(const std::string& name) {
  const std::string p = JoinPath(dir_, TemporaryName(name));
  RemoveFile(p);  // a leftover of an earlier attempt (never followed: unlink removes the link)
  replace_.push_back(name);
  return p;
}

void FileSwap::Remove(const std::string& name) { remove_.push_back(name); }

void FileSwap::Commit() {
  std::vector<uint8_t> m(kSwapMagic, kSwapMagic + sizeof kSwapMagic);
  m.push_back(drop_ ? kSwapDrop : kSwapRewrite);
  PutName(&m, base_);
  auto is_table = [&](const std::string& n) {
    auto k = ParseMember(base_, n);
    return k && k->kind == Member::kTable;
  };
  // The table file is swapped (or removed) last: while it stands as it was, the table is the
  // old one to every reader, and a drop cut short still lists the table whose next open ends it.
  std::stable_partition(replace_.begin(), replace_.end(),
                        [&](const std::string& n) { return !is_table(n); });
  std::stable_partition(remove_.begin(), remove_.end(),
                        [&](const std::string& n) { return !is_table(n); });
  for (const std::string& name : replace_) {
    const std::string p = JoinPath(dir_, TemporaryName(name));
    int fd = OpenForWrite(p, false);
    uint64_t size = 0;
    try {
      SyncFd(fd, p);
      size = FdSize(fd, p);
    } catch (...) {
      CloseFd(fd);
      throw;
    }
    CloseFd(fd);
    m.push_back(kStepReplace);
    PutName(&m, name);
    Put(&m, size, 8);
  }
  for (const auto& n : remove_) {
    m.push_back(kStepRemove);
    PutName(&m, n);
  }
  m.push_back(0);
  Put(&m, Crc32c(m.data(), m.size()), 4);
  const std::string manifest = PathFor(dir_, base_);
  const std::string tmp = TemporaryName(manifest);
  RemoveFile(tmp);
  int fd = OpenForWrite(tmp, true);
  try {
    WriteAt(fd, 0, m.data(), m.size(), tmp);
    SyncFd(fd, tmp);
  } catch (...) {
    CloseFd(fd);
    throw;
  }
  CloseFd(fd);
  RenameFile(tmp, manifest);
  SyncDirectory(dir_);
  // From here on the swap is decided; Recover finishes it if we fail below. Inside a
  // transaction the swap is decided by the journal's removal instead: the caller finishes it with
  // Recover once the transaction has committed, and recovery discards it while the journal is
  // still there.
  if (!EntryExists(Journal::PathFor(dir_, base_))) Recover(dir_, base_);
  replace_.clear();
  remove_.clear();
}

void FileSwap::Abandon() {
  for (const std::string& name : replace_) {
    try {
      RemoveFile(JoinPath(dir_, TemporaryName(name)));
    } catch (const EngineError&) {
    }
  }
  replace_.clear();
  remove_.clear();
}

namespace {
// Why the manifest `s` must not be carried out over the files as they are now; "" when it may.
std::string Check(const std::string& dir, const SwapManifest& s) {
  for (const auto& step : s.steps) {
    if (!step.replace) continue;
    const std::string target = JoinPath(dir, step.name);
    const Entry fresh = Look(TemporaryName(target)), now = Look(target);
    if (fresh.exists) {
      if (!fresh.regular || fresh.links != 1)
        return "its new " + ProgramName(step.name) + " is not a plain file";
      if (fresh.size != step.size)
        return "its new " + ProgramName(step.name) + " has " + std::to_string(fresh.size) +
               " bytes, not the " + std::to_string(step.size) + " it records";
    } else if (!now.regular || now.size != step.size) {
      return "the new " + ProgramName(step.name) + " it records is not there";
    }
  }
  return {};
}
}  // namespace

bool FileSwap::Recover(const std::string& dir, const std::string& base) {
  const std::string manifest = PathFor(dir, base);
  const Entry self = Look(manifest);
  if (self.exists) {
    SwapManifest s;
    std::string why = !self.regular
                          ? (self.link ? "it is a symbolic link" : "it is not a regular file")
                          : ParseSwapManifest(Slurp(manifest), base, &s);
    // The manifest was complete and flushed before it got its name, so one that does not read
    // is not ours (or the disk damaged it): nothing of it is done.
    if (why.empty()) why = Check(dir, s);
    if (why.empty()) {
      for (const auto& step : s.steps) {
        const std::string target = JoinPath(dir, step.name);
        if (step.replace) {
          if (EntryExists(TemporaryName(target))) RenameFile(TemporaryName(target), target);
        } else {
          RemoveFile(target);
        }
      }
      SyncDirectory(dir);
      RemoveFile(manifest);
      return true;
    }
    SetAside(manifest, why);
  }
  // No manifest: a swap that never got one leaves the old files standing; its new ones go.
  RemoveFile(TemporaryName(manifest));
  for (const std::string& f : FamilyTemporaries(dir, base)) RemoveFile(JoinPath(dir, f));
  return false;
}

}  // namespace tablorix::paradox
