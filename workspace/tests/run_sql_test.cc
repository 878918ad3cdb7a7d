// Running an SQL window's text: what runs, what the user is asked and told, and the caption
// after an error, over a real table.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/tests/writer_check.h"
#include "workspace/core/run_sql.h"

namespace tablorix::workspace {
namespace {

using writer_check::TempDir;

// Must equal, byte for byte, the text that DoneMessage starts with, because each case compares
// whole event strings.
const std::string kDone = "SQL futtat\xE1sa k\xE9sz";

// Records what RunSql asks of the window, in order.
class FakeHost : public RunSqlHost {
 public:
  // Taken front first, one per prompt; once empty, InputText returns false without touching
  // `value`, which is how a cancelled prompt is played, and AskParameters then passes its empty
  // string on.
  std::deque<std::string> answers;  // typed into the parameter prompts
  // Every host call is appended here as a tagged string, so a case checks the calls, their texts
  // and their order at once.
  std::vector<std::string> events;
  std::vector<std::string> result_columns;

  // The prompt is logged before the answer is looked up, so a cancelled prompt still shows in the
  // events.
  bool InputText(const std::string& caption, const std::string& prompt,
                 std::string* value) override {
    events.push_back("prompt " + caption + ": " + prompt);
    if (answers.empty()) return false;
    *value = answers.front();
    answers.pop_front();
    return true;
  }
  void ShowError(const std::string& text) override { events.push_back("error " + text); }
  void ShowInfo(const std::string& text) override { events.push_back("info " + text); }
  void SetCaption(const std::string& text) override { events.push_back("caption " + text); }
  // Reads the result to its end to count the rows; these reads are where a SELECT can be
  // interrupted through StopRequested.
  void OpenResult(std::unique_ptr<SqlStatement> st) override {
    auto r = st->Query();
    int rows = 0;
    while (r->Next()) ++rows;
    events.push_back("result " + std::to_string(rows) + " rows");
  }
  void RefreshLists() override { events.push_back("refresh"); }
  // Progress: statement i of n; stops before statement `stop_before` and, once
  // `stop_after_polls` polls were made while a statement ran, interrupts it.
  int stop_before = 0;
  // Zero never interrupts; with 2, the first poll returns false and the second and every later one
  // true, since `polls` keeps counting.
  int stop_after_polls = 0;
  int polls = 0;
  bool log_progress = false;
  // `index` is 1-based, so the default `stop_before` of 0 never stops a run.
  bool BeforeStatement(int index, int count) override {
    if (log_progress)
      events.push_back("before " + std::to_string(index) + "/" + std::to_string(count));
    return index != stop_before;
  }
  bool StopRequested() override { return stop_after_polls > 0 && ++polls >= stop_after_polls; }
  void ShowStopped(const std::string& text) override { events.push_back("stopped " + text); }
};

class RunSqlTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary directory opened as the database.
  void SetUp() override { s.DbOpenDatabase(dir.path()); }
  // Three rows: ID 1..3, N 0, S null.
  void MakeTable() {
    s.DbCreateTable(
        "T", {{"ID", paradox::kLong, 0}, {"N", paradox::kLong, 0}, {"S", paradox::kAlpha, 20}}, 1);
    // The cursor must be writable for Insert and Post; S is never set, so it stays null.
    OpenOptions w;
    w.read_only = false;
    auto c = s.DbOpenTable("T", w);
    for (int i = 1; i <= 3; ++i) {
      c->Insert();
      c->SetValue("ID", Value::Int(i));
      c->SetValue("N", Value::Int(0));
      c->Post();
    }
  }
  // The N of each row in table order, then S when it is not null, each followed by a blank: three
  // rows with N 0 and S null give "0 0 0 ".
  std::string Ns() {
    auto c = s.DbOpenTable("T");
    std::string out;
    for (c->First(); !c->Eof(); c->Next())
      out += c->AsText("N") + (c->IsNull("S") ? "" : c->AsText("S")) + " ";
    return out;
  }
  TempDir dir;
  Session s;
};

TEST_F(RunSqlTest, WhatRunsAndWhatTheUserIsTold) {
  // Ends just before the number, so a case appends the line it expects.
  const std::string kSyntax = "error SQL error:\r\nnear \"SETT\": syntax error\nLine Number: ";
  struct Case {
    const char* name;
    std::string text;
    std::deque<std::string> answers;
    std::vector<std::string> events;
    std::string ns;  // N (and S) of the three rows afterwards
  };
  const Case cases[] = {
      {"empty text", "", {}, {"info " + kDone + ".", "refresh"}, "0 0 0 "},
      {"blanks only", " \r\n\t", {}, {"info " + kDone + ".", "refresh"}, "0 0 0 "},
      {"the last statement runs without a closing ;",
       "UPDATE T SET N=1",
       {},
       {"info " + kDone + ", 3 sor.", "refresh"},
       "1 1 1 "},
      {"blanks and comments after the last ; run nothing",
       "UPDATE T SET N=1 WHERE ID=2; \r\n-- done\r\n/* really */\r\n",
       {},
       {"info " + kDone + ", 1 sor.", "refresh"},
       "0 1 0 "},
      {"two statements: the count of the second",
       "UPDATE T SET N=1;\r\nUPDATE T SET N=2 WHERE ID<3;\r\n",
       {},
       {"info " + kDone + ", 2 sor.", "refresh"},
       "2 2 1 "},
      {"last statement changed nothing",
       "UPDATE T SET N=1;\r\nUPDATE T SET N=2 WHERE ID>9;",
       {},
       {"info " + kDone + ".", "refresh"},
       "1 1 1 "},
      {"what follows the last ; runs too",
       "UPDATE T SET N=1 WHERE ID=1; UPDATE T SET N=2",
       {},
       {"info " + kDone + ", 3 sor.", "refresh"},
       "2 2 2 "},
      {";; runs an empty statement that fails",
       "UPDATE T SET N=4 WHERE ID=1;;UPDATE T SET N=5;",
       {},
       {"error SQL error:\r\nEmpty statement: nothing to run"},
       "4 0 0 "},
      {"; inside quotes ends the statement",
       "UPDATE T SET S='a;b' WHERE ID=1;",
       {},
       {"error SQL error:\r\nunrecognized token: \"'a\"\nLine Number: 1", "caption 1"},
       "0 0 0 "},
      {"error line counted in the statement",
       "UPDATE T SET N=1;\r\nUPDATE\r\n  T SETT N=2;",
       {},
       {kSyntax + "3", "caption 3"},
       "1 1 1 "},
      {"parameters are prompted for in order",
       "UPDATE T SET N=:NEW WHERE ID=:WHICH;",
       {"7", " 2 "},
       {"prompt Add param value: NEW", "prompt Add param value: WHICH",
        "info " + kDone + ", 1 sor.", "refresh"},
       "0 7 0 "},
      {"a parameter that is not an integer fails",
       "UPDATE T SET N=:V;",
       {"X1"},
       {"prompt Add param value: V",
        "error SQL error:\r\n'X1' is not a valid integer value for the parameter V"},
       "0 0 0 "},
      {"a cancelled prompt gives an empty value",
       "UPDATE T SET N=:V;",
       {},
       {"prompt Add param value: V",
        "error SQL error:\r\n'' is not a valid integer value for the parameter V"},
       "0 0 0 "},
      {"lower-case select opens a result",
       "  select * from T where ID>1",
       {},
       {"result 2 rows"},
       "0 0 0 "},
      {"only the first six characters count",
       "SELECTX",
       {},
       {"error SQL error:\r\nnear \"SELECTX\": syntax error\nLine Number: 1", "caption 1"},
       "0 0 0 "},
      {"blank lines and comments before a SELECT",
       "\r\n-- list\r\n/* all of them\r\n */\r\n\r\nSELECT * FROM T;",
       {},
       {"result 3 rows"},
       "0 0 0 "},
      {"a comment that says select is not a SELECT",
       "-- select\r\nUPDATE T SET N=3 WHERE ID=3",
       {},
       {"info " + kDone + ", 1 sor.", "refresh"},
       "0 0 3 "},
      {"a select's parameters are prompted for",
       "SELECT * FROM T WHERE ID>=:X AND ID<=:Y",
       {"2", "3"},
       {"prompt Add param value: X", "prompt Add param value: Y", "result 2 rows"},
       "0 0 0 "},
      {"a cancelled prompt of a select fails as others do",
       "SELECT * FROM T WHERE ID=:X",
       {},
       {"prompt Add param value: X",
        "error SQL error:\r\n'' is not a valid integer value for the parameter X"},
       "0 0 0 "},
      {"a select that fails puts its line in the caption",
       "SELECT *\r\nFROM T WHER ID=1",
       {},
       {"error SQL error:\r\nnear \"ID\": syntax error\nLine Number: 2", "caption 2"},
       "0 0 0 "},
      {"a message without a line leaves the caption",
       "SELECT * FROM NINCS",
       {},
       {"error SQL error:\r\nno such table: NINCS"},
       "0 0 0 "},
  };
  // Each case rebuilds T and uses a new session and host; deleting T at the end lets the next
  // MakeTable create it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable();
    SqlSession sql(s);
    FakeHost host;
    host.answers = c.answers;
    // The outcome is not checked here; the events and the table's contents show it.
    RunSql(sql, c.text, host);
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(Ns(), c.ns);
    s.DbDeleteTable("T");
  }
}

