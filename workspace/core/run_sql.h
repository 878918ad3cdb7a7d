// Running the text of an SQL window: a SELECT opens a result, anything else is cut at ";" and
// run statement by statement, with a prompt for each parameter. The windows supply the host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_session.h"

namespace tablorix::workspace {

// What RunSql needs from the window it runs for. Texts are Windows-1250.
class RunSqlHost {
 public:
  virtual ~RunSqlHost() = default;
  // The one-line input dialog; true for OK. `value` holds what was entered in either case.
  virtual bool InputText(const std::string& caption, const std::string& prompt,
                         std::string* value) = 0;
  virtual void ShowError(const std::string& text) = 0;
  virtual void ShowInfo(const std::string& text) = 0;
  // The window's caption after an error: the line number the engine reported.
  virtual void SetCaption(const std::string& text) = 0;
  // A SELECT: show its rows. May throw EngineError while it reads the first rows.
  virtual void OpenResult(std::unique_ptr<SqlStatement> statement) = 0;
  // The statements may have created or dropped tables.
  virtual void RefreshLists() = 0;

  // Progress and stopping (the defaults never stop).
  //
  // Before statement `index` (1-based) of `count` runs. False stops the run there: the
  // statements already run stay run, nothing more runs, and the run reports kStopped.
  virtual bool BeforeStatement(int index, int count) {
    (void)index;
    (void)count;
    return true;
  }
  // Polled about every 50 ms while a statement runs (also while OpenResult reads the first rows),
  // on the thread that runs it. True interrupts the statement: its changes are undone, it fails
  // with SqlInterrupted, and the run reports kStopped. A window can process its events here.
  virtual bool StopRequested() { return false; }
  // A run that was stopped: `text` says so and how many statements ran.
  virtual void ShowStopped(const std::string& text) { ShowInfo(text); }
};

inline constexpr char kParamCaption[] = "Add param value";

// Group commit of a run of statements: the statements' changes are made durable together, at
// most every kGroupStatements statements or kGroupMs milliseconds (on a slow disk, at most
// kGroupStretch times as long as the last commit took), and always before a SELECT of the run
// reads, after COMMIT, before an error or a stop is reported and at the end. Each statement
// stays atomic; a crash loses at most the statements since the last commit.
inline constexpr int kGroupStatements = 50000;
inline constexpr int kGroupMs = 500;
inline constexpr int kGroupStretch = 4;

// How a run ended.
enum class RunOutcome {
  kDone,     // every statement ran (or the SELECT's result is open)
  kFailed,   // a statement failed; the error was shown
  kStopped,  // BeforeStatement or StopRequested stopped the run
};

// Blanks and control characters trimmed at both ends.
std::string TrimText(const std::string& text);

// True when the text, after leading blanks and comments ("--" to the end of the line and
// "/* ... */"), begins with the six letters SELECT in any case.
bool IsSelectText(const std::string& text);

// The statements of `text`: everything before each ";" (the ";" dropped), in order. A ";" in a
// quoted string or a comment ends a statement too; `rest` gets what follows the last ";".
std::vector<std::string> CutStatements(const std::string& text, std::string* rest = nullptr);

// The statements a run of `text` executes: those CutStatements finds, and what follows the last
// ";" when it holds more than blanks and comments.
std::vector<std::string> ScriptStatements(const std::string& text);

// The line number in an engine message: the message from the first `marker` on (all of it when
// the marker is missing), less its first 13 characters, trimmed, read as an integer. Throws
// EngineError when no integer is left.
int ErrorLineNumber(const std::string& message, const std::string& marker);

// Where the engine's messages carry the line number ("Line Number: N").
inline constexpr char kLineMarker[] = "Line Number:";

// True when the statement holds nothing to run (blanks and comments only).
bool IsEmptyStatement(const std::string& statement);

// Prompts for each parameter of `statement` in order (the prompt's text, empty after Cancel, as
// an integer input parameter).
void AskParameters(SqlStatement& statement, RunSqlHost& host);

// Runs one statement that is not a SELECT as RunSql runs each statement of a script: prompts
// for its parameters, executes it, and returns the rows it affected. Throws EngineError.
int64_t RunStatement(SqlSession& sql, const std::string& statement, RunSqlHost& host);

// The message after statements ran, the rows count being that of the last one.
std::string DoneMessage(int64_t rows);

// The message of a stopped run: `ran` statements of `count` ran.
std::string StoppedMessage(int ran, int count);

// Shows an engine error as RunSql does: the "SQL error:" box, then the line number into the
// caption when the message carries one.
void ReportSqlError(RunSqlHost& host, const std::string& message);

// Runs `text` for `host` as described above, with group commit. Errors end the run through
// host.ShowError; the statements already run stay done. A transaction begun with BEGIN and not
// ended in the text is rolled back at the end of the run, with an error.
RunOutcome RunSql(SqlSession& sql, const std::string& text, RunSqlHost& host);

}  // namespace tablorix::workspace
