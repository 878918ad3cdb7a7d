// bench_sql_write DIR [ROWS [SINGLES]]: SQL that writes, against the sqlite3 shell on the same
// statements.
//  1. the engine-flavour whole-database data script of the 1,000,000-row table BENCH (CREATE TABLE
//     and one INSERT per row) run with `tablorix-cli sql -f`, against `sqlite3` running the same
//     statements inside one transaction on a native table (goal: within 3x);
//  2. 10,000 single-row INSERT statements, each its own durable commit, in one process, against
//     `sqlite3` in autocommit on a new database in its default rollback-journal mode (goal <= 1x),
//     with the flushes per commit;
//  3. the same 10,000 statements inside BEGIN ... COMMIT: what a statement costs once flushing is
//     out of the way.
// Prints the ratios with PASS/MISS; always exits 0. Generates BENCH first when DIR has none.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "engine/format_settings.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/io.h"
#include "engine/session.h"
#include "engine/sql/sql_session.h"
#include "scripts/core/database_script.h"

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs argv with standard input from `in` (when given), output discarded; wall seconds, or -1.
double Run(const std::vector<std::string>& args, const std::string& in = "") {
  const double t0 = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!in.empty() && !std::freopen(in.c_str(), "rb", stdin)) _exit(127);
    if (!std::freopen("/dev/null", "wb", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "bench_sql_write: %s failed\n", args[0].c_str());
    return -1;
  }
  return Now() - t0;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const char* Verdict(bool ok) { return ok ? "PASS" : "MISS"; }

std::string Fresh(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_sql_write DIR [ROWS [SINGLES]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long rows = argc > 2 ? std::stol(argv[2]) : bench::kRows;
  const int singles_count = argc > 3 ? std::stoi(argv[3]) : 10000;
  if (!bench::EnsureTables(dir, "bench_sql_write")) return 1;
  const std::string work = dir + "/sqlwrite";
  fs::create_directories(work);

  // 1. The data script, as the whole-database script "with data" writes it for the engine.
  std::string script;
  {
    tablorix::Session session;
    session.DbOpenDatabase(dir);
    script = tablorix::scripts::DatabaseScript(session, tablorix::scripts::SqlFlavour::kEngine,
                                               true, tablorix::FormatSettings{});
  }
  if (rows < bench::kRows) {  // the CREATE TABLE and the first ROWS inserts
    size_t at = script.find("INSERT");
    for (long i = 0; i < rows && at != std::string::npos; ++i) at = script.find("INSERT", at + 1);
    if (at != std::string::npos) script.resize(at);
  }
  script = tablorix::paradox::Win1250ToUtf8(script);
  Write(work + "/ours.sql", script);
  Write(work + "/native.sql", "BEGIN;\n" + script + "\nCOMMIT;\n");
  const std::string paradox_dir = Fresh(work + "/paradox");
  const double ours = Run({TABLORIX_CLI_PATH, "sql", paradox_dir, "-f", work + "/ours.sql"});
  fs::remove(work + "/native.sqlite");
  const double native = Run({"sqlite3", work + "/native.sqlite"}, work + "/native.sql");

  // 2. Single statements, each committed on its own; 3. the same inside one transaction.
  const int kSingles = singles_count;
  const std::string create =
      "CREATE TABLE S (ID INT, NAME CHAR(24), AMOUNT FLOAT, QTY SMALLINT, PRIMARY KEY (ID))";
  std::vector<std::string> inserts;
  for (int i = 0; i < kSingles; ++i) {
    const bench::Row r = bench::MakeRow(i);
    inserts.push_back("INSERT INTO S VALUES (" + std::to_string(r.id) + ", 'n" + r.name + "', " +
                      std::to_string(r.amount) + ", " + std::to_string(r.qty) + ")");
  }
  std::string singles = create + ";\n";
  for (const auto& s : inserts) singles += s + ";\n";
  Write(work + "/singles.sql", singles);
  fs::remove(work + "/singles.sqlite");
  fs::remove(work + "/singles.sqlite-journal");
  const double native_singles = Run({"sqlite3", work + "/singles.sqlite"}, work + "/singles.sql");
  double ours_singles = -1, ours_txn = -1;
  long flushes = 0;
  {
    tablorix::Session session;
    session.DbOpenDatabase(Fresh(work + "/singles"));
    tablorix::SqlSession sql(session);
    sql.Prepare(create)->Exec();
    const long f0 = tablorix::paradox::FlushCount();
    const double t0 = Now();
    for (const auto& s : inserts) sql.Prepare(s)->Exec();
    ours_singles = Now() - t0;
    flushes = tablorix::paradox::FlushCount() - f0;
  }
  {
    tablorix::Session session;
    session.DbOpenDatabase(Fresh(work + "/txn"));
    tablorix::SqlSession sql(session);
    sql.Prepare(create)->Exec();
    const double t0 = Now();
    sql.Prepare("BEGIN")->Exec();
    for (const auto& s : inserts) sql.Prepare(s)->Exec();
    sql.Prepare("COMMIT")->Exec();
    ours_txn = Now() - t0;
  }

  std::printf(
      "data script of %ld rows, sql -f         ours %8.3f s   sqlite3 in one transaction %8.3f s\n",
      rows, ours, native);
  std::printf(
      "%d single-row statements, autocommit  ours %8.3f s   sqlite3 autocommit         %8.3f s\n",
      kSingles, ours_singles, native_singles);
  std::printf(
      "  flushes per commit (ours): %.2f (sqlite3, default rollback journal: 4, by strace)\n",
      double(flushes) / kSingles);
  std::printf("%d statements in BEGIN ... COMMIT      ours %8.3f s   = %.1f us per statement\n",
              kSingles, ours_txn, ours_txn / kSingles * 1e6);
  const double r1 = ours / native, r2 = ours_singles / native_singles;
  std::printf("data script ours/sqlite3 = %6.2fx  (goal <= 3x)  %s\n", r1, Verdict(r1 <= 3));
  std::printf("singles     ours/sqlite3 = %6.2fx  (goal <= 1x)  %s\n", r2, Verdict(r2 <= 1));
  return 0;
}