// The window's Stop: between statements, and while one runs.
TEST_F(RunSqlTest, StopsBetweenAndInsideStatements) {
  // One table and session serve all three runs, so each run starts from what the one before left.
  MakeTable();
  SqlSession sql(s);
  const std::string kStopped = "stopped SQL futtat\xE1sa megszak\xEDtva";
  {
    FakeHost host;
    host.log_progress = true;
    // BeforeStatement(3, 3) returns false, so two statements ran and row 3 keeps N 0.
    host.stop_before = 3;
    EXPECT_EQ(RunSql(sql,
                     "UPDATE T SET N=1 WHERE ID=1;UPDATE T SET N=2 WHERE ID=2;\n"
                     "UPDATE T SET N=3 WHERE ID=3",
                     host),
              RunOutcome::kStopped);
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"before 1/3", "before 2/3", "before 3/3",
                                        kStopped + ", 2 / 3 utas\xEDt\xE1s lefutott.", "refresh"}));
    EXPECT_EQ(Ns(), "1 2 0 ");
  }
  // The recursive query never ends on its own, so only an interrupt can end it.
  const std::string kForever =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r";
  {
    FakeHost host;
    host.log_progress = true;
    // The second poll interrupts the second statement; its changes are undone, so only the first
    // run's values and the first statement's N of 5 remain.
    host.stop_after_polls = 2;
    EXPECT_EQ(RunSql(sql, "UPDATE T SET N=5 WHERE ID=1; UPDATE T SET N = (" + kForever + ")", host),
              RunOutcome::kStopped);
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"before 1/2", "before 2/2",
                                        kStopped + ", 1 / 2 utas\xEDt\xE1s lefutott.", "refresh"}));
    EXPECT_EQ(Ns(), "5 2 0 ");
  }
  {
    FakeHost host;
    host.stop_after_polls = 2;
    // A SELECT stopped while its rows are read reports no statement count and, going its own way,
    // no list refresh.
    EXPECT_EQ(RunSql(sql, "SELECT * FROM (" + kForever + ")", host), RunOutcome::kStopped);
    EXPECT_EQ(host.events, std::vector<std::string>{kStopped + "."});
  }
  // The window's own poll comes back after the run.
  int window_polls = 0;
  // The window's poll returns false once, then true; RunSql swaps in the host's poll and must put
  // this one back afterwards.
  sql.SetInterruptPoll([&] { return ++window_polls > 1; }, 1);
  FakeHost host;
  EXPECT_EQ(RunSql(sql, "SELECT * FROM T", host), RunOutcome::kDone);
  // Interrupted only if the window's poll was restored after the run.
  EXPECT_THROW(sql.Prepare(kForever)->Query()->Next(), SqlInterrupted);
  EXPECT_GT(window_polls, 1);
}

