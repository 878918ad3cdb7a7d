// tablorix-cli run as a subprocess on scratch directories: the demo database, the maintenance
// subcommands with their messages and effects, and their refusals while the table is held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "engine/paradox/codepage.h"
#include "engine/paradox/format.h"
#include "engine/session.h"

using namespace tablorix;
namespace fs = std::filesystem;

namespace {

// A unique directory under /tmp made by mkdtemp and removed with all its contents when the object
// is destroyed. A copy would remove the same directory again.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tablorix-cli-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// status stays -1 unless the child exited normally, so a crash never passes for an exit status.
struct Result {
  int status = -1;
  std::string out, err;
};

// Reads a whole file in binary, so CR LF and BOM bytes arrive untouched; a file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs tablorix-cli with `args`, its output going to files (dumps can be larger than a pipe).
Result Cli(const std::vector<std::string>& args) {
  // Holds the out and err files; the directory is removed when Cli returns, after both files have
  // been read.
  TempDir io;
  const std::string out = io.path() + "/out", err = io.path() + "/err";
  const pid_t pid = fork();
  // In the child, standard output and standard error are redirected into the files and then the
  // program is executed; 127 marks a failed redirect or exec.
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    // argv[0] is the program's path from TABLORIX_CLI. The pointers into `args` stay valid because
    // execv replaces the child before `args` could change.
    std::vector<char*> argv{const_cast<char*>(TABLORIX_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TABLORIX_CLI, argv.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  // Waits for this one child; a child killed by a signal leaves status at -1.
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// The default dump form, CSV with CR LF lines (as CliRows shows). Every call also checks that the
// dump succeeded.
std::string Dump(const std::string& dir, const std::string& table) {
  Result r = Cli({"dump", dir, table});
  EXPECT_EQ(r.status, 0) << table << ": " << r.err;
  return r.out;
}

// Counts the rows through the engine directly, so the check does not depend on the command under
// test.
int64_t Rows(const std::string& dir, const std::string& table) {
  Session s;
  s.DbOpenDatabase(dir);
  return s.DbOpenTable(table)->RowCount();
}

// In the order that the tables command lists them.
const std::vector<std::string> kDemoTables = {"RENDELES", "TERMEKEK", "TETELEK", "VEVOK"};

// Two demo databases made apart must dump identically, in CSV and in JSON lines, so the demo's
// data does not vary between runs.
TEST(CliDemo, WritesTheSameRelatedTablesEveryTime) {
  TempDir a, b;
  Result r = Cli({"demo", a.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("VEVOK"), std::string::npos) << r.out;
  ASSERT_EQ(Cli({"demo", b.path() + "/new/dir"}).status, 0);  // missing directories are made

  // The list is exact: the demo writes these four tables and no other.
  EXPECT_EQ(Cli({"tables", a.path()}).out, "RENDELES\nTERMEKEK\nTETELEK\nVEVOK\n");
  int64_t total = 0;
  for (const auto& t : kDemoTables) {
    const std::string dump = Dump(a.path(), t);
    EXPECT_EQ(dump, Dump(b.path() + "/new/dir", t)) << t;
    EXPECT_EQ(Cli({"dump", a.path(), t, "--format=jsonl"}).out,
              Cli({"dump", b.path() + "/new/dir", t, "--format=jsonl"}).out)
        << t;
    total += Rows(a.path(), t);
  }
  // At least 3000 rows over the four tables together.
  EXPECT_GE(total, 3000);

  // Hungarian text survives the trip through Windows-1250, in data and index names alike.
  const std::string customers = Dump(a.path(), "VEVOK");
  for (const char* text : {"Kovács Ödön", "Győr", "Székesfehérvár", "Szőlőhegy utca", "Árvíztűrő"})
    EXPECT_NE(customers.find(text), std::string::npos) << text;
  EXPECT_NE(Dump(a.path(), "TERMEKEK").find("Szőlő"), std::string::npos);

  // describe --json shows VEVOK keyed, with its VAROS and NevVaros indexes and fields of each of
  // the five listed types.
  const std::string vevok = Cli({"describe", a.path(), "VEVOK", "--json"}).out;
  EXPECT_NE(vevok.find("\"keyed\":true"), std::string::npos) << vevok;
  EXPECT_NE(vevok.find("{\"name\":\"VAROS\",\"fields\":[\"VAROS\"]"), std::string::npos) << vevok;
  EXPECT_NE(vevok.find("{\"name\":\"NevVaros\",\"fields\":[\"NEV\",\"VAROS\"]"), std::string::npos)
      << vevok;
  for (const char* type : {"\"AutoInc\"", "\"Memo\"", "\"Graphic\"", "\"Date\"", "\"Timestamp\""})
    EXPECT_NE(vevok.find(type), std::string::npos) << type << " in " << vevok;
  // TETELEK has no primary key and holds a Currency field.
  const std::string lines = Cli({"describe", a.path(), "TETELEK", "--json"}).out;
  EXPECT_NE(lines.find("\"keyed\":false"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"Currency\""), std::string::npos) << lines;

  // The images are whole BMP files, read back without the stored prefix.
  Session s;
  s.DbOpenDatabase(a.path());
  auto c = s.DbOpenTable("VEVOK");
  c->First();
  const Value photo = c->AsVariant("FOTO");
  // 54 + 32 * 3 * 24 = 2358 bytes, starting with the BMP signature "BM".
  ASSERT_EQ(photo.as_string().size(), 54u + 32 * 3 * 24);
  EXPECT_EQ(photo.as_string().substr(0, 2), "BM");
  // The name is stored in Windows-1250 and reads back as the same UTF-8 text.
  EXPECT_EQ(paradox::Win1250ToUtf8(c->AsVariant("NEV").as_string()), "Kovács Ödön");
  // Drops the cursor before the program runs on this directory again.
  c.reset();

  // A directory with tables is refused, and left as it was, unless --force is given.
  r = Cli({"demo", a.path()});
  // Refused with status 1, and VEVOK's dump is unchanged afterwards.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already holds tables"), std::string::npos) << r.err;
  EXPECT_EQ(customers, Dump(a.path(), "VEVOK"));
  std::ofstream(a.path() + "/SAJAT.DB") << "";  // not a demo table: --force keeps it
  ASSERT_EQ(Cli({"demo", a.path(), "--force"}).status, 0);
  // --force rewrites the demo tables with the same content and leaves the unrelated SAJAT.DB in
  // place.
  EXPECT_EQ(customers, Dump(a.path(), "VEVOK"));
  EXPECT_TRUE(fs::exists(a.path() + "/SAJAT.DB"));
}

// Each test works on its own copy of one demo database.
class CliMaintenance : public ::testing::Test {
 protected:
  // One demo database for the whole suite; every test copies it instead of running demo again.
  static void SetUpTestSuite() {
    demo_ = new TempDir;
    ASSERT_EQ(Cli({"demo", demo_->path()}).status, 0);
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }
  // A fresh copy of the demo database.
  std::string Fresh() {
    // A std::list never moves its elements, so no TempDir is copied and destroyed (a growing
    // vector could do that, removing the directory). Each copy lives until the fixture is
    // destroyed.
    dirs_.emplace_back();
    // The copy sits in a db subdirectory so that files can be kept beside it one level up, as the
    // TETELEK case does with TETELEK.before.
    const std::string dir = dirs_.back().path() + "/db";
    fs::copy(demo_->path(), dir, fs::copy_options::recursive);
    return dir;
  }
  static std::string Json(const std::string& dir, const std::string& table) {
    return Cli({"describe", dir, table, "--json"}).out;
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // Made in SetUpTestSuite and deleted, directory and all, in TearDownTestSuite.
  static TempDir* demo_;
  std::list<TempDir> dirs_;
};
TempDir* CliMaintenance::demo_ = nullptr;

TEST_F(CliMaintenance, SubcommandsPrintTheirMessageAndDoTheirWork) {
  // One run of the program and its exact standard output; a case may chain several steps on the
  // same copy.
  struct Step {
    std::vector<std::string> args;  // after DIR
    std::string out;
  };
  struct Case {
    std::string table;
    std::vector<Step> steps;
    // Checks the directory after the steps; `before` is the table's dump before them.
    std::function<void(const std::string& dir, const std::string& before)> check;
    // Runs on the copy before the `before` dump is taken, so its changes are part of what must
    // survive.
    std::function<void(const std::string& dir)> prepare = nullptr;
  };
  const std::vector<Case> cases = {
      // Packing after deletions keeps every remaining row and gives the space back.
      {"TETELEK",
       {{{"pack", "TETELEK"}, "Tábla tömörítés kész\n"}},
       [](const std::string& dir, const std::string& before) {
         // Packing keeps the dump the same, and the packed file is smaller than the copy taken
         // right after the deletions.
         EXPECT_EQ(Dump(dir, "TETELEK"), before);
         EXPECT_LT(fs::file_size(dir + "/TETELEK.DB"), fs::file_size(dir + "/../TETELEK.before"));
       },
       [](const std::string& dir) {
         Session s;
         s.DbOpenDatabase(dir);
         OpenOptions o;
         o.read_only = false;
         auto c = s.DbOpenTable("TETELEK", o);
         c->First();
         // Deletes when i is 0, 3, 6 and so on, and steps over the other rows. This removes up to
         // 200 rows and leaves gaps for the pack to reclaim.
         for (int i = 0; i < 600 && !c->Eof(); ++i) {  // a row in three of the first 600
           if (i % 3 == 0)
             c->Delete();
           else
             c->Next();
         }
         // Closes the table so its file is complete before it is copied aside for the size
         // comparison.
         c.reset();
         fs::copy_file(dir + "/TETELEK.DB", dir + "/../TETELEK.before");
       }},
      // Memos and images are rewritten by a pack.
      {"TERMEKEK",
       {{{"pack", "TERMEKEK"}, "Tábla tömörítés kész\n"}},
       [](const std::string& dir, const std::string& before) {
         // A pack of the table with memos and images leaves its dump unchanged.
         EXPECT_EQ(Dump(dir, "TERMEKEK"), before);
       }},
      {"RENDELES",
       {{{"empty", "RENDELES"}, "Tábla üres\n"}},
       [](const std::string& dir, const std::string&) {
         // Emptying removes RENDELES's rows but keeps its VEVO index, and leaves TETELEK's rows
         // alone.
         EXPECT_EQ(Rows(dir, "RENDELES"), 0);
         EXPECT_TRUE(Has(Json(dir, "RENDELES"), "{\"name\":\"VEVO\",\"fields\":[\"VEVO\"]"));
         EXPECT_GT(Rows(dir, "TETELEK"), 0);
       }},
      {"TERMEKEK",
       {{{"drop", "TERMEKEK"}, "Tábla törölve\n"}},
       [](const std::string& dir, const std::string&) {
         // No file named TERMEKEK.<anything> remains, whatever the case of its name; rfind(prefix,
         // 0) == 0 is the prefix test.
         for (const auto& e : fs::directory_iterator(dir)) {
           std::string name = e.path().filename().string();
           for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
           EXPECT_NE(name.rfind("TERMEKEK.", 0), 0u) << name << " is left";
         }
         EXPECT_EQ(Cli({"tables", dir}).out, "RENDELES\nTETELEK\nVEVOK\n");
       }},
      {"RENDELES",
       {{{"add-index", "RENDELES", "Datum", "DATUM;FIZETVE", "--descending"},
         "Index created: Datum\n"}},
       [](const std::string& dir, const std::string& before) {
         // Every property of the new index as describe reports it: two fields, descending, neither
         // unique nor case-insensitive. The rows stay the same.
         EXPECT_TRUE(Has(Json(dir, "RENDELES"),
                         "{\"name\":\"Datum\",\"fields\":[\"DATUM\",\"FIZETVE\"],\"primary\":false,"
                         "\"unique\":false,\"descending\":true,\"case_insensitive\":false}"))
             << Json(dir, "RENDELES");
         EXPECT_EQ(Dump(dir, "RENDELES"), before);
       }},
      // An index named in Hungarian, made and dropped through UTF-8 arguments.
      {"VEVOK",
       {{{"add-index", "VEVOK", "Városnév", "VAROS;AZON", "--unique", "--case-insensitive"},
         "Index created: Városnév\n"},
        {{"drop-index", "VEVOK", "Városnév"}, "Index törölve: Városnév\n"}},
       [](const std::string& dir, const std::string& before) {
         // The index made and dropped under the accented name is gone, NevVaros still stands, and
         // the rows are unchanged.
         const std::string j = Json(dir, "VEVOK");
         EXPECT_FALSE(Has(j, "Városnév")) << j;
         EXPECT_TRUE(Has(j, "\"name\":\"NevVaros\"")) << j;
         EXPECT_EQ(Dump(dir, "VEVOK"), before);
       }},
      {"VEVOK",
       {{{"drop-index", "VEVOK", "NevVaros"}, "Index törölve: NevVaros\n"}},
       [](const std::string& dir, const std::string&) {
         // Dropping NevVaros leaves the VAROS index in place.
         const std::string j = Json(dir, "VEVOK");
         EXPECT_FALSE(Has(j, "NevVaros")) << j;
         EXPECT_TRUE(Has(j, "{\"name\":\"VAROS\",\"fields\":[\"VAROS\"]")) << j;
       }},
      {"TETELEK",
       {{{"add-index", "TETELEK", "", "RENDELES;TERMEK", "--primary"},
         "Primary index created on RENDELES;TERMEK\n"}},
       [](const std::string& dir, const std::string& before) {
         // An empty name with --primary makes RENDELES;TERMEK the primary key, and the table
         // becomes keyed.
         const std::string j = Json(dir, "TETELEK");
         EXPECT_TRUE(Has(j, "\"keyed\":true")) << j;
         EXPECT_TRUE(Has(j, "\"fields\":[\"RENDELES\",\"TERMEK\"],\"primary\":true")) << j;
         // The row count must equal the dump's newlines less the header's, so making the key lost
         // no row.
         EXPECT_EQ(Rows(dir, "TETELEK"), std::count(before.begin(), before.end(), '\n') - 1);
       }},
      {"RENDELES",
       {{{"drop-index", "RENDELES", ""}, "Index törölve: \n"}},
       [](const std::string& dir, const std::string& before) {
         // Dropping the index with the empty name leaves RENDELES unkeyed, with every row kept.
         EXPECT_TRUE(Has(Json(dir, "RENDELES"), "\"keyed\":false"));
         EXPECT_EQ(Rows(dir, "RENDELES"), std::count(before.begin(), before.end(), '\n') - 1);
       }},
  };
  // Each case runs on a fresh copy, and SCOPED_TRACE names its first command and table in any
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps[0].args[0] + " " + c.table);
    const std::string dir = Fresh();
    if (c.prepare) c.prepare(dir);
    const std::string before = Dump(dir, c.table);
    for (const Step& step : c.steps) {
      // Puts DIR right after the command's name, as in "pack DIR TETELEK".
      std::vector<std::string> args{step.args[0], dir};
      args.insert(args.end(), step.args.begin() + 1, step.args.end());
      const Result r = Cli(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, step.out);
    }
    c.check(dir, before);
  }
}

TEST_F(CliMaintenance, RefusesATableHeldByAnotherUserAndLeavesItAlone) {
  struct Case {
    std::vector<std::string> args;  // after DIR; args[1] is the table
    bool exclusive_hold;
    std::string message;
  };
  // pack is refused even when the other session only reads the table; the other commands are tried
  // only against an exclusive hold.
  const std::vector<Case> cases = {
      {{"pack", "TETELEK"}, true, "Sikertelen megnyitás\n"},
      {{"pack", "TETELEK"}, false, "Sikertelen megnyitás\n"},  // a reader blocks it too
      {{"drop", "TERMEKEK"}, true, "Sikertelen megnyitás\n"},
      {{"empty", "RENDELES"}, true, "Error on open table exclusively\n"},
      {{"drop-index", "VEVOK", "NevVaros"}, true, "Tábla exkluzív megnyitás sikertelen\n"},
      {{"add-index", "VEVOK", "Tel", "TELEFON"}, true, "Cannot open the table exclusively\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.exclusive_hold ? " (held exclusively)" : " (held by a reader)"));
    const std::string dir = Fresh();
    const std::string table = c.args[1];
    const std::string before = Dump(dir, table), before_json = Json(dir, table);
    std::vector<std::string> args{c.args[0], dir};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    {
      // The table stays open in this process while the program runs, and is released at the end of
      // the block, before the dumps below.
      Session s;
      s.DbOpenDatabase(dir);
      OpenOptions o;
      o.exclusive = c.exclusive_hold;
      auto held = s.DbOpenTable(table, o);
      const Result r = Cli(args);
      // Status 1, nothing on standard output, and standard error beginning with the expected
      // message.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    }
    // Once the hold is gone, the rows and the description are as they were.
    EXPECT_EQ(Dump(dir, table), before);
    EXPECT_EQ(Json(dir, table), before_json);
  }
}

// Disabled until DbAddIndex keeps the name: today a single-field index under a name of its own
// is stored as the field's plain index, listed under the field name, and cannot be dropped by
// the name it was given.
TEST_F(CliMaintenance, SingleFieldIndexKeepsItsOwnName) {
  const std::string dir = Fresh();
  // A single-field index given a name other than its field's, then dropped by that same name.
  EXPECT_EQ(Cli({"add-index", dir, "VEVOK", "Telefonszam", "TELEFON"}).status, 0);
  EXPECT_TRUE(Has(Json(dir, "VEVOK"), "{\"name\":\"Telefonszam\",\"fields\":[\"TELEFON\"]"))
      << Json(dir, "VEVOK");
  const Result r = Cli({"drop-index", dir, "VEVOK", "Telefonszam"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Index törölve: Telefonszam\n");
}

TEST_F(CliMaintenance, SqlPrintsRowsRunsStatementsAndScripts) {
  // All cases run in turn on this one copy, so each sees the changes of those before it; the
  // UPDATE to Pécs is what the count then finds.
  const std::string dir = Fresh();
  struct Case {
    std::vector<std::string> args;  // after DIR
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"select azon, nev from vevok where azon < 3 order by azon", "--format=csv"},
       0,
       "AZON,NEV\r\n1,Kovács Ödön\r\n2,Papp Júlia\r\n",
       ""},
      {{"SELECT azon, varos FROM \"VEVOK.DB\" WHERE azon = 1", "--format=jsonl"},
       0,
       "{\"AZON\":1,\"VAROS\":\"Győr\"}\n",
       ""},
      {{"select azon, nev from vevok where azon=3"},
       0,
       "AZON | NEV\n-----+-----------\n3    | Szűcs Réka\n(1 row)\n",
       ""},
      // A single statement runs without a closing ";".
      {{"UPDATE vevok SET varos = 'Pécs' WHERE azon <= :N", "--param", "n=2"},
       0,
       "SQL futtatása kész, 2 sor.\n",
       ""},
      {{"select count(*) from vevok where varos = 'Pécs' and azon < 3", "--format=csv"},
       0,
       "count(*)\r\n2\r\n",
       ""},
      {{"UPDATE vevok SET varos = 'x' WHERE azon = :N"},
       1,
       "",
       "tablorix-cli: no --param given for N\nSQL error:\n'' is not a valid integer value"},
      {{"SELECT *\nFROM vevok WHER azon = 1"},
       1,
       "",
       "SQL error:\nnear \"azon\": syntax error\nLine Number: 2\nLine: 2\n"},
  };
  // Standard output must match exactly and standard error only at its start, so the
  // missing-parameter case checks just the beginning of the SQL error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"sql", dir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  // A script is cut at ";": statements run in turn until one fails; the last one runs without
  // a closing ";" too.
  TempDir scripts;
  const std::string file = scripts.path() + "/s.sql";
  std::ofstream(file) << "UPDATE vevok SET irszam = '1111' WHERE azon = 1;\r\n"
                         "UPDATE vevok SET irszam = '2222' WHERE azon < 4;\r\n"
                         "UPDATE vevok SET irszam = '3333'";
  Result r = Cli({"sql", dir, "-f", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SQL futtatása kész, 400 sor.\n");
  r = Cli({"sql", dir, "select irszam, count(*) from vevok group by irszam", "--format=csv"});
  // All 400 VEVOK rows hold 3333, the value of the script's last statement, which had no closing
  // ";".
  EXPECT_EQ(r.out, "IRSZAM,count(*)\r\n3333,400\r\n");
  std::ofstream(file) << "UPDATE vevok SET irszam = '4444' WHERE azon = 1;\r\n"
                         "UPDATE vevok\r\n SETT irszam = '5';\r\n"
                         "UPDATE vevok SET irszam = '6666' WHERE azon = 2;\r\n";
  r = Cli({"sql", dir, "-f", file});
  // Status 1 with nothing on standard output: the failure shows only as the SQL error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "SQL error:\nnear \"SETT\": syntax error\nLine Number: 3\nLine: 3\n");
  r = Cli({"sql", dir, "select azon, irszam from vevok where azon < 3", "--format=csv"});
  // The first statement stayed done (4444) and the third never ran (azon 2 still holds 3333).
  EXPECT_EQ(r.out, "AZON,IRSZAM\r\n1,4444\r\n2,3333\r\n");
}

// `dump` and `sql` print a table's rows in one form: every field type, the fixture tables written
// by other programs, and values that are easy to print two ways.
TEST(CliRows, DumpAndSqlPrintTheSameLines) {
  TempDir hard;
  {
    Session s;
    s.DbOpenDatabase(hard.path());
    // A scratch table with one field of each listed type, filled with values that are easy to
    // print two ways.
    s.DbCreateTable("Hard",
                    {{"Id", paradox::kLong, 0},
                     {"Txt", paradox::kAlpha, 20},
                     {"Num", paradox::kNumber, 0},
                     {"Ok", paradox::kLogical, 0},
                     {"Day", paradox::kDate, 0},
                     {"At", paradox::kTime, 0},
                     {"Stamp", paradox::kTimestamp, 0},
                     {"Raw", paradox::kBytes, 3},
                     {"Note", paradox::kMemo, 10}},
                    1);
    OpenOptions o;
    o.read_only = false;
    auto c = s.DbOpenTable("Hard", o);
    // A date before year 1, which prints as -0001-12-31.
    const int32_t early = DayNumberFromCivil(-1, 12, 31);
    // 3723004 ms is 01:02:03.004, and the timestamp is 01:00 on the early day. Txt needs quoting
    // with doubled quotes, the memo holds CR LF and a tab, and the third row sets only Id.
    const std::vector<std::vector<Value>> rows = {
        {Value::Int(1), Value::Text(" lead, \"q\""), Value::Double(300000), Value::Bool(true),
         Value::Date(early), Value::Time(3723004),
         Value::DateTime(double(early) * double(kMsPerDay) + 3600000),
         Value::Bytes(std::string("\0\xFF\n", 3)), Value::Text("sor\r\nm\xE1sik\ttab")},
        {Value::Int(2), Value::Text("\xD5r"), Value::Double(1.5e-7), Value::Bool(false),
         Value::Null(), Value::Null(), Value::Null(), Value::Null(), Value::Null()},
        {Value::Int(3)}};
    for (const auto& row : rows) {
      c->Insert();
      // Null values are never set, so those fields stay blank, as every field after Id does in the
      // third row.
      for (size_t i = 0; i < row.size(); ++i)
        if (!row[i].is_null()) c->SetValue(int(i), row[i]);
      c->Post();
    }
  }
  TempDir demo;
  ASSERT_EQ(Cli({"demo", demo.path()}).status, 0);
  const std::string data = std::string(TABLORIX_TEST_DATA) + "/paradox/";
  int compared = 0;
  // The scratch table, the demo, and three directories of test data.
  for (const std::string& dir :
       {hard.path(), demo.path(), data + "fields", data + "indexes", data + "encrypted"}) {
    Session s;
    s.DbOpenDatabase(dir);
    for (const std::string& table : s.DbListTables()) {
      // Table names come from the engine in Windows-1250 and go onto the command line in UTF-8.
      const std::string name = paradox::Win1250ToUtf8(table);
      for (const char* format : {"--format=csv", "--format=jsonl"}) {
        SCOPED_TRACE(dir + " " + name + " " + format);
        const Result dump = Cli({"dump", dir, name, format});
        const Result sql = Cli({"sql", dir, "SELECT * FROM \"" + name + "\"", format});
        EXPECT_EQ(dump.status, sql.status) << dump.err << sql.err;
        if (dump.status != 0) continue;  // a table neither can read
        EXPECT_EQ(sql.out, dump.out);
        ++compared;
      }
    }
  }
  // More than 30 comparisons, so the loops reached many tables rather than stopping early.
  EXPECT_GT(compared, 30);
  const Result r = Cli({"dump", hard.path(), "Hard"});
  // A field with a comma or quote is quoted with its quotes doubled, and the memo keeps its CR LF
  // and tab inside quotes. 1.5e-7 prints as 1.5E-7, and null fields are empty.
  EXPECT_EQ(r.out,
            "Id,Txt,Num,Ok,Day,At,Stamp,Raw,Note\r\n"
            "1,\" lead, \"\"q\"\"\",300000,true,-0001-12-31,01:02:03.004,-0001-12-31T01:00:00,"
            "AP8K,\"sor\r\nmásik\ttab\"\r\n"
            "2,Őr,1.5E-7,false,,,,,\r\n"
            "3,,,,,,,,\r\n");
  // In JSON lines the same text escapes its quotes, CR, LF and tab, and bytes print as an object
  // holding base64.
  EXPECT_EQ(
      Cli({"sql", hard.path(), "SELECT Txt, Note, Raw FROM Hard WHERE Id = 1", "--format=jsonl"})
          .out,
      "{\"Txt\":\" lead, \\\"q\\\"\",\"Note\":\"sor\\r\\nmásik\\ttab\","
      "\"Raw\":{\"base64\":\"AP8K\"}}\n");
}

// Messages that name a file show its path with its letters, whichever layer made them.
TEST(CliPaths, MessagesShowAccentedPathsRight) {
  TempDir t;
  // A directory name with accented letters and a space.
  const std::string dir = t.path() + "/Győr adatbázis";
  ASSERT_EQ(Cli({"demo", dir}).status, 0);
  // Each case names a file that cannot be read or written: a missing file, a directory, or a file
  // in a missing directory.
  const std::vector<std::vector<std::string>> cases = {
      {"import", dir, "VEVOK", dir + "/nincs.csv"},
      {"import", dir, "VEVOK", dir},
      {"export", dir, "VEVOK", dir + "/nincs/x.csv"},
      {"export", dir, "VEVOK", dir + "/nincs/x.xls"},
      {"sql", dir, "-f", dir + "/nincs.sql"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const Result r = Cli(args);
    EXPECT_NE(r.status, 0);
    // The error shows the path with its letters intact.
    EXPECT_NE(r.err.find("/Győr adatbázis"), std::string::npos) << r.err;
  }
}

TEST(CliUsage, BadInvocationsExitWithUsageOrError) {
  TempDir d;
  ASSERT_EQ(Cli({"demo", d.path()}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 2 for a wrong command line and 1 for a command that fails while it runs; only the start
  // of standard error is compared.
  const std::vector<Case> cases = {
      {{"frobnicate", d.path()}, 2, "tablorix-cli: unknown command 'frobnicate'\n"},
      {{"--frobnicate"}, 2, "tablorix-cli: unknown option '--frobnicate'\n"},
      {{"pack", d.path()}, 2, "tablorix-cli pack: missing TABLE\nusage: tablorix-cli pack DIR"},
      {{"pack", d.path(), "VEVOK", "X"}, 2, "tablorix-cli pack: unexpected argument 'X'\n"},
      {{"demo", d.path(), "--forse"}, 2, "tablorix-cli demo: unknown option '--forse'\n"},
      {{"add-index", d.path(), "VEVOK", "X", "NEV", "--bogus"},
       2,
       "tablorix-cli add-index: unknown option '--bogus'\n"},
      {{"describe", d.path(), "VEVOK", "--json=yes"},
       2,
       "tablorix-cli describe: option '--json' takes no value\n"},
      {{"pack", d.path(), "NINCS"}, 1, "Sikertelen megnyitás\n"},
      {{"add-index", d.path(), "VEVOK", "X", "NINCS"}, 1, "tablorix-cli: Field not found: NINCS"},
      {{"add-index", d.path(), "VEVOK", "", "NEV", "--primary"}, 1, "tablorix-cli: "},
      {{"add-index", d.path(), "VEVOK", "Egyedi", "VAROS", "--unique"},
       1,
       "tablorix-cli: Key violation"},
      {{"drop-index", d.path(), "VEVOK", "NINCS"}, 1, "tablorix-cli: "},
      {{"sql", d.path()}, 2, "tablorix-cli sql: missing STATEMENT\n"},
      {{"sql", d.path(), "-f"}, 2, "tablorix-cli sql: option '-f' needs a value (FILE)\n"},
      {{"sql", d.path(), "select 1", "-f", "x.sql"},
       2,
       "tablorix-cli sql: give STATEMENT or -f FILE, not both\n"},
      {{"sql", d.path(), "select 1", "--format=xml"},
       2,
       "tablorix-cli sql: invalid value 'xml' for --format: choose text, csv or jsonl\n"},
      {{"sql", d.path(), "select :a", "--param", "a"},
       2,
       "tablorix-cli sql: --param needs NAME=VALUE: a\n"},
      {{"sql", d.path(), "-f", d.path() + "/nincs.sql"}, 1, "tablorix-cli: cannot read"},
      {{"export", d.path(), "VEVOK"}, 2, "tablorix-cli export: missing FILE\n"},
      {{"dump", d.path(), "VEVOK", "--format", "csv", "--format=jsonl"},
       2,
       "tablorix-cli dump: option '--format' given twice\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    // A wrong command line says where to read more.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("--help' for more information.\n"), std::string::npos);
    }
  }
}

// Options and arguments in any order and in both spellings; SQL text that starts with "-" (a
// comment) is a statement, not an option; "--" ends the options.
TEST(CliUsage, OptionsAnywhereAndArgumentsThatLookLikeOptions) {
  TempDir d;
  ASSERT_EQ(Cli({"demo", d.path()}).status, 0);
  // The reference output, with the option after the arguments in --name=value spelling.
  const std::string expected = Cli({"dump", d.path(), "TERMEKEK", "--format=jsonl"}).out;
  EXPECT_FALSE(expected.empty());
  // --format given before DIR, with its value as a separate word, yields the same output.
  EXPECT_EQ(Cli({"dump", "--format", "jsonl", d.path(), "TERMEKEK"}).out, expected);
  // Text starting with an SQL comment "-- ..." is taken as the STATEMENT, not as an option.
  Result r = Cli({"sql", d.path(), "-- no rows change\nUPDATE vevok SET azon = azon WHERE 0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // "--" ends the options, so DIR and "--x" are both arguments, even after --format=csv.
  r = Cli({"sql", "--format=csv", "--", d.path(), "--x"});
  EXPECT_EQ(r.status, 1) << r.err;  // "--x" ran as the statement, which SQL refuses
  EXPECT_NE(r.err.find("SQL error"), std::string::npos) << r.err;
}

// --help for the program and for each command goes to standard output with status 0, also
// after other arguments; --version prints the release.
TEST(CliUsage, HelpAndVersion) {
  Result r = Cli({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* command : {"tables", "describe", "dump", "demo", "pack", "empty", "drop",
                              "add-index", "drop-index", "sql", "script", "export", "import"}) {
    SCOPED_TRACE(command);
    // Each command appears in the program's help on its own line, indented by two spaces.
    EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << r.out;
    // --help wins even with a DIR that does not exist, since nothing else is checked.
    const Result h = Cli({command, "/nonexistent", "--help"});
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(h.out.rfind(std::string("usage: tablorix-cli ") + command + " ", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("\nOptions:\n"), std::string::npos);
    // help COMMAND prints exactly what COMMAND --help prints.
    EXPECT_EQ(Cli({"help", command}).out, h.out);
  }
  // dump's usage line shows the choices of --format.
  EXPECT_NE(Cli({"dump", "--help"}).out.find("--format=csv|jsonl"), std::string::npos);
  r = Cli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tablorix-cli ", 0), 0u);
  // The version after the program's name has exactly two dots.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '.'), 2) << r.out;
  // With no arguments at all, the status is 2 and the usage line goes to standard error.
  r = Cli({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("usage: tablorix-cli COMMAND", 0), 0u) << r.err;
}

}  // namespace
