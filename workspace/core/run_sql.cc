// Running the text of an SQL window: the kind test, the cut at ";", parameters, messages.
#include "workspace/core/run_sql.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "engine/sql/db_query.h"

namespace tablorix::workspace {
namespace {

bool Blank(unsigned char c) { return c <= ' '; }

// "SQL futtatása kész" in Windows-1250.
const std::string kDone = "SQL futtat\xE1sa k\xE9sz";
// "SQL futtatása megszakítva" in Windows-1250.
const std::string kStopped = "SQL futtat\xE1sa megszak\xEDtva";

// Where the first word begins: after blanks and comments. An unclosed comment hides the rest
// (and sets *open).
size_t SkipBlanksAndComments(const std::string& s, bool* open = nullptr) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    if (Blank(uint8_t(s[i]))) {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      const size_t e = s.find('\n', i);
      i = e == std::string::npos ? n : e + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t e = s.find("*/", i + 2);
      if (e == std::string::npos && open) *open = true;
      i = e == std::string::npos ? n : e + 2;
    } else {
      break;
    }
  }
  return i;
}

// The host's StopRequested polled by the session while the run lasts.
class PollDuringRun {
 public:
  PollDuringRun(SqlSession& sql, RunSqlHost& host) : sql_(sql) {
    before_ = sql_.SetInterruptPoll([&host] { return host.StopRequested(); });
  }
  ~PollDuringRun() { sql_.SetInterruptPoll(std::move(before_)); }

 private:
  SqlSession& sql_;
  std::function<bool()> before_;
};

}  // namespace

// A message without a line number leaves the caption as it was.
void ReportSqlError(RunSqlHost& host, const std::string& message) {
  host.ShowError("SQL error:\r\n" + message);
  if (message.find(kLineMarker) == std::string::npos) return;
  int line = 0;
  try {
    line = ErrorLineNumber(message, kLineMarker);
  } catch (const EngineError&) {
    return;
  }
  host.SetCaption(std::to_string(line));
}