TEST(ErrorLineNumber, ReadsTheNumberAfterTheMarker) {
  // From "Line" on, less its first 13 characters "Line Number: ", leaves "12".
  EXPECT_EQ(ErrorLineNumber("x\nLine Number: 12", "Line"), 12);
  EXPECT_EQ(ErrorLineNumber("x\nLine Number:   7 \r\n", kLineMarker), 7);
  // Without the marker the whole message is read.
  EXPECT_EQ(ErrorLineNumber("Line Number: 4", "Token:"), 4);
  // "Key violation" is exactly 13 characters, so nothing is left to read.
  EXPECT_THROW(ErrorLineNumber("Key violation", "Line"), EngineError);
  // Trimming leaves "3\nmore", and strtol stops before the end, so it throws.
  EXPECT_THROW(ErrorLineNumber("x\nLine Number: 3\nmore", "Line"), EngineError);
}

TEST(CutStatements, CutsAtEverySemicolon) {
  std::string rest;
  // Quotes are not respected, and ";;" yields an empty statement; "d" follows the last ";" and
  // goes to `rest`.
  EXPECT_EQ(CutStatements("a;'b;c';;d", &rest), (std::vector<std::string>{"a", "'b", "c'", ""}));
  EXPECT_EQ(rest, "d");
  EXPECT_TRUE(CutStatements("", &rest).empty());
  EXPECT_TRUE(IsSelectText("\r\n\tSeLeCt 1"));
  EXPECT_TRUE(IsSelectText("--x\r\n/*y*/select 1"));
  // A closed comment leaves no word at all, so fewer than six characters remain.
  EXPECT_FALSE(IsSelectText("/* select */"));
  EXPECT_FALSE(IsSelectText("-- select"));
  EXPECT_FALSE(IsSelectText("SELEC"));
  // What follows the last ";" is only a blank and a comment, so it is dropped.
  EXPECT_EQ(ScriptStatements("a;b; -- c\r\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ScriptStatements("a;b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(ScriptStatements(" /* */ ").empty());
  EXPECT_TRUE(IsEmptyStatement(" -- x\r\n /* y */ "));
  // An unclosed comment does not count as empty, so the engine gets to report it.
  EXPECT_FALSE(IsEmptyStatement("/* open"));
}

}  // namespace
}  // namespace tablorix::workspace
