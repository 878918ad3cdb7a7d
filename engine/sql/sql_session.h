// Local SQL over the open directory: SQLite executes the statements, every table of the
// directory is a virtual table over the engine's cursors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session.h"
#include "engine/value.h"

namespace tablorix {

namespace sql {
struct Connection;
struct StatementHandle;
}  // namespace sql

// A statement stopped by SqlSession::Interrupt or its interrupt poll. Its changes are undone.
class SqlInterrupted : public EngineError {
 public:
  using EngineError::EngineError;
};

// Rows of a SELECT, fetched one step at a time. Text values are Windows-1250; dates and times
// come back as SQLite sees them (ISO text), logical fields as 0/1.
class SqlResult {
 public:
  explicit SqlResult(std::shared_ptr<sql::StatementHandle> h);
  ~SqlResult();
  const std::vector<std::string>& column_names() const { return names_; }  // Windows-1250
  // Moves to the next row; false after the last one. Throws EngineError on a failing step.
  bool Next();
  const std::vector<Value>& row() const { return row_; }
  // The field of a table of the directory that column `i` comes straight from (not computed);
  // false for other columns. The field keeps its name in the table.
  bool SourceField(int i, TFieldDef* field) const;

 private:
  std::shared_ptr<sql::StatementHandle> h_;
  std::vector<std::string> names_;
  std::vector<Value> row_;
  bool done_ = false;
};

class SqlStatement {
 public:
  explicit SqlStatement(std::shared_ptr<sql::StatementHandle> h);
  ~SqlStatement();
  // Names of the named parameters without their ':' in order of first appearance (Windows-1250).
  const std::vector<std::string>& param_names() const { return params_; }
  // `name` with or without ':', case-insensitively; throws EngineError for an unknown name.
  void SetParam(const std::string& name, const Value& value);
  // Runs the statement again from the start with the parameters set so far. The result reads
  // through this statement: run the statement again only after the result is done with.
  // A CREATE, DROP or ALTER statement is carried out here and gives an empty result.
  std::unique_ptr<SqlResult> Query();
  // Runs the statement to its end; the rows it inserted, changed or deleted.
  int64_t Exec();

 private:
  std::shared_ptr<sql::StatementHandle> h_;
  std::vector<std::string> params_;
};

// One in-memory SQLite connection over a session's open directory. Each table of the directory
// is reachable as NAME and "NAME.DB" (quoted), in any letter case.
//
// A row's rowid is its number in the table's order (key order in a keyed table) when the
// statement began: the same every time the statement reads the row, and WHERE rowid = N finds
// it. Each statement is atomic: a statement that fails or is interrupted leaves no change.
// BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE and ROLLBACK TO work on the tables through the
// engine's journal: a rollback undoes every change since BEGIN in every table, and nothing is
// flushed to disk until COMMIT. A table SQLite changes is locked for other writers from the
// start of the statement (or transaction) to its end.
class SqlSession {
 public:
  // The session must stay open (on the same directory) while this object lives.
  explicit SqlSession(Session& session);
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Recreates the virtual tables after tables were created or deleted in the directory.
  void Refresh();
  // `sql` in Windows-1250. Throws EngineError with SQLite's message and, where SQLite knows the
  // place, "Line Number: N" counted in `sql`. CREATE TABLE, CREATE INDEX, DROP and ALTER TABLE
  // are read by the engine (engine/sql/ddl.h) and change the directory's tables when run; the
  // virtual tables are recreated after each.
  std::unique_ptr<SqlStatement> Prepare(const std::string& sql);

  // Runaway work: while a statement runs, `poll` is called about every `period_ms` (from inside
  // the statement, on the thread that runs it); when it returns true the statement stops with
  // the error "Interrupted ..." and its changes are undone. A window can process its events in
  // `poll` and answer a Stop button there. An empty function polls nothing. Returns the poll
  // that was set before.
  std::function<bool()> SetInterruptPoll(std::function<bool()> poll, int period_ms = 50);
  // Interrupts the statement now running, from any thread; a statement that starts later is not
  // affected.
  void Interrupt();

  // Group commit, for runs of statements. While on, a statement outside an explicit transaction
  // stays atomic and its changes are seen by the statements after it, but they are made durable
  // only by Commit, together with those of the statements before it: a crash loses the
  // statements since the last Commit (whole ones) and damages no table. Statements that change
  // another table first commit the ones held (each commit covers one table, so what a crash
  // leaves is always a prefix of the run). CREATE, DROP and ALTER commit first too. Turning group
  // commit off commits.
  void SetGroupCommit(bool on);
  void Commit();
  bool HasUncommitted() const;
  // Between BEGIN and COMMIT or ROLLBACK.
  bool InTransaction() const;
  // Ends an explicit transaction by rolling it back (nothing when there is none).
  void RollbackTransaction();

 private:
  std::shared_ptr<sql::Connection> conn_;
};

}  // namespace tablorix
