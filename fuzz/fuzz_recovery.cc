// libFuzzer targets over recovery: a journal (built with TABLORIX_FUZZ_JOURNAL) or a swap
// manifest (TABLORIX_FUZZ_SWAP) left beside a small table family, then the table's next open.
//
// Input layout: byte 0 = flags (bit 0: seal the input: the harness writes the right checksums
// over the input's own, so that the fuzzer gets past them to the checks behind; bit 1: plant a
// temporary file `T.DB.new` of the rest's length), then the file's bytes.
//
// Whatever the input, recovery must not touch anything outside the table's directory: a
// sentinel file beside the directory is compared after every input, and the directory's parent
// must hold nothing new. A breach aborts. The table then opens and reads, or fails cleanly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/paradox/checksum.h"
#include "engine/paradox/journal.h"
#include "engine/session.h"
#include "engine/types.h"
#include "fuzz/recovery_table.h"

namespace {

namespace fs = std::filesystem;

struct Place {
  std::string root, db, tmpl, sentinel;
};

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

void Write(const std::string& path, const uint8_t* p, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(p), std::streamsize(n));
}

// A keyed table T with a memo and a secondary index, made once per process; each input starts
// from a copy of it. Never destroyed, so that the exit handler can still remove the directory.
const Place& Here() {
  static const Place* place = [] {
    std::string tmpl = (fs::temp_directory_path() / "tablorix-fuzz-recovery-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    auto* p = new Place{tmpl, tmpl + "/db", tmpl + "/template", tmpl + "/sentinel"};
    fs::create_directories(p->tmpl);
    tablorix::fuzz::MakeRecoveryTable(p->tmpl);
    const std::string s = "do not touch";
    Write(p->sentinel, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    std::atexit([] { fs::remove_all(Here().root); });
    return p;
  }();
  return *place;
}

void Put(std::vector<uint8_t>* b, size_t at, uint64_t x, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + size_t(i)] = uint8_t(x >> (8 * i));
}

#if !defined(TABLORIX_FUZZ_SWAP)
uint64_t Get(const std::vector<uint8_t>& b, size_t at, int n) {
  uint64_t x = 0;
  for (int i = 0; i < n; ++i) x |= uint64_t(b[at + size_t(i)]) << (8 * i);
  return x;
}

// Writes the checksums a journal's framing calls for over the ones the input holds.
void SealJournal(std::vector<uint8_t>* j) {
  size_t pos = 8;
  if (j->size() < pos + 2) return;
  pos += 2 + Get(*j, pos, 2);
  if (pos + 4 > j->size()) return;
  uint32_t chain = tablorix::paradox::Crc32c(j->data(), pos);
  Put(j, pos, chain, 4);
  pos += 4;
  while (pos + 3 <= j->size()) {
    const size_t start = pos;
    const uint8_t kind = (*j)[pos];
    pos += 3 + Get(*j, pos + 1, 2);
    if (kind == 1) {
      pos += 8;
    } else {
      if (pos + 12 > j->size()) return;
      pos += 12 + Get(*j, pos + 8, 4);
    }
    if (pos + 4 > j->size()) return;
    chain = tablorix::paradox::Crc32c(j->data() + start, pos - start, chain);
    Put(j, pos, chain, 4);
    pos += 4;
  }
}

#else
void SealManifest(std::vector<uint8_t>* m) {
  if (m->size() < 4) return;
  Put(m, m->size() - 4, tablorix::paradox::Crc32c(m->data(), m->size() - 4), 4);
}
#endif

// Names and bytes of everything in the root but the table's directory.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Outside(const Place& p) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (auto it = fs::recursive_directory_iterator(p.root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    if (path == p.db || path == p.tmpl) {
      it.disable_recursion_pending();
      continue;
    }
    out.push_back({path, it->is_regular_file() ? Read(path) : std::vector<uint8_t>()});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Place& p = Here();
  static const auto outside = Outside(p);
  fs::remove_all(p.db);
  fs::copy(p.tmpl, p.db);
  std::vector<uint8_t> file(data + 1, data + size);
#if defined(TABLORIX_FUZZ_SWAP)
  if (data[0] & 1) SealManifest(&file);
  const std::string name = "T.SWP";
#else
  if (data[0] & 1) SealJournal(&file);
  const std::string name = "T.JNL";
#endif
  Write(p.db + "/" + name, file.data(), file.size());
  if (data[0] & 2) Write(p.db + "/T.DB.new", file.data(), file.size());
  tablorix::paradox::JournalContents jc;
  tablorix::paradox::SwapManifest sm;
  tablorix::paradox::ParseJournal(file, "T", &jc);
  tablorix::paradox::ParseSwapManifest(file, "T", &sm);
  try {
    tablorix::Session s;
    s.DbOpenDatabase(p.db);
    auto c = s.DbOpenTable("T");
    int rows = 0;
    for (c->First(); !c->Eof() && rows < 1000; c->Next(), ++rows)
      for (int i = 0; i < int(c->DbFieldDefs().size()); ++i) c->AsText(i);
  } catch (const tablorix::EngineError&) {
  }
  tablorix::Session::TakeNotices();
  if (Outside(p) != outside) {
    std::fprintf(stderr, "recovery changed a file outside the table's directory\n");
    std::abort();
  }
  return 0;
}
