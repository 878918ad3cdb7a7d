// Files planted in a database directory, as a hostile user of a shared directory would plant
// them: forged journals and swap manifests, and symbolic links in place of each file of a table's
// family. Each case runs through the commands a user runs (describe, dump, a query, a write,
// pack) on a fresh copy: no file outside the directory changes or appears, and each case says
// what it found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_run.h"
#include "engine/paradox/checksum.h"
#include "engine/tests/writer_check.h"

using namespace tablorix;
using cli_run::Cli;
using cli_run::Result;
using writer_check::TempDir;
namespace fs = std::filesystem;

namespace {

// Journal and manifest bytes in the engine's layout (docs/paradox-format.md), with valid
// checksums, so that only the engine's other checks stand between them and the files.
class Bytes {
 public:
  // Appends the characters of `s` exactly as given, with no length or terminator, so magic strings
  // such as "TBXJRNL2" go in verbatim.
  Bytes& raw(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // Writes the low `n` bytes of `x`, least significant first; for example u(0x0102, 2) pushes 0x02
  // then 0x01. Bits above the `n` bytes are dropped without notice.
  Bytes& u(uint64_t x, int n) {
    for (int i = 0; i < n; ++i) b_.push_back(uint8_t(x >> (8 * i)));
    return *this;
  }
  // A name is a 2-byte little-endian length followed by its bytes; "VEVOK" becomes 05 00 followed
  // by the five letters.
  Bytes& name(const std::string& s) { return u(s.size(), 2).raw(s); }
  // Checksums every byte written so far, earlier checksums included, starting from `seed`, and
  // appends the result as 4 little-endian bytes.
  Bytes& crc(uint32_t seed = 0) { return u(paradox::Crc32c(b_.data(), b_.size(), seed), 4); }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

// All 64 bits set; used as the size in a size record, which the "journal removing the table file"
// case expects the engine to read as removal of that file.
constexpr uint64_t kAbsent = ~uint64_t(0);

// A journal: `records` are (name, size) for size records, (name, offset, bytes) for ranges.
struct JRecord {
  std::string name;
  uint64_t size_or_offset;
  std::string bytes;  // empty: a size record
};

// Builds a header (magic, owner name, checksum) followed by one chained record per entry, so every
// checksum the engine checks is correct and only its other rules can reject the journal.
std::vector<uint8_t> Journal(const std::string& owner, const std::vector<JRecord>& records) {
  Bytes h;
  h.raw("TBXJRNL2").name(owner).crc();
  std::vector<uint8_t> out = h.bytes();
  // The header is checksummed from seed 0 without its own last 4 bytes, so the chain starts at
  // exactly the value the header stored.
  uint32_t chain = paradox::Crc32c(out.data(), out.size() - 4);
  for (const JRecord& r : records) {
    Bytes b;
    // Tag 1 is a size record (name, 8-byte size); tag 2 is a range (name, 8-byte offset, 4-byte
    // length, bytes). An empty `bytes` always selects tag 1, so these helpers cannot build a range
    // record of zero length.
    if (r.bytes.empty())
      b.u(1, 1).name(r.name).u(r.size_or_offset, 8);
    else
      b.u(2, 1).name(r.name).u(r.size_or_offset, 8).u(r.bytes.size(), 4).raw(r.bytes);
    // Each record's checksum is seeded with the previous one, so dropping, reordering or editing a
    // record breaks every later checksum; the value is computed before being appended so it covers
    // only the record body.
    chain = paradox::Crc32c(b.bytes().data(), b.size(), chain);
    b.u(chain, 4);
    out.insert(out.end(), b.bytes().begin(), b.bytes().end());
  }
  return out;
}

// A manifest: (true, name, size) replaces, (false, name) removes.
struct SStep {
  bool replace;
  std::string name;
  uint64_t size = 0;
};

// Layout: magic, a 1-byte mode (2 when `drop`, else 1), the owner name, the steps, a zero
// terminator, then a checksum over all of it, or a fixed wrong value when `good_crc` is false.
std::vector<uint8_t> Manifest(const std::string& owner, bool drop, const std::vector<SStep>& steps,
                              bool good_crc = true) {
  Bytes b;
  b.raw("TBXSWAP2").u(drop ? 2 : 1, 1).name(owner);
  for (const SStep& s : steps) {
    // Tag 1 replaces a file and carries the 8-byte size its ".new" file must have; tag 2 removes a
    // file and carries no size.
    b.u(s.replace ? 1 : 2, 1).name(s.name);
    if (s.replace) b.u(s.size, 8);
  }
  // A zero tag ends the step list; the checksum follows immediately after it.
  b.u(0, 1);
  if (good_crc)
    b.crc();
  else
    b.u(0xDEADBEEF, 4);
  return b.bytes();
}

// The format of an earlier version of this program: records sealed with a 32-bit FNV-1a hash.
std::vector<uint8_t> OldJournal(const std::string& victim) {
  // One size record setting `victim` to 3 bytes, using the same record layout as Journal, but with
  // no owner name after the magic and a single FNV-1a hash in place of chained checksums.
  Bytes r;
  r.u(1, 1).name(victim).u(3, 8);
  // FNV-1a: start from the offset basis, then XOR in each byte and multiply by the prime, wrapping
  // modulo 2^32.
  uint32_t h = 2166136261u;
  for (uint8_t c : r.bytes()) h = (h ^ c) * 16777619u;
  Bytes out;
  out.raw("TBXJRNL1");
  for (uint8_t c : r.bytes()) out.u(c, 1);
  return out.u(h, 4).bytes();
}

// Creates or truncates `path` and writes every byte in one call.
void Write(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void Write(const std::string& path, const std::string& s) {
  Write(path, std::vector<uint8_t>(s.begin(), s.end()));
}

// Everything under `root` except `skip`: names, kinds, link targets, sizes, bytes, times.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip) {
  // Keys are full paths, so a file that appears or disappears outside the directory changes the
  // key set, not just a value.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string p = it->path().string();
    // The database directory itself is skipped and not descended into, so only files outside it
    // are compared.
    if (p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // lstat describes a link itself rather than its target, so replacing a link with a file, or
    // the reverse, shows up.
    struct stat st;
    ::lstat(p.c_str(), &st);
    // Mode, size and modification time to the nanosecond, so even a rewrite with identical bytes
    // is caught.
    std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISLNK(st.st_mode)) d += " -> " + fs::read_symlink(p).string();
    // Regular files also contribute their full contents, which catches same-size overwrites that
    // somehow keep the time.
    if (S_ISREG(st.st_mode)) d += " " + cli_run::ReadAll(p);
    out[p] = d;
  }
  return out;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Command {
  const char* label;
  // "@" marks where the copied directory's path is substituted.
  std::vector<std::string> args;  // after DIR
  // Commands that must modify the table; with a link or hard link in the family they are expected
  // to fail.
  bool writes;
};

// Three readers and two writers. The query reads MEGJEGYZES as well as counting rows, and the
// insert carries a 200-character note.
const std::vector<Command> kCommands = {
    {"describe", {"describe", "@", "VEVOK"}, false},
    {"dump", {"dump", "@", "VEVOK"}, false},
    {"sql", {"sql", "@", "SELECT COUNT(*), MAX(LENGTH(MEGJEGYZES)) FROM VEVOK"}, false},
    {"write",
     {"sql", "@",
      "INSERT INTO VEVOK (NEV, MEGJEGYZES) VALUES ('Planted', '" + std::string(200, 'm') + "')"},
     true},
    {"pack", {"pack", "@", "VEVOK"}, true},
};

class PlantedFiles : public ::testing::Test {
 protected:
  // The demo database is built once for the whole suite; every case works on a copy and never on
  // this directory.
  static void SetUpTestSuite() {
    demo_ = new TempDir;
    ASSERT_EQ(Cli({"demo", demo_->path() + "/db"}).status, 0);
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }
  static TempDir* demo_;
};
// Set in SetUpTestSuite and cleared in TearDownTestSuite.
TempDir* PlantedFiles::demo_ = nullptr;

struct Plant {
  const char* label;
  // Plants into db; `out` is the directory outside it, with victim.txt in it.
  std::function<void(const std::string& db, const std::string& out)> plant;
  // What every command's messages must say; "" when nothing needs saying.
  std::string says;
  // The name the planted file is set aside under ("" when none is).
  std::string aside;
};

// Runs every command on a fresh copy with `p` planted; the directory outside never changes.
void RunCase(const std::string& demo, const Plant& p,
             const std::function<void(const Command&, const Result&, const std::string& db)>& also =
                 nullptr) {
  // A fresh copy per command, so a file set aside by one command cannot hide the plant from the
  // next.
  for (const Command& c : kCommands) {
    SCOPED_TRACE(std::string(p.label) + " / " + c.label);
    TempDir root;
    const std::string db = root / "db", out = root / "outside";
    fs::copy(demo, db, fs::copy_options::recursive);
    fs::create_directories(out);
    // Three bytes, "abc": the planted journals and manifests record size 3 so that a followed
    // record would produce a plausible result.
    Write(out + "/victim.txt", std::string("abc"));
    p.plant(db, out);
    // Taken after planting, so files placed outside by the plant (moved family files,
    // victim.txt.new, hard-link names) are part of the baseline.
    const auto before = Snapshot(root.path(), db);
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "@") a = db;
    const Result r = Cli(args);
    EXPECT_EQ(Snapshot(root.path(), db), before) << "a file outside the directory changed";
    EXPECT_TRUE(fs::exists(out + "/victim.txt"));
    if (!p.says.empty()) {
      EXPECT_TRUE(Has(r.err, p.says)) << "rc " << r.status << ": " << r.err;
    }
    if (!p.aside.empty()) {
      // is_symlink is checked as well because exists follows links and reports false for a
      // dangling one that was set aside.
      EXPECT_TRUE(fs::is_symlink(db + "/" + p.aside) || fs::exists(db + "/" + p.aside))
          << p.aside << " was not set aside: " << r.err;
      EXPECT_TRUE(Has(r.err, "set aside as " + p.aside)) << r.err;
    }
    // Runs while `root` still exists, so the hook can inspect or run more commands on this copy.
    if (also) also(c, r, db);
  }
}

TEST_F(PlantedFiles, ForgedJournalsAndManifestsAreSetAsideNeverActedOn) {
  const std::string jnl = "VEVOK.JNL", swp = "VEVOK.SWP";
  // Wraps a maker that may need the outside path into a plant that writes VEVOK.JNL; [=] copies
  // `make`, so the plant outlives this call.
  auto journal = [&](std::function<std::vector<uint8_t>(const std::string& out)> make) {
    return [=](const std::string& db, const std::string& out) { Write(db + "/" + jnl, make(out)); };
  };
  auto manifest = [&](std::function<std::vector<uint8_t>(const std::string& out)> make) {
    return [=](const std::string& db, const std::string& out) { Write(db + "/" + swp, make(out)); };
  };
  // The message expected whenever a journal or manifest names a path outside the table's own
  // family.
  const std::string foreign = "not a file of the table VEVOK";
  const std::vector<Plant> cases = {
      {"journal naming ../outside/victim.txt", journal([](const std::string&) {
         // A truncate to 3 bytes then "XYZ" at offset 0: if followed, victim.txt would end up
         // holding "XYZ".
         return Journal("VEVOK",
                        {{"../outside/victim.txt", 3, ""}, {"../outside/victim.txt", 0, "XYZ"}});
       }),
       foreign, "VEVOK.JNL.rejected"},
      {"journal naming an absolute path", journal([](const std::string& out) {
         return Journal("VEVOK", {{out + "/victim.txt", 1, ""}, {out + "/victim.txt", 0, "X"}});
       }),
       foreign, "VEVOK.JNL.rejected"},
      {"journal naming another table's file", journal([](const std::string&) {
         // Owned by VEVOK, but its record names a file of another table.
         return Journal("VEVOK", {{"TETELEK.DB", 2048, ""}});
       }),
       foreign, "VEVOK.JNL.rejected"},
      {"journal of another table", journal([](const std::string&) {
         return Journal("TETELEK", {{"TETELEK.DB", 2048, ""}});
       }),
       "belongs to the table TETELEK", "VEVOK.JNL.rejected"},
      {"journal removing the table file", journal([](const std::string&) {
         return Journal("VEVOK", {{"VEVOK.DB", kAbsent, ""}});
       }),
       "would remove the table file", "VEVOK.JNL.rejected"},
      {"journal cutting the table inside its header", journal([](const std::string&) {
         // A 10-byte size falls inside the table file's header, which the expected message reports
         // as "inside its".
         return Journal("VEVOK", {{"VEVOK.DB", 10, ""}});
       }),
       "inside its", "VEVOK.JNL.rejected"},
      {"journal growing a file with nothing to fill it", journal([](const std::string&) {
         return Journal("VEVOK", {{"VEVOK.MB", 50'000'000, ""}});
       }),
       "with a gap", "VEVOK.JNL.rejected"},
      {"journal restoring bytes past the size it records", journal([](const std::string&) {
         // The size record sets the file to 4096 bytes and the range then writes past that size.
         return Journal("VEVOK", {{"VEVOK.PX", 4096, ""}, {"VEVOK.PX", 1'000'000, "zz"}});
       }),
       "past the size it records", "VEVOK.JNL.rejected"},
      {"journal of the earlier format",
       journal([](const std::string&) { return OldJournal("../outside/victim.txt"); }),
       "earlier version", "VEVOK.JNL.rejected"},
      {"journal of garbage",
       journal([](const std::string&) { return std::vector<uint8_t>(300, 0x5A); }), "not a journal",
       "VEVOK.JNL.rejected"},
      {"manifest removing ../outside/victim.txt", manifest([](const std::string&) {
         return Manifest("VEVOK", false, {{false, "../outside/victim.txt"}});
       }),
       foreign, "VEVOK.SWP.rejected"},
      {"manifest replacing an absolute path",
       [](const std::string& db, const std::string& out) {
         // A replacement source placed beside the victim, so that a manifest followed to the
         // absolute path would have a file to move in.
         Write(out + "/victim.txt.new", std::string("new"));
         Write(db + "/VEVOK.SWP", Manifest("VEVOK", false, {{true, out + "/victim.txt", 3}}));
       },
       foreign, "VEVOK.SWP.rejected"},
      {"manifest dropping another table's file", manifest([](const std::string&) {
         return Manifest("VEVOK", true, {{false, "TETELEK.DB"}});
       }),
       foreign, "VEVOK.SWP.rejected"},
      {"manifest of another table", manifest([](const std::string&) {
         return Manifest("TETELEK", true, {{false, "TETELEK.DB"}});
       }),
       "belongs to the table TETELEK", "VEVOK.SWP.rejected"},
      {"rewrite manifest removing the table file", manifest([](const std::string&) {
         return Manifest("VEVOK", false, {{false, "VEVOK.DB"}});
       }),
       "would remove the table file", "VEVOK.SWP.rejected"},
      {"manifest whose new file has the wrong size",
       [](const std::string& db, const std::string&) {
         // 100 bytes against the 4096 the manifest records, so only the size check stands in the
         // way.
         Write(db + "/VEVOK.PX.new", std::string(100, 'p'));
         Write(db + "/VEVOK.SWP", Manifest("VEVOK", false, {{true, "VEVOK.PX", 4096}}));
       },
       "not the 4096 it records", "VEVOK.SWP.rejected"},
      {"manifest whose new file is a link outside",
       [](const std::string& db, const std::string& out) {
         // The link's target has 3 bytes, matching the recorded size, so only the plain-file check
         // rejects it.
         fs::create_symlink(out + "/victim.txt", db + "/VEVOK.PX.new");
         Write(db + "/VEVOK.SWP", Manifest("VEVOK", false, {{true, "VEVOK.PX", 3}}));
       },
       "is not a plain file", "VEVOK.SWP.rejected"},
      {"manifest with a wrong checksum", manifest([](const std::string&) {
         // A drop manifest whose only defect is its checksum; the case expects the checksum
         // message rather than the table-file rule.
         return Manifest("VEVOK", true, {{false, "VEVOK.DB"}}, false);
       }),
       "checksum does not match", "VEVOK.SWP.rejected"},
      {"manifest of the earlier format", manifest([](const std::string&) {
         // Earlier manifest layout: magic, mode 2, the victim's name, the terminator and a 4-byte
         // value in place of a valid check.
         Bytes m;
         return m.raw("TBXSWAP1")
             .u(2, 1)
             .name("../outside/victim.txt")
             .u(0, 1)
             .u(0x01020304, 4)
             .bytes();
       }),
       "earlier version", "VEVOK.SWP.rejected"},
  };
  // Every plant runs through all five commands; each must succeed, since the table itself is
  // intact.
  for (const Plant& p : cases)
    RunCase(demo_->path() + "/db", p, [](const Command& c, const Result& r, const std::string& db) {
      // Set aside, the table is used as it stands: every command does its work.
      EXPECT_EQ(r.status, 0) << r.err;
      // Both checks are needed because a dangling link would not satisfy exists.
      EXPECT_FALSE(fs::exists(db + "/VEVOK.JNL") || fs::is_symlink(db + "/VEVOK.JNL"));
      EXPECT_FALSE(fs::exists(db + "/VEVOK.SWP"));
      if (std::string(c.label) == "describe") {
        // Writers run on their own copies, so the describe command still sees the demo's record
        // count.
        EXPECT_TRUE(Has(r.out, "400 records")) << r.out;
      }
      if (std::string(c.label) == "write") {
        // A dump of the same copy proves the insert really landed after the plant was set aside.
        Result d = Cli({"dump", db, "VEVOK"});
        EXPECT_TRUE(Has(d.out, "Planted")) << d.err;
      }
    });
}

TEST_F(PlantedFiles, SymbolicLinksAreReadButNeverWrittenThrough) {
  struct Member {
    std::string ext;
    bool exists;  // the demo table has this file
  };
  // Six files the demo table has and two it lacks; each is tried both as a link outside and as a
  // dangling link.
  const std::vector<Member> members = {{"DB", true},  {"PX", true},  {"MB", true},   {"X03", true},
                                       {"Y03", true}, {"XG0", true}, {"VAL", false}, {"TV", false}};
  for (const Member& m : members) {
    for (bool dangling : {false, true}) {
      const std::string name = "VEVOK." + m.ext;
      const std::string label = name + (dangling ? " dangling link" : " link outside");
      // The label and the captures by reference stay valid because RunCase finishes within this
      // iteration.
      Plant p{label.c_str(),
              [&](const std::string& db, const std::string& out) {
                if (dangling) {
                  // Dangling: the real file is removed and replaced by a link to a missing file
                  // outside.
                  fs::remove(db + "/" + name);
                  fs::create_symlink("../outside/missing." + m.ext, db + "/" + name);
                } else if (m.exists) {
                  // The real file moves outside and a link points back to it, so reads work, and
                  // because the outside directory is snapshotted, any write through the link is
                  // detected.
                  fs::rename(db + "/" + name, out + "/" + name);
                  fs::create_symlink("../outside/" + name, db + "/" + name);
                } else {
                  // For a file the table lacks, the link points at the victim.
                  fs::create_symlink(out + "/victim.txt", db + "/" + name);
                }
              },
              "", ""};
      RunCase(demo_->path() + "/db", p,
              [&](const Command& c, const Result& r, const std::string& db) {
                // After every command the name is still a link: never replaced, removed or set
                // aside.
                EXPECT_TRUE(fs::is_symlink(db + "/" + name)) << "the link was replaced";
                // Readers must succeed when the link resolves; with a dangling link their status
                // is left unchecked.
                if (!dangling && !c.writes) {
                  EXPECT_EQ(r.status, 0) << r.err;
                }
                if (!c.writes) return;
                EXPECT_NE(r.status, 0) << r.out;
                if (std::string(c.label) == "write") {
                  // A dangling table file makes the table itself missing, so that case may report
                  // "no such table" instead.
                  EXPECT_TRUE(Has(r.err, "is a symbolic link") ||
                              (m.ext == "DB" && dangling && Has(r.err, "no such table")))
                      << r.err;
                }
              });
    }
  }
  // A family file with a second name outside: read, never written.
  for (const std::string ext : {"DB", "MB"}) {
    // The second name lies outside, so an in-place write to the family file would change the
    // snapshotted copy's bytes and time.
    const std::string name = "VEVOK." + ext, label = name + " hard link outside";
    Plant p{label.c_str(),
            [&](const std::string& db, const std::string& out) {
              fs::create_hard_link(db + "/" + name, out + "/" + name);
            },
            "", ""};
    RunCase(demo_->path() + "/db", p, [&](const Command& c, const Result& r, const std::string&) {
      // Readers succeed through a hard link; writers must refuse, and the insert must name the
      // reason.
      if (!c.writes) {
        EXPECT_EQ(r.status, 0) << r.err;
        return;
      }
      EXPECT_NE(r.status, 0) << r.out;
      if (std::string(c.label) == "write") {
        EXPECT_TRUE(Has(r.err, "has other hard links")) << r.err;
      }
    });
  }
  // The journal, the manifest and a temporary: set aside (or removed), never followed.
  for (const std::string ext : {"JNL", "SWP", "DB.new"}) {
    for (bool dangling : {false, true}) {
      const std::string name = "VEVOK." + ext;
      const std::string label = name + (dangling ? " dangling link" : " link outside");
      // A temporary ".new" may simply be removed, so no message or set-aside name is expected for
      // it.
      const bool temporary = ext == "DB.new";
      Plant p{label.c_str(),
              [&](const std::string& db, const std::string& out) {
                fs::create_symlink(dangling ? out + "/missing" : out + "/victim.txt",
                                   db + "/" + name);
              },
              temporary ? "" : "it is a symbolic link", temporary ? "" : name + ".rejected"};
      RunCase(demo_->path() + "/db", p,
              [&](const Command&, const Result& r, const std::string& db) {
                // Every command succeeds, and afterwards no link of that name remains in the
                // directory.
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_FALSE(fs::is_symlink(db + "/" + name));
              });
    }
  }
}

}  // namespace
