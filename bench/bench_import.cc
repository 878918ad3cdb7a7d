// bench_import DIR: a CSV import of the 1,000,000 rows of bench_common, side by side in one run.
//   ours:    `tablorix-cli import DIR/ours BENCH FILE` into an empty keyed table (ID the key)
//   sqlite3: `sqlite3 DB ".import --skip 1 FILE t"` into an empty table with ID INTEGER PRIMARY
//            KEY, CSV mode, ";" as the separator (one transaction, as .import does)
// The same file for both: ";"-separated, a header line, CR LF line ends, texts quoted where they
// hold a quote. Each run is a subprocess (wall clock, ru_maxrss from wait4), best of 3,
// interleaved. Ours is also run on a quarter of the rows and on four times the rows, to show that
// its peak memory does not follow the file's size. Prints PASS/MISS per goal; always exits 0.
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
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/value.h"

namespace fs = std::filesystem;
using namespace tablorix;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const std::vector<NewFieldDef> kFields = {
    {"ID", paradox::kLong, 0},       {"NAME", paradox::kAlpha, 20},    {"BORN", paradox::kDate, 0},
    {"AMOUNT", paradox::kNumber, 0}, {"ACTIVE", paradox::kLogical, 0}, {"QTY", paradox::kShort, 0},
};

void Two(int v, std::string* out) {
  out->push_back(char('0' + v / 10));
  out->push_back(char('0' + v % 10));
}

// The file both import: rows `rows` times over the generated ones (ids kept unique).
bool WriteCsv(const std::string& path, int rows) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string buf = "id;name;born;amount;active;qty\r\n";
  for (int i = 0; i < rows; ++i) {
    const bench::Row r = bench::MakeRow(i);
    buf += std::to_string(r.id);
    buf += ';';
    if (!r.name_null) {
      if (r.name.find('"') != std::string::npos) {
        buf += '"';
        for (char c : r.name) buf += c == '"' ? std::string("\"\"") : std::string(1, c);
        buf += '"';
      } else {
        buf += r.name;
      }
    }
    buf += ';';
    if (!r.born_null) {  // the default short date format, as our export writes dates
      buf += std::to_string(r.year) + ". ";
      Two(r.month, &buf);
      buf += ". ";
      Two(r.day, &buf);
      buf += '.';
    }
    buf += ';';
    if (!r.amount_null) AppendGeneralNumber(r.amount, '.', &buf);
    buf += ';';
    if (!r.active_null) buf += r.active ? "True" : "False";
    buf += ';';
    if (!r.qty_null) buf += std::to_string(r.qty);
    buf += "\r\n";
    if (buf.size() > (1 << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  return std::fclose(f) == 0;
}

struct Run {
  double seconds = 0;
  double cpu = 0;  // user + system seconds of the child
  double peak_mib = 0;
  int status = -1;
};

Run Spawn(const std::vector<std::string>& args, const std::string& out_file) {
  Run run;
  std::fflush(stdout);
  const double t0 = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out_file.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  run.seconds = Now() - t0;
  run.peak_mib = double(ru.ru_maxrss) / 1024.0;
  run.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Run Ours(const std::string& dir, const std::string& csv) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    Session s;
    s.DbOpenDatabase(dir);
    s.DbCreateTable(bench::kTable, kFields, 1);
  }
  return Spawn({TABLORIX_CLI_PATH, "import", dir, bench::kTable, csv}, dir + "/../ours.log");
}

Run Sqlite(const std::string& dir, const std::string& csv) {
  const std::string db = dir + "/import.sqlite";
  fs::remove(db);
  return Spawn({"sqlite3", db,
                "CREATE TABLE t(ID INTEGER PRIMARY KEY, NAME TEXT, BORN TEXT, AMOUNT REAL, "
                "ACTIVE TEXT, QTY INTEGER);",
                ".mode csv", ".separator ;", ".import --skip 1 " + csv + " t"},
               dir + "/sqlite.log");
}

int64_t Rows(const std::string& dir) {
  Session s;
  s.DbOpenDatabase(dir);
  return s.DbOpenTable(bench::kTable)->RowCount();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_import DIR\n");
    return 2;
  }
  const std::string dir = fs::absolute(argv[1]).string();
  fs::create_directories(dir);
  struct Size {
    const char* name;
    int rows;
  } sizes[] = {{"import.csv", bench::kRows},
               {"import-quarter.csv", bench::kRows / 4},
               {"import-4x.csv", bench::kRows * 4}};
  for (const Size& s : sizes) {
    const std::string path = dir + "/" + s.name;
    if (fs::exists(path)) continue;
    std::printf("writing %s (%d rows)\n", path.c_str(), s.rows);
    if (!WriteCsv(path, s.rows)) {
      std::fprintf(stderr, "bench_import: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string csv = dir + "/import.csv";
  const std::string ours_dir = dir + "/ours";
  Run best_ours, best_sqlite;
  best_ours.seconds = best_sqlite.seconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    const Run o = Ours(ours_dir, csv);
    const Run q = Sqlite(dir, csv);
    if (o.status != 0 || q.status != 0) {
      std::fprintf(stderr, "bench_import: a run failed (ours %d, sqlite3 %d)\n", o.status,
                   q.status);
      return 1;
    }
    if (o.seconds < best_ours.seconds) best_ours = o;
    if (q.seconds < best_sqlite.seconds) best_sqlite = q;
  }
  const int64_t loaded = Rows(ours_dir);
  const Run quarter = Ours(ours_dir, dir + "/import-quarter.csv");
  const Run four = Ours(ours_dir, dir + "/import-4x.csv");
  const int64_t loaded_4x = Rows(ours_dir);
  std::printf(
      "tablorix-cli import, %d rows   %7.3f s (cpu %6.3f s)  peak RSS %6.1f MiB  (%lld loaded)\n",
      bench::kRows, best_ours.seconds, best_ours.cpu, best_ours.peak_mib, (long long)loaded);
  std::printf("sqlite3 .import, %d rows       %7.3f s (cpu %6.3f s)  peak RSS %6.1f MiB\n",
              bench::kRows, best_sqlite.seconds, best_sqlite.cpu, best_sqlite.peak_mib);
  std::printf("tablorix-cli import, %d rows    %7.3f s (cpu %6.3f s)  peak RSS %6.1f MiB\n",
              bench::kRows / 4, quarter.seconds, quarter.cpu, quarter.peak_mib);
  std::printf(
      "tablorix-cli import, %d rows   %7.3f s (cpu %6.3f s)  peak RSS %6.1f MiB  (%lld loaded)\n",
      bench::kRows * 4, four.seconds, four.cpu, four.peak_mib, (long long)loaded_4x);
  const double speed = best_sqlite.seconds / best_ours.seconds;
  const double peak = std::max({best_ours.peak_mib, quarter.peak_mib, four.peak_mib});
  std::printf("sqlite3/ours speed = %6.2fx  (goal >= 1x)      %s   (by cpu time %.2fx)\n", speed,
              speed >= 1 ? "PASS" : "MISS", best_sqlite.cpu / best_ours.cpu);
  std::printf("our peak RSS       = %6.1f MiB (goal < 64 MB)  %s\n", peak,
              peak * 1024 * 1024 < 64e6 && loaded == bench::kRows ? "PASS" : "MISS");
  return 0;
}
