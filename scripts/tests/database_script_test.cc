// Data scripts of both flavours byte for byte: value forms, nulls, batching, and the
// whole-database layout.
#include "scripts/core/database_script.h"

#include <gtest/gtest.h>

#include "scripts/core/create_table_script.h"
#include "scripts/tests/script_fixture.h"

namespace tablorix::scripts {
namespace {

using testing::Day;
using testing::MakeTable;

// Counts the rows of each statement of a MySQL-flavour data script.
std::vector<int> StatementSizes(const std::string& script) {
  // Each line that starts with "INSERT INTO " opens a new count at zero, and each later line adds
  // one row to it, so "INSERT INTO b (id) VALUES\r\n(1),\r\n(2);\r\n" gives {2}; lines before the
  // first header are not counted.
  std::vector<int> sizes;
  size_t at = 0;
  while ((at = script.find("\r\n", at)) != std::string::npos) {
    const size_t start = script.rfind("\r\n", at - 1);
    // The line runs from just after the previous CRLF, or from offset 0 for the first line, up to
    // this CRLF, with neither break in it.
    const std::string line = script.substr(start == std::string::npos ? 0 : start + 2,
                                           at - (start == std::string::npos ? 0 : start + 2));
    // Step past the break so the next search finds the following line end, not this one again.
    at += 2;
    // rfind from position 0 can only match at the start, so this is a prefix test.
    if (line.rfind("INSERT INTO ", 0) == 0)
      sizes.push_back(0);
    else if (!sizes.empty())
      ++sizes.back();
  }
  return sizes;
}

// Each test opens its own scratch directory as the session's database, so one test's tables never
// show up in another's script.
class DataScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { s_.DbOpenDatabase(dir_.path()); }
  // Default FormatSettings, so the expected texts below rely on its formats: for example, engine
  // dates come out as '03/15/2005'.
  std::string Data(const std::string& table, SqlFlavour flavour) {
    return TableDataScript(s_, table, flavour, FormatSettings{});
  }
  testing::ScratchDir dir_;
  Session s_;
};

TEST_F(DataScriptTest, CustomerRowsInBothFlavours) {
  MakeTable(
      s_, "Customer",
      {{"CustNo", paradox::kNumber, 0},
       {"Name", paradox::kAlpha, 30},
       {"City", paradox::kAlpha, 20},
       {"Since", paradox::kDate, 0}},
      1,
      {{Value::Double(1001), Value::Text("O'Brien"), Value::Null(), Value::Date(Day(2005, 3, 15))},
       {Value::Double(1002), Value::Text("C:\\Temp"), Value::Null(),
        Value::Date(Day(2006, 1, 2))}});
  // The engine flavour leaves the null City out of each row's own field list, doubles the quote in
  // O'Brien and keeps the backslash single.
  EXPECT_EQ(Data("Customer", SqlFlavour::kEngine),
            "INSERT INTO Customer (custno,name,since)\r\n"
            "VALUES (1001,'O''Brien','03/15/2005');\r\n"
            "INSERT INTO Customer (custno,name,since)\r\n"
            "VALUES (1002,'C:\\Temp','01/02/2006');\r\n");
  // The MySQL flavour lists every column in one statement, writes null, lower-cases the table name
  // and doubles the backslash.
  EXPECT_EQ(Data("Customer", SqlFlavour::kMySql),
            "INSERT INTO customer (custno,name,city,since) VALUES\r\n"
            "(1001,'O''Brien',null,'2005-03-15'),\r\n"
            "(1002,'C:\\\\Temp',null,'2006-01-02');\r\n");
}

// One field of each kind, one row; the value's form in each flavour.
TEST_F(DataScriptTest, ValueFormsOfEveryType) {
  // Milliseconds from day zero: the day number times kMsPerDay, plus 10.5 h (37,800,000 ms), plus
  // 250 ms, which is 10:30:00.250, the time both timestamp forms show.
  const double stamp = double(Day(2005, 3, 15)) * double(kMsPerDay) + 10.5 * 3600000 + 250;
  struct Case {
    const char* what;
    NewFieldDef field;
    Value value;
    const char* engine;
    const char* mysql;
  } cases[] = {
      {"decimal comma", {"F", paradox::kNumber, 0}, Value::Double(12.5), "12.5", "12.5"},
      {"negative money", {"F", paradox::kCurrency, 0}, Value::Double(-3.25), "-3.25", "-3.25"},
      {"general format", {"F", paradox::kNumber, 0}, Value::Double(300000), "300000", "300000"},
      {"exponent", {"F", paradox::kNumber, 0}, Value::Double(1.5e20), "1.5E20", "1.5E20"},
      {"date before year 1",
       {"F", paradox::kDate, 0},
       Value::Date(Day(-1, 12, 31)),
       "'-0001-12-31'",
       "'-0001-12-31'"},
      {"integer", {"F", paradox::kLong, 0}, Value::Int(-70000), "-70000", "-70000"},
      {"smallint", {"F", paradox::kShort, 0}, Value::Int(12), "12", "12"},
      {"logical", {"F", paradox::kLogical, 0}, Value::Bool(true), "True", "True"},
      {"date",
       {"F", paradox::kDate, 0},
       Value::Date(Day(2007, 1, 5)),
       "'01/05/2007'",
       "'2007-01-05'"},
      {"time",
       {"F", paradox::kTime, 0},
       Value::Time(9 * 3600000 + 5 * 60000),
       "'9:05:00'",
       "'9:05:00'"},
      // The engine keeps milliseconds; MySQL's DATETIME holds whole seconds, and the time of
      // day is kept (a date alone would lose it).
      {"timestamp",
       {"F", paradox::kTimestamp, 0},
       Value::DateTime(stamp),
       "'03/15/2005 10:30:00.250'",
       "'2005-03-15 10:30:00'"},
      {"line break", {"F", paradox::kAlpha, 20}, Value::Text("a\r\nb"), "'a\r\nb'", "'a\\r\\nb'"},
      {"backslash and quote",
       {"F", paradox::kAlpha, 20},
       Value::Text("x\\'y"),
       "'x\\''y'",
       "'x\\\\''y'"},
      // The SQL window cuts its text at every ";", so the engine flavour keeps it out of the
      // literal.
      {"semicolon", {"F", paradox::kAlpha, 20}, Value::Text("a;b"), "'a'||CHAR(59)||'b'", "'a;b'"},
      {"memo",
       {"F", paradox::kMemo, 10},
       Value::Text("Sor 1\r\nSor 2"),
       "'Sor 1\r\nSor 2'",
       "'Sor 1\\r\\nSor 2'"},
      {"memo holding NUL",
       {"F", paradox::kMemo, 10},
       Value::Text(std::string("a\0b", 3)),
       "X'610062'",
       "'a\\0b'"},
      {"bytes",
       {"F", paradox::kBytes, 3},
       Value::Bytes(std::string("\x00\xAB\x7F", 3)),
       "X'00AB7F'",
       "X'00AB7F'"},
      {"blob", {"F", paradox::kBlob, 10}, Value::Bytes("\x01\xFF"), "X'01FF'", "X'01FF'"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The tables stay in the directory for the whole test, so each case gets its own name: v0, v1,
    // and so on.
    const std::string table = "v" + std::to_string(n++);
    MakeTable(s_, table, {c.field}, 0, {{c.value}});
    EXPECT_EQ(Data(table, SqlFlavour::kEngine),
              "INSERT INTO " + table + " (f)\r\nVALUES (" + c.engine + ");\r\n")
        << c.what;
    EXPECT_EQ(Data(table, SqlFlavour::kMySql),
              "INSERT INTO " + table + " (f) VALUES\r\n(" + c.mysql + ");\r\n")
        << c.what;
  }
}

TEST_F(DataScriptTest, AllNullRowStillInsertsARow) {
  MakeTable(s_, "N", {{"A", paradox::kAlpha, 5}, {"B", paradox::kLong, 0}}, 0,
            {{Value::Null(), Value::Null()}});
  // Even with every field null, the engine flavour keeps the first field as NULL, so a row is
  // still inserted; the MySQL flavour writes every field as null.
  EXPECT_EQ(Data("N", SqlFlavour::kEngine), "INSERT INTO N (a)\r\nVALUES (NULL);\r\n");
  EXPECT_EQ(Data("N", SqlFlavour::kMySql), "INSERT INTO n (a,b) VALUES\r\n(null,null);\r\n");
}

TEST_F(DataScriptTest, MySqlHeaderLowersOnlyAsciiLetters) {
  MakeTable(s_, "H", {{"\xC1r", paradox::kLong, 0}}, 0, {{Value::Int(1)}});
  // The MySQL flavour lower-cases only ASCII: "H" becomes "h", but the accented capital in the
  // field name stays as it is.
  EXPECT_EQ(Data("H", SqlFlavour::kMySql), "INSERT INTO h (\xC1r) VALUES\r\n(1);\r\n");
  // The engine flavour lower-cases the Windows-1250 letter in the field name too, while the table
  // name stays as listed.
  EXPECT_EQ(Data("H", SqlFlavour::kEngine), "INSERT INTO H (\xE1r)\r\nVALUES (1);\r\n");
}

TEST_F(DataScriptTest, MySqlBatchesOf49ThenFifty) {
  struct Case {
    int rows;
    std::vector<int> sizes;
  } cases[] = {{1, {1}},       {49, {49}},          {50, {49, 1}},
               {99, {49, 50}}, {149, {49, 50, 50}}, {150, {49, 50, 50, 1}}};
  for (const auto& c : cases) {
    const std::string table = "B" + std::to_string(c.rows);
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < c.rows; ++i) rows.push_back({Value::Int(i + 1)});
    MakeTable(s_, table, {{"Id", paradox::kLong, 0}}, 1, rows);
    const std::string script = Data(table, SqlFlavour::kMySql);
    EXPECT_EQ(StatementSizes(script), c.sizes) << c.rows;
    // Every statement ends with ");" and every other row line with "),".
    size_t ends = 0, pos = 0;
    while ((pos = script.find(");\r\n", pos)) != std::string::npos) ++ends, ++pos;
    // Each ");\r\n" closes one statement, so there are as many as there are batches; pos moves one
    // byte past each match.
    EXPECT_EQ(ends, c.sizes.size()) << c.rows;
  }
  // 41 bytes is the header line (27 + 2) plus the lines "(1)," and "(2)," (6 each), which shows
  // that the first batch goes on past its first row.
  EXPECT_EQ(Data("B50", SqlFlavour::kMySql).substr(0, 41),
            "INSERT INTO b50 (id) VALUES\r\n(1),\r\n(2),\r\n");
}

TEST_F(DataScriptTest, KeywordTableNameQuotedInEngineInserts) {
  MakeTable(s_, "case", {{"C", paradox::kAlpha, 4}}, 0, {{Value::Text("x")}});
  // A keyword used as a table name is put in double quotes in engine INSERTs, while the field list
  // stays bare and lower-cased.
  EXPECT_EQ(Data("case", SqlFlavour::kEngine), "INSERT INTO \"case\" (c)\r\nVALUES ('x');\r\n");
}

TEST_F(DataScriptTest, EmptyTableGivesNothing) {
  MakeTable(s_, "E", {{"A", paradox::kLong, 0}}, 0);
  // A table without rows yields no INSERT header at all.
  EXPECT_EQ(Data("E", SqlFlavour::kEngine), "");
  EXPECT_EQ(Data("E", SqlFlavour::kMySql), "");
}

TEST_F(DataScriptTest, DatabaseScriptPartsEachFollowedByAnEmptyLine) {
  MakeTable(s_, "Customer", {{"CustNo", paradox::kLong, 0}}, 1, {{Value::Int(7)}});
  MakeTable(s_, "Log", {{"Note", paradox::kAlpha, 4}}, 0);
  const FormatSettings fs;
  const std::string customer = CreateTableScript(s_, "Customer", SqlFlavour::kEngine);
  const std::string log = CreateTableScript(s_, "Log", SqlFlavour::kEngine);
  // Log has no rows, so its data part is empty but still gets its own empty line; this is why two
  // CRLFs follow Log's CREATE script.
  EXPECT_EQ(DatabaseScript(s_, SqlFlavour::kEngine, true, fs),
            customer + "\r\n" + "INSERT INTO Customer (custno)\r\nVALUES (7);\r\n\r\n" + log +
                "\r\n\r\n");
  // Without data, each table contributes only its CREATE script and one empty line.
  EXPECT_EQ(DatabaseScript(s_, SqlFlavour::kEngine, false, fs), customer + "\r\n" + log + "\r\n");
  // The default file encoding is Windows-1250, so the MySQL script opens with cp1250.
  EXPECT_EQ(DatabaseScript(s_, SqlFlavour::kMySql, true, fs),
            "SET NAMES cp1250;\r\n" + CreateTableScript(s_, "Customer", SqlFlavour::kMySql) +
                "\r\n" + "INSERT INTO customer (custno) VALUES\r\n(7);\r\n\r\n" +
                CreateTableScript(s_, "Log", SqlFlavour::kMySql) + "\r\n\r\n");
}

// A long table's rows are asked about too, so a window can stay live and stop in the middle of
// one table; a stop gives no text.
TEST_F(DataScriptTest, LongTablesAskWhetherToGoOnWhileTheirRowsAreWritten) {
  std::vector<std::vector<Value>> rows;
  // With 3,500 rows, the callback is asked after rows 1,000, 2,000 and 3,000; each time done stays
  // 0 and next stays "Big".
  for (int i = 0; i < 3500; ++i) rows.push_back({Value::Int(i + 1)});
  MakeTable(s_, "Big", {{"Id", paradox::kLong, 0}}, 1, rows);
  MakeTable(s_, "Small", {{"Id", paradox::kLong, 0}}, 1, {{Value::Int(1)}});
  for (SqlFlavour flavour : {SqlFlavour::kEngine, SqlFlavour::kMySql}) {
    std::vector<std::pair<size_t, std::string>> asked;
    auto count = [&](size_t done, size_t, const std::string& next) {
      asked.push_back({done, next});
      return true;
    };
    ASSERT_TRUE(DatabaseScript(s_, flavour, true, FormatSettings{}, count));
    // Before Big, three times among its 3,500 rows, before Small, at the end.
    const std::vector<std::pair<size_t, std::string>> want = {{0, "Big"}, {0, "Big"},   {0, "Big"},
                                                              {0, "Big"}, {1, "Small"}, {2, ""}};
    EXPECT_EQ(asked, want);
    // Structure only: no rows to ask about.
    asked.clear();
    // Without data, the callback is asked only before each of the two tables and once at the end.
    ASSERT_TRUE(DatabaseScript(s_, flavour, false, FormatSettings{}, count));
    EXPECT_EQ(asked.size(), 3u);

    int calls = 0;
    // True on calls one and two, false on the third, which is the first check among Big's rows;
    // the run then gives nullopt.
    EXPECT_FALSE(DatabaseScript(s_, flavour, true, FormatSettings{},
                                [&](size_t, size_t, const std::string&) { return ++calls < 3; }));
    // Exactly three calls shows that nothing more is asked once the callback has said stop.
    EXPECT_EQ(calls, 3);
  }
}

TEST(DatabaseScript, EmptyDirectoryGivesEmptyText) {
  testing::ScratchDir dir;
  Session s;
  s.DbOpenDatabase(dir.path());
  EXPECT_EQ(DatabaseScript(s, SqlFlavour::kEngine, true, FormatSettings{}), "");
  // The MySQL script says which encoding it is written in, even with nothing else to say.
  EXPECT_EQ(DatabaseScript(s, SqlFlavour::kMySql, true, FormatSettings{}), "SET NAMES cp1250;\r\n");
  // With a UTF-8 file encoding, the header switches to utf8mb4 even when there are neither tables
  // nor data.
  EXPECT_EQ(
      DatabaseScript(s, SqlFlavour::kMySql, false, FormatSettings{}, common::TextEncoding::kUtf8),
      "SET NAMES utf8mb4;\r\n");
}

}  // namespace
}  // namespace tablorix::scripts
