// Writes seed inputs for the recovery targets (layout in fuzz_recovery.cc): journals and swap
// manifests that real writers left behind when they failed at each step of a change.
//   recovery_seeds JOURNAL_CORPUS_DIR SWAP_CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/paradox/format.h"
#include "engine/paradox/io.h"
#include "engine/session.h"
#include "fuzz/recovery_table.h"

namespace fs = std::filesystem;
using namespace tablorix;

namespace {

// Saves `from` as a seed unless one of its size was saved already.
int Save(const fs::path& from, const fs::path& to, uint8_t flags) {
  // The key is the corpus directory plus the file's size. A journal and a manifest of equal size
  // are both saved, but a later step that leaves a same-sized file in the same corpus is skipped
  // even if its bytes differ.
  static std::set<std::pair<std::string, uintmax_t>> seen;
  // A file that the failed change never wrote returns 0, so main's counts only include seeds
  // actually written.
  if (!fs::exists(from) || !seen.insert({to.parent_path(), fs::file_size(from)}).second) return 0;
  std::ifstream in(from, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream out(to, std::ios::binary);
  // The flags byte goes first, as the fuzz target reads it. main passes 1, so the harness reseals
  // checksums over these bytes.
  out.put(char(flags));
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const fs::path root = fs::temp_directory_path() / "tablorix-recovery-seeds";
  fs::remove_all(root);
  const fs::path tmpl = root / "template", work = root / "work";
  fs::create_directories(tmpl);
  fuzz::MakeRecoveryTable(tmpl.string());
  const std::vector<std::pair<const char*, std::function<void(Session&)>>> changes = {
      {"post",
       [](Session& s) {
         OpenOptions w;
         w.read_only = false;
         auto c = s.DbOpenTable("T", w);
         c->First();
         c->Edit();
         c->SetValue("ID", Value::Int(77));
         c->SetValue("NOTE", Value::Text(std::string(3000, 'q')));
         c->Post();
       }},
      {"pack", [](Session& s) { s.DbPackTable("T", "PARADOX"); }},
      {"drop", [](Session& s) { s.DbDeleteTable("T"); }},
      {"index", [](Session& s) { s.DbAddIndex("T", "ByIdName", "ID;NAME", 0); }},
      {"restructure",
       [](Session& s) {
         s.DbAddField("T", {"EXTRA", paradox::kShort, 0});
       }},
  };
  int journals = 0, swaps = 0;
  for (const auto& [label, change] : changes) {
    // Each pass injects the fault one step later. Once it no longer fires, the change completed
    // before that step, so later steps cannot fail either and the loop stops, at most at step 199.
    for (long step = 1; step < 200; ++step) {
      // Each step starts from a fresh template copy so that files left by the previous failed
      // change are not carried over.
      fs::remove_all(work);
      fs::copy(tmpl, work);
      Session s;
      s.DbOpenDatabase(work.string());
      paradox::InjectFaultAt(step);
      // Only EngineError, the failure the injected fault produces, is swallowed; any other
      // exception ends the program.
      try {
        change(s);
      } catch (const EngineError&) {
      }
      const bool fired = paradox::FaultFired();
      paradox::ClearFaults();
      if (!fired) break;
      const std::string n = std::string(label) + "-" + std::to_string(step);
      journals += Save(work / "T.JNL", fs::path(argv[1]) / n, 1);
      swaps += Save(work / "T.SWP", fs::path(argv[2]) / n, 1);
    }
  }
  fs::remove_all(root);
  std::printf("%d journals, %d manifests\n", journals, swaps);
  return 0;
}
