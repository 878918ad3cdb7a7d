// tablorix-cli script run as a subprocess: its output is DatabaseScript's text byte for byte,
// on standard output and with -o, for every flag combination.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/demo_database.h"
#include "common/core/Seged.h"
#include "common/core/text_encoding.h"
#include "scripts/core/database_script.h"
#include "scripts/tests/script_fixture.h"

namespace tablorix::scripts {
namespace {

// Standard output of the command, and its exit status.
std::string RunCli(const std::string& args, int* status) {
  std::string out;
  std::FILE* p = popen((std::string(TABLORIX_CLI) + " " + args + " 2>/dev/null").c_str(), "r");
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScriptCommand, PrintsTheDatabaseScript) {
  testing::ScratchDir dir;
  demo::WriteDemoDatabase(dir.path(), false);
  Session s;
  s.DbOpenDatabase(dir.path());
  struct Case {
    const char* flags;
    SqlFlavour flavour;
    bool data;
  } cases[] = {{"", SqlFlavour::kEngine, false},
               {"--data", SqlFlavour::kEngine, true},
               {"--mysql", SqlFlavour::kMySql, false},
               {"--data --mysql", SqlFlavour::kMySql, true}};
  for (const auto& c : cases) {
    const std::string expected = DatabaseScript(s, c.flavour, c.data, FormatSettings{});
    int status = -1;
    EXPECT_EQ(RunCli("script " + dir.path() + " " + c.flags, &status), expected) << c.flags;
    EXPECT_EQ(status, 0) << c.flags;
    const std::string file = dir.path() + "/out.sql";
    EXPECT_EQ(RunCli("script " + dir.path() + " " + c.flags + " -o " + file, &status), "");
    EXPECT_EQ(status, 0) << c.flags;
    EXPECT_EQ(ReadFile(file), expected) << c.flags;
  }
  int status = 0;
  RunCli("script " + dir.path() + " --sqlite", &status);
  EXPECT_NE(status, 0);
}

// `script --data` then `sql -f` into an empty directory recreates every table value for value,
// whichever encoding the script is written in: the script file is read in the encoding its
// bytes are in.
TEST(ScriptCommand, DataScriptRunsBackThroughTheCommandLineInBothEncodings) {
  std::vector<std::unique_ptr<testing::ScratchDir>> sources;
  sources.push_back(std::make_unique<testing::ScratchDir>());
  demo::WriteDemoDatabase(sources.back()->path(), false);
  for (const char* folder : {"fields", "indexes", "encrypted"}) {
    sources.push_back(std::make_unique<testing::ScratchDir>());
    for (const auto& e : std::filesystem::directory_iterator(std::string(TABLORIX_TEST_DATA) +
                                                             "/paradox/" + folder))
      std::filesystem::copy_file(e.path(),
                                 sources.back()->path() + "/" + e.path().filename().string());
  }
  int tables = 0;
  for (const auto& source : sources)
    for (const char* encoding : {"windows-1250", "utf-8"}) {
      SCOPED_TRACE(source->path() + " " + encoding);
      testing::ScratchDir to;
      const std::string file = to.path() + "/all.sql";
      int status = -1;
      RunCli("script " + source->path() + " --data --encoding=" + encoding + " -o " + file,
             &status);
      ASSERT_EQ(status, 0);
      const std::string bytes = ReadFile(file);
      if (std::string(encoding) == "utf-8")
        EXPECT_TRUE(common::IsValidUtf8(bytes));
      else if (source == sources.front())  // the demo's Hungarian letters, one byte each
        EXPECT_EQ(common::DetectEncoding(bytes), common::TextEncoding::kWin1250);
      RunCli("sql " + to.path() + " -f " + file, &status);
      EXPECT_EQ(status, 0);
      Session s;
      s.DbOpenDatabase(source->path());
      for (const std::string& table : s.DbListTables()) {
        EXPECT_EQ(testing::TableDifference(source->path(), to.path(), table), "") << table;
        ++tables;
      }
    }
  EXPECT_GT(tables, 40);
}

}  // namespace
}  // namespace tablorix::scripts
