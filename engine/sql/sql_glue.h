// Internals shared by the SQL session and its virtual-table module.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/session.h"
#include "engine/types.h"

namespace tablorix::sql {

struct DdlStatement;
struct VTable;

struct Connection {
  Session* session = nullptr;
  sqlite3* db = nullptr;
  std::vector<std::string> tables;  // Windows-1250 names; the module's argument indexes this
  // The fields of each table as its virtual table declared them (same index as `tables`).
  std::vector<std::vector<TFieldDef>> fields;
  std::string refusal;    // why the authorizer refused the last statement
  bool internal = false;  // our own statements pass the authorizer
  // Tables of the directory that could not be declared, by upper-case name (with and without
  // ".DB"): why, for the message of a statement that uses one.
  std::map<std::string, std::string> unusable;
  // Asked while a statement runs, at most every poll_period_ns; true interrupts the statement.
  std::function<bool()> poll;
  int64_t poll_period_ns = 50'000'000;
  int64_t next_poll_ns = 0;
  std::atomic<bool> interrupt{false};  // set by SqlSession::Interrupt from any thread
  bool interrupted = false;            // the running statement was interrupted
  // Counts the runs of statements, so that the virtual tables know when a statement starts.
  uint64_t statement_serial = 0;
  // Tables whose writer holds a transaction of the engine, and those the running statement
  // changed.
  std::vector<VTable*> pending;
  std::vector<VTable*> in_statement;
  // Group commit: statements outside an explicit transaction leave their changes in the engine's
  // transactions until CommitPending.
  bool group_commit = false;
  ~Connection() {
    if (db) sqlite3_close(db);
  }
};

struct StatementHandle {
  std::shared_ptr<Connection> conn;
  sqlite3_stmt* stmt = nullptr;
  std::string utf8;                         // the statement's text as SQLite got it
  std::shared_ptr<const DdlStatement> ddl;  // set (and stmt null) for CREATE, DROP and ALTER
  ~StatementHandle() {
    if (stmt) sqlite3_finalize(stmt);
  }
};

// The one place where exceptions turn into SQLite error codes: runs f, and for a thrown
// exception stores its message (UTF-8) in *message and returns SQLITE_ERROR.
template <class F>
int Guarded(std::string* message, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    *message = e.what();
  } catch (...) {
    *message = "Unknown error";
  }
  return SQLITE_ERROR;
}

void RegisterModule(Connection* conn);
// Recreates the virtual tables from the tables of the directory.
void RefreshTables(Connection& conn);
// Before each run of a statement: a new statement serial, no interruption pending.
void StartStatement(Connection& conn);
// After a statement ran to its end (ok) or failed: its changes stay or are undone.
void EndStatement(Connection& conn, bool ok);
// Makes the changes group commit holds durable (throws the first failure); or undoes them.
void CommitPending(Connection& conn);
void RollbackPending(Connection& conn);
void RegisterTextFunctions(sqlite3* db);
// Windows-1250 message text into UTF-8 for SQLite.
std::string ToUtf8(const std::string& text);
std::string FromUtf8(const char* text, int n);

}  // namespace tablorix::sql