std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && Blank(uint8_t(text[b]))) ++b;
  while (e > b && Blank(uint8_t(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool IsSelectText(const std::string& text) {
  const size_t at = SkipBlanksAndComments(text);
  if (text.size() - at < 6) return false;
  static const char kSelect[] = "SELECT";
  for (size_t i = 0; i < 6; ++i)
    if (std::toupper(uint8_t(text[at + i])) != kSelect[i]) return false;
  return true;
}

std::vector<std::string> CutStatements(const std::string& text, std::string* rest) {
  std::vector<std::string> out;
  std::string buffer;
  for (char ch : text) {
    if (ch == ';') {
      out.push_back(std::move(buffer));
      buffer.clear();
    } else {
      buffer.push_back(ch);
    }
  }
  if (rest) *rest = std::move(buffer);
  return out;
}

std::vector<std::string> ScriptStatements(const std::string& text) {
  std::string rest;
  std::vector<std::string> out = CutStatements(text, &rest);
  if (!IsEmptyStatement(rest)) out.push_back(std::move(rest));
  return out;
}

int ErrorLineNumber(const std::string& message, const std::string& marker) {
  const size_t at = message.find(marker);
  std::string t = at == std::string::npos ? message : message.substr(at);
  t = t.size() > 13 ? t.substr(13) : std::string();
  t = TrimText(t);
  errno = 0;
  char* end = nullptr;
  const long v = t.empty() ? 0 : std::strtol(t.c_str(), &end, 10);
  if (t.empty() || *end != '\0' || errno == ERANGE || v > INT_MAX || v < INT_MIN)
    throw EngineError("'" + t + "' is not a valid integer value");
  return int(v);
}

bool IsEmptyStatement(const std::string& s) {
  bool open = false;  // an open comment: let the engine say so
  return SkipBlanksAndComments(s, &open) == s.size() && !open;
}

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Group commit for the length of a run of statements; what it still holds is made durable when
// the run ends, however it ends.
class GroupCommit {
 public:
  explicit GroupCommit(SqlSession& sql) : sql_(sql) { sql_.SetGroupCommit(true); }
  ~GroupCommit() {
    try {
      sql_.SetGroupCommit(false);
    } catch (const EngineError&) {
    }
  }
  // After a statement ran: a commit when the group is full or old enough.
  void Ran() {
    if (!sql_.HasUncommitted()) {
      statements_ = 0;
      started_ms_ = NowMs();
      return;
    }
    // A group lasts kGroupMs, or kGroupStretch times as long as the last commit took when the
    // disk is slow, so that flushing never takes more than a small part of the run.
    const int64_t span = std::max<int64_t>(kGroupMs, kGroupStretch * last_commit_ms_);
    if (++statements_ >= kGroupStatements || NowMs() - started_ms_ >= span) Now();
  }
  void Now() {
    const int64_t t0 = NowMs();
    const bool had = sql_.HasUncommitted();
    sql_.Commit();
    statements_ = 0;
    started_ms_ = NowMs();
    if (had) last_commit_ms_ = started_ms_ - t0;
  }

 private:
  SqlSession& sql_;
  int statements_ = 0;
  int64_t started_ms_ = NowMs();
  int64_t last_commit_ms_ = 0;
};

// A transaction begun with BEGIN and not ended when the run ends is rolled back: the tables it
// holds cannot stay locked between runs.
const char kOpenTransaction[] =
    "The transaction begun with BEGIN was not ended in the run (COMMIT or ROLLBACK): it was rolled "
    "back";

}  // namespace

RunOutcome RunSql(SqlSession& sql, const std::string& text, RunSqlHost& host) {
  PollDuringRun poll(sql, host);
  if (IsSelectText(text)) {
    try {
      sql.Commit();
      auto st = DbPrepareQuery(sql, text);
      AskParameters(*st, host);
      host.OpenResult(std::move(st));
    } catch (const SqlInterrupted&) {
      host.ShowStopped(StoppedMessage(0, 1));
      return RunOutcome::kStopped;
    } catch (const EngineError& e) {
      ReportSqlError(host, e.what());
      return RunOutcome::kFailed;
    }
    return RunOutcome::kDone;
  }
  const std::vector<std::string> statements = ScriptStatements(text);
  const int count = int(statements.size());
  int64_t rows = 0;
  RunOutcome outcome = RunOutcome::kDone;
  std::string error;
  int i = 0;
  {
    GroupCommit group(sql);
    try {
      for (; i < count; ++i) {
        if (!host.BeforeStatement(i + 1, count)) {
          outcome = RunOutcome::kStopped;
          break;
        }
        const std::string& statement = statements[size_t(i)];
        // A SELECT in a script reads what the statements before it made durable.
        if (IsSelectText(statement)) group.Now();
        const bool in_transaction = sql.InTransaction();
        try {
          rows = RunStatement(sql, statement, host);
        } catch (const SqlInterrupted&) {
          outcome = RunOutcome::kStopped;
          break;
        } catch (const EngineError& e) {
          outcome = RunOutcome::kFailed;
          error = e.what();
          break;
        }
        // COMMIT is durable at once.
        if (in_transaction && !sql.InTransaction())
          group.Now();
        else
          group.Ran();
      }
      if (sql.InTransaction()) {
        sql.RollbackTransaction();
        if (outcome == RunOutcome::kDone) {
          outcome = RunOutcome::kFailed;
          error = kOpenTransaction;
        } else if (outcome == RunOutcome::kFailed) {
          error += std::string("\n") + kOpenTransaction;
        }
      }
      // The statements that ran are durable before anything is reported.
      group.Now();
    } catch (const EngineError& e) {
      outcome = RunOutcome::kFailed;
      if (error.empty()) error = e.what();
    }
  }
  switch (outcome) {
    case RunOutcome::kDone:
      host.ShowInfo(DoneMessage(rows));
      host.RefreshLists();
      break;
    case RunOutcome::kStopped:
      host.ShowStopped(StoppedMessage(i, count));
      host.RefreshLists();
      break;
    case RunOutcome::kFailed:
      ReportSqlError(host, error);
      break;
  }
  return outcome;
}

void AskParameters(SqlStatement& st, RunSqlHost& host) {
  // Each parameter is an integer input parameter given the prompt's text (empty after Cancel).
  for (const std::string& name : st.param_names()) {
    std::string value;
    host.InputText(kParamCaption, name, &value);
    DbSetParam(st, name, TParamType::ptInput, TFieldType::ftInteger, value);
  }
}

int64_t RunStatement(SqlSession& sql, const std::string& statement, RunSqlHost& host) {
  if (IsEmptyStatement(statement)) throw EngineError("Empty statement: nothing to run");
  auto st = DbPrepareQuery(sql, statement);
  AskParameters(*st, host);
  return DbExecQuery(*st);
}

std::string DoneMessage(int64_t rows) {
  return rows != 0 ? kDone + ", " + std::to_string(rows) + " sor." : kDone + ".";
}

// "SQL futtatása megszakítva, N / M utasítás lefutott." when statements ran.
std::string StoppedMessage(int ran, int count) {
  if (ran == 0) return kStopped + ".";
  return kStopped + ", " + std::to_string(ran) + " / " + std::to_string(count) +
         " utas\xEDt\xE1s lefutott.";
}

}  // namespace tablorix::workspace
