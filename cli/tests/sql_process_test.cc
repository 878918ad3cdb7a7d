// tablorix-cli sql stopped with a real Ctrl+C (SIGINT to the child process): the running
// statement ends, statements not yet run do not run, and the tables are as the statements
// already run left them. And killed (SIGKILL) at random moments of a long script run with group
// commit: the reopened table holds a prefix of the script, whole statements only, its indexes
// agreeing with its rows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_run.h"
#include "engine/session.h"
#include "engine/tests/writer_check.h"

namespace fs = std::filesystem;

namespace {

using tablorix::cli_run::ReadAll;
using tablorix::writer_check::TempDir;

struct Child {
  pid_t pid = -1;
  std::string out, err;
};

// Forks and, in the child, runs the binary named by TABLORIX_CLI with `args`, its standard output
// and error sent to fresh files `out` and `err` under `io`. The parent gets the Child back at
// once, without waiting.
Child Start(const std::vector<std::string>& args, const std::string& io) {
  Child c;
  c.out = io + "/out";
  c.err = io + "/err";
  c.pid = fork();
  // Child side: between fork and exec only open, dup2, execv and _exit are called. Exit status 127
  // marks a child that could not open its output files or start the binary.
  if (c.pid == 0) {
    const int o = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    // argv[0] is the binary's path itself. The const_cast is needed because execv takes char*, and
    // argv must end with the nullptr pushed below.
    std::vector<char*> argv{const_cast<char*>(TABLORIX_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TABLORIX_CLI, argv.data());
    _exit(127);
  }
  return c;
}

// The exit status, or -1 when the child did not end within `limit` (it is then killed).
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  // Polls every 10 ms with WNOHANG rather than blocking, so a hung child cannot hang the test. -2
  // marks a child ended by a signal rather than by exit.
  const auto end = std::chrono::steady_clock::now() + limit;
  int st = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child that ran out of time is killed and reaped, so it can no longer write to the directory
  // under test.
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

int RunCli(const std::vector<std::string>& args) { return tablorix::cli_run::Cli(args).status; }

// Snapshot of the files directly in `dir`, name to full contents. Two equal snapshots mean no file
// was added, removed or changed by a single byte.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& f : fs::directory_iterator(dir))
    out[f.path().filename().string()] = ReadAll(f.path().string());
  return out;
}

// A recursive CTE with no stopping condition, so the statement never ends by itself and only the
// interrupt can end it.
const char kForever[] =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";

TEST(CliSqlInterrupt, CtrlCStopsARunawayStatementAndLeavesTheTables) {
  TempDir db;
  // The cases query VEVOK, TERMEKEK and TETELEK, which must exist in the database `demo` creates
  // here.
  ASSERT_EQ(RunCli({"demo", db.path()}), 0);
  TempDir scripts;
  const std::string script = scripts.path() + "/s.sql";
  // The first UPDATE is short, the four-way cross join is the long statement SIGINT should hit,
  // and the last UPDATE would set every IRSZAM to 9999 if it were ever reached.
  std::ofstream(script) << "UPDATE VEVOK SET IRSZAM = '1234' WHERE AZON = 1;\n"
                        << "SELECT count(*) FROM VEVOK a, VEVOK b, VEVOK c, TERMEKEK d;\n"
                        << "UPDATE VEVOK SET IRSZAM = '9999';\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string irszam;  // of VEVOK 1 afterwards; empty: every file as it was
  };
  const std::vector<Case> cases = {
      {"a runaway SELECT", {"sql", db.path(), kForever}, ""},
      {"a cross join",
       {"sql", db.path(), "SELECT count(*) FROM VEVOK a, TERMEKEK b, TETELEK c"},
       ""},
      {"a script stops at the running statement", {"sql", db.path(), "-f", script}, "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the run, so the read-only cases can show that the interrupted statement changed
    // no file.
    const auto before = Files(db.path());
    TempDir io;
    Child child = Start(c.args, io.path());
    // 500 ms lets the child start and get into its long statement before SIGINT. In the script
    // case the first UPDATE is expected to be finished by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    // 130 must be the CLI's own exit status: a process ended by the signal itself would make
    // WaitFor return -2. So the CLI has to catch SIGINT and exit by itself.
    EXPECT_EQ(WaitFor(child.pid, std::chrono::seconds(20)), 130);
    EXPECT_NE(ReadAll(child.err).find("megszak"), std::string::npos) << ReadAll(child.err);
    if (c.irszam.empty()) {
      EXPECT_EQ(Files(db.path()), before);
    } else {
      TempDir io2;
      // A second run reads rows 1 and 2. Row 1 must show the first UPDATE, and row 2 must keep its
      // demo value, which would read 9999 had the third statement run. CSV rows end in CR LF.
      Child q = Start({"sql", db.path(), "SELECT IRSZAM FROM VEVOK WHERE AZON < 3 ORDER BY AZON",
                       "--format=csv"},
                      io2.path());
      EXPECT_EQ(WaitFor(q.pid, std::chrono::seconds(30)), 0);
      EXPECT_EQ(ReadAll(q.out), "IRSZAM\r\n" + c.irszam + "\r\n" + "4024\r\n");
    }
    // Nothing is left behind in the directory.
    for (const auto& [name, bytes] : Files(db.path())) {
      EXPECT_EQ(name.find(".JNL"), std::string::npos) << name;
      EXPECT_EQ(name.find(".new"), std::string::npos) << name;
    }
  }
}

// The kill test's script: inserts (with a memo that goes to the .MB), updates of the indexed
// field and deletes, so that every kind of change is under way at some kill. Each statement's
// effect is applied to `state` as well, to know every prefix's table.
struct Script {
  // `text` and `effects` line up: effects[k] applies statement k+1 of `text` to a state map.
  std::string text;
  std::vector<std::function<void(std::map<int, std::string>*)>> effects;
};

// Statement j is chosen by j's remainders. Multiples of 5 update ID j-3, other multiples of 11
// delete ID j-7, and the rest insert ID j. For example, j=15 updates ID 12, j=11 deletes ID 4,
// j=55 is an update, and j=12 inserts N = 444 % 101 = 40.
Script KillScript(int statements) {
  Script s;
  for (int j = 1; j <= statements; ++j) {
    if (j % 5 == 0) {
      const int id = j - 3;
      s.text += "UPDATE T SET N = N + 1 WHERE ID = " + std::to_string(id) + ";\n";
      s.effects.push_back([id](std::map<int, std::string>* st) {
        auto it = st->find(id);
        // The row may be missing: deleted earlier, or never inserted because its statement was not
        // an insert (j=25 updates ID 22, and statement 22 is a delete). The SQL UPDATE then
        // changes nothing either.
        if (it == st->end()) return;
        // State values are "N|S|M"; only the N before the first bar is incremented, so
        // "40|s12|memo 12xx…" becomes "41|s12|memo 12xx…".
        const size_t bar = it->second.find('|');
        it->second =
            std::to_string(std::stoi(it->second.substr(0, bar)) + 1) + it->second.substr(bar);
      });
    } else if (j % 11 == 0) {
      const int id = j - 7;
      s.text += "DELETE FROM T WHERE ID = " + std::to_string(id) + ";\n";
      s.effects.push_back([id](std::map<int, std::string>* st) { st->erase(id); });
    } else {
      // j*37 mod 101 spreads N over 0..100 with repeats, so the N index holds both distinct and
      // duplicate keys.
      const int n = (j * 37) % 101;
      const std::string memo = "memo " + std::to_string(j) + std::string(60, 'x');
      s.text += "INSERT INTO T VALUES (" + std::to_string(j) + ", " + std::to_string(n) + ", 's" +
                std::to_string(j) + "', '" + memo + "');\n";
      // Written in the same "N|S|M" form TableState builds, so the two maps compare directly.
      s.effects.push_back([j, n, memo](std::map<int, std::string>* st) {
        (*st)[j] = std::to_string(n) + "|s" + std::to_string(j) + "|" + memo;
      });
    }
  }
  return s;
}

// Reopens the database with a fresh Session and reads T row by row into ID → "N|S|M", the same
// form the script's effects produce.
std::map<int, std::string> TableState(const std::string& dir) {
  tablorix::Session session;
  session.DbOpenDatabase(dir);
  auto c = session.DbOpenTable("T");
  std::map<int, std::string> out;
  for (c->First(); !c->Eof(); c->Next())
    out[int(c->AsNumber(0))] = c->AsText(1) + "|" + c->AsText(2) + "|" + c->AsText(3);
  return out;
}

TEST(CliSqlKill, AKilledScriptLeavesAPrefixOfItsStatements) {
  const char* env = std::getenv("TABLORIX_KILL_TRIALS");
  // Six trials unless TABLORIX_KILL_TRIALS is set; a value atoi reads as 0 runs no trial.
  const int trials = env ? std::atoi(env) : 6;
  TempDir base;
  // The empty table and its index are built once in `base`; each trial copies that folder, so
  // every run starts from the same empty table.
  ASSERT_EQ(RunCli({"sql", base.path(),
                    "CREATE TABLE T (ID INT, N INT, S CHAR(20), M BLOB(10,1), PRIMARY KEY (ID))"}),
            0);
  ASSERT_EQ(RunCli({"sql", base.path(), "CREATE INDEX N ON T (N)"}), 0);
  constexpr int kStatements = 6000;
  const Script script = KillScript(kStatements);
  TempDir scripts;
  const std::string file = scripts.path() + "/kill.sql";
  std::ofstream(file) << script.text;
  // A fixed seed makes the kill times the same from run to run.
  std::mt19937 random(20261211);
  std::vector<int> prefixes;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempDir db;
    fs::copy(base.path(), db.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    TempDir io;
    Child child = Start({"sql", db.path(), "-f", file}, io.path());
    // The kill lands between 20 and 1519 ms after the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 1500));
    kill(child.pid, SIGKILL);
    int st = 0;
    // Reaped before the table is read, so no writer is left touching the files.
    waitpid(child.pid, &st, 0);
    const std::map<int, std::string> found = TableState(db.path());
    std::map<int, std::string> expected;
    // An empty table counts as prefix 0; otherwise -1 stays until some prefix matches.
    int prefix = found.empty() ? 0 : -1;
    // Applies the effects one statement at a time and stops at the first prefix whose state equals
    // the table. Statements that change nothing (an update of a missing row) make several prefixes
    // equal, and the smallest is kept.
    for (int p = 1; p <= kStatements && prefix < 0; ++p) {
      script.effects[size_t(p - 1)](&expected);
      if (expected == found) prefix = p;
    }
    EXPECT_GE(prefix, 0) << "the table is no prefix of the script (" << found.size() << " rows)";
    prefixes.push_back(prefix);
    tablorix::writer_check::CheckFamily(db.path(), "T", {{"X02", {1}}});
    // After the reopen and the check, no journal, swap or temporary file may remain; here the
    // extension must match exactly.
    for (const auto& f : fs::directory_iterator(db.path())) {
      const std::string ext = f.path().extension().string();
      EXPECT_TRUE(ext != ".JNL" && ext != ".SWP" && ext != ".new") << f.path();
    }
  }
  std::string seen;
  for (int p : prefixes) seen += std::to_string(p) + " ";
  // Printed only for the log; nothing asserts that the kills hit different prefixes.
  std::printf("prefixes after the kills: %s\n", seen.c_str());
}

}  // namespace
