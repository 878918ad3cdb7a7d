// The SQL session: the SQLite connection, its safety settings, Hungarian-aware text functions,
// and statements with named parameters.
#include "engine/sql/sql_session.h"

#include <strings.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "engine/paradox/codepage.h"
#include "engine/paradox/file_names.h"
#include "engine/sql/ddl.h"
#include "engine/sql/sql_glue.h"

namespace tablorix {
namespace sql {

// Table names and error reasons are kept in Windows-1250, but SQLite takes and returns UTF-8, so
// text crossing that boundary goes through these two helpers.
std::string ToUtf8(const std::string& text) { return paradox::Win1250ToUtf8(text); }

// A negative n means the text ends at its first NUL byte, as SQLite's -1 length does; a null
// pointer gives an empty string.
std::string FromUtf8(const char* text, int n) {
  if (!text) return {};
  return paradox::Utf8ToWin1250(n < 0 ? std::string_view(text) : std::string_view(text, size_t(n)));
}

namespace {

// Case of the letters Windows-1250 holds (Latin-1 and Latin Extended-A in Unicode).
char32_t UpperOf(char32_t c) {
  // Lower-case letters of the range map to their upper case by fixed offsets or pairings. For
  // example, 0xE1 becomes 0xC1, 0x101 becomes 0x100 (even upper, odd lower), and 0x13A becomes
  // 0x139 (odd upper, even lower). Anything outside these ranges comes back unchanged.
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // 0xF7 lies inside the span but has no case partner, so it is left out.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // These two code points are kept as they are rather than being folded with the pairing rule on
  // the next line.
  if (c == 0x130 || c == 0x131) return c;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t(1);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  return c;
}

// This is the mirror of UpperOf, so that 0xC1 goes to 0xE1, 0x100 to 0x101 and 0x139 to 0x13A.
// Upper and lower case map back and forth over the same set of letters.
char32_t LowerOf(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c == 0x130 || c == 0x131) return c;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  return c;
}

// Decodes one UTF-8 character at p (< end); malformed bytes stand for themselves.
char32_t Decode(const unsigned char*& p, const unsigned char* end) {
  // A lone byte of 0x80 to 0xBF, or 0xF8 and above, gives n = -1 and is returned as its own value.
  // One bad byte therefore never swallows the text after it.
  const unsigned char c = *p++;
  int n = c < 0x80             ? 0
          : (c & 0xE0) == 0xC0 ? 1
          : (c & 0xF0) == 0xE0 ? 2
          : (c & 0xF8) == 0xF0 ? 3
                               : -1;
  if (n <= 0) return c;
  // If the sequence is cut short by the end of the text, only the lead byte is consumed. The
  // following bytes are then read again as separate characters.
  if (end - p < n) return c;
  // The mask keeps the payload bits of the lead byte. For C3 A1, n = 1 and the mask 0x1F gives u =
  // 3; the loop then computes (3 << 6) | 0x21 = 0xE1.
  char32_t u = c & (0x3F >> n);
  for (int i = 0; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return c;
    u = (u << 6) | (p[i] & 0x3F);
  }
  // p moves past the continuation bytes only once all of them have been checked. On a bad
  // continuation byte it stays just after the lead byte.
  p += n;
  return u;
}

// This writes the shortest UTF-8 form, of one to four bytes, chosen by the size of u.
void Encode(char32_t u, std::string* out) {
  if (u < 0x80) {
    out->push_back(char(u));
  } else if (u < 0x800) {
    out->push_back(char(0xC0 | (u >> 6)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out->push_back(char(0xE0 | (u >> 12)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (u >> 18)));
    out->push_back(char(0x80 | ((u >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((u >> 6) & 0x3F)));
    out->push_back(char(0x80 | (u & 0x3F)));
  }
}

template <char32_t (*Map)(char32_t)>
void CaseFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // sqlite3_value_text is called before sqlite3_value_bytes, so the byte count is measured on the
  // UTF-8 form of the value.
  const auto* p = sqlite3_value_text(argv[0]);
  const auto* end = p + sqlite3_value_bytes(argv[0]);
  std::string out;
  out.reserve(size_t(end - p));
  while (p < end) Encode(Map(Decode(p, end)), &out);
  // SQLITE_TRANSIENT makes SQLite copy the result, because `out` is destroyed when the function
  // returns.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Weight of a letter in the Hungarian alphabet, case folded: accented vowels sort with their
// base letter (a = á), ö/ő after o and ü/ű after u; other letters by their upper case.
uint32_t Primary(char32_t upper) {
  switch (upper) {
    case 0xC1:
      // Weights are the upper-case code doubled, which leaves an odd slot free after each letter.
      // 'O' * 2 = 158 and 'O' * 2 + 1 = 159, so the letters given 159 sort after every O (158) and
      // before P (160).
      return 'A' * 2;
    case 0xC9:
      return 'E' * 2;
    case 0xCD:
      return 'I' * 2;
    case 0xD3:
      return 'O' * 2;
    case 0xD6:
    case 0x150:
      return 'O' * 2 + 1;
    case 0xDA:
      return 'U' * 2;
    case 0xDC:
    case 0x170:
      return 'U' * 2 + 1;
    default:
      return uint32_t(upper) * 2;
  }
}

// NOCASE for UTF-8 text: letters compare without case by the Hungarian alphabet, then by
// accent (a before á), so only texts that differ in case alone are equal.
int NoCase(void*, int n1, const void* s1, int n2, const void* s2) {
  // For each character the lambda records two weights. The primary is the alphabet weight of its
  // upper case; the secondary is the upper-case code point itself, which separates accented
  // letters from their base letter but not cases.
  auto weights = [](const void* s, int n, std::vector<uint32_t>* primary,
                    std::vector<uint32_t>* secondary) {
    const auto* p = static_cast<const unsigned char*>(s);
    const auto* end = p + n;
    while (p < end) {
      const char32_t u = UpperOf(Decode(p, end));
      primary->push_back(Primary(u));
      secondary->push_back(uint32_t(u));
    }
  };
  std::vector<uint32_t> p1, q1, p2, q2;
  weights(s1, n1, &p1, &q1);
  weights(s2, n2, &p2, &q2);
  // std::vector compares lexicographically, so a text that is a prefix of another sorts first. For
  // "a" against "Á", the primaries are equal and the secondaries 0x41 < 0xC1 give -1, while "a"
  // against "A" gives 0.
  if (p1 != p2) return p1 < p2 ? -1 : 1;
  if (q1 != q2) return q1 < q2 ? -1 : 1;
  return 0;
}

// PRAGMAs that only report or change how this connection compares text; every other one could
// move or drop the virtual tables (temp_store, temp_store_directory ...) or touch files.
bool HarmlessPragma(const char* name) {
  static const char* const kAllowed[] = {
      "table_info",
      "table_xinfo",
      "table_list",
      "index_list",
      "index_info",
      "index_xinfo",
      "foreign_key_list",
      "function_list",
      "collation_list",
      "module_list",
      "pragma_list",
      "compile_options",
      "data_version",
      "integrity_check",
      "quick_check",
      "case_sensitive_like",
      "reverse_unordered_selects",
  };
  // Each name is compared without regard to case, so "Table_Info" is allowed just as "table_info"
  // is. A missing name is refused.
  if (!name) return false;
  for (const char* a : kAllowed)
    if (strcasecmp(name, a) == 0) return true;
  return false;
}

// Functions that reach outside SQL: loading code, or handing out and taking raw pointers.
bool RefusedFunction(const char* name) {
  // Calls to these names are refused by the authorizer, which is what SQLite asks when a statement
  // uses a function.
  static const char* const kRefused[] = {"load_extension", "fts3_tokenizer", "fts5"};
  if (!name) return false;
  for (const char* r : kRefused)
    if (strcasecmp(name, r) == 0) return true;
  return false;
}

int Authorize(void* data, int action, const char* a1, const char* a2, const char*, const char*) {
  auto* conn = static_cast<Connection*>(data);
  // While `internal` is set, RefreshTables can create and drop the virtual tables that the checks
  // below forbid to user statements.
  if (conn->internal) return SQLITE_OK;
  auto deny = [&](std::string why) {
    // Only the first refusal of a statement is kept; ErrorText shows it in place of SQLite's own
    // "not authorized" message. SQLITE_DENY makes the prepare fail.
    if (conn->refusal.empty()) conn->refusal = std::move(why);
    return SQLITE_DENY;
  };
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return deny(
          "ATTACH and DETACH are not allowed: SQL works on the tables of the open directory only");
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return deny("The tables of the directory cannot be created or dropped this way");
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_ALTER_TABLE:
    case SQLITE_ANALYZE:
    case SQLITE_REINDEX:
      return deny(
          "This statement is not supported: CREATE, DROP and ALTER work on the tables of the "
          "open directory and must begin the statement");
    case SQLITE_PRAGMA:
      if (HarmlessPragma(a1)) return SQLITE_OK;
      return deny(std::string("PRAGMA ") + (a1 ? a1 : "") + " is not allowed");
    case SQLITE_FUNCTION:
      // For SQLITE_FUNCTION, SQLite passes the function's name in a2; a1 is null.
      if (RefusedFunction(a2)) {
        if (a2 && strcasecmp(a2, "load_extension") == 0)
          return deny("Loading extensions is not allowed");
        return deny(std::string("The function ") + a2 + " is not allowed");
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

std::string Upper(std::string s) {
  // Only ASCII letters change here in the C locale. Both the keys of `unusable` and the names they
  // are looked up with go through this same function, so matching stays consistent.
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// SQLite says "no such table: NAME" for a table of the directory it could not declare: our
// reason is better.
std::string WhyNoTable(const Connection& conn, const std::string& message) {
  static const std::string kNoTable = "no such table: ";
  // Any other message is passed through as SQLite wrote it.
  if (message.compare(0, kNoTable.size(), kNoTable) != 0) return message;
  std::string name = message.substr(kNoTable.size());
  // "main." and "temp." both have five characters, so the qualifying schema is cut off in either
  // case before the lookup. A name given as temp.orders is found under ORDERS.
  for (const char* schema : {"main.", "temp."})
    if (Upper(name).compare(0, 5, Upper(schema)) == 0) name.erase(0, 5);
  // The name is converted to Windows-1250 and upper-cased because that is how RefreshTables keys
  // `unusable`.
  auto it = conn.unusable.find(Upper(FromUtf8(name.data(), int(name.size()))));
  if (it == conn.unusable.end()) return message;
  return ToUtf8(it->second);
}

// SQLite's message of the last failure (Windows-1250), with the line SQLite points at.
std::string ErrorText(Connection& conn, const std::string& utf8) {
  std::string message = WhyNoTable(conn, sqlite3_errmsg(conn.db));
  // The offset is a byte position in the UTF-8 text that SQLite prepared, or negative when SQLite
  // points at nothing.
  const int offset = sqlite3_error_offset(conn.db);
  if (!conn.refusal.empty()) message = conn.refusal;
  // An interruption overrides both SQLite's message and a refusal, because it explains why the
  // statement stopped.
  if (conn.interrupted || sqlite3_errcode(conn.db) == SQLITE_INTERRUPT)
    message = "Interrupted: the statement was stopped before it ended";
  std::string out = FromUtf8(message.data(), int(message.size()));
  if (offset >= 0 && size_t(offset) <= utf8.size()) {
    // The line number is one plus the newlines before the offset. An offset on the second line
    // counts one '\n' and prints "Line Number: 2".
    const auto line = 1 + std::count(utf8.begin(), utf8.begin() + offset, '\n');
    out += "\nLine Number: " + std::to_string(line);
  }
  return out;
}

// Throws the failure of the last step of `st` (SqlInterrupted when it was stopped) and resets it.
[[noreturn]] void ThrowStepError(Connection& conn, sqlite3_stmt* st, const std::string& utf8) {
  // Whether the statement was stopped is read before sqlite3_reset, which can replace the
  // connection's error code.
  const bool stopped = conn.interrupted || sqlite3_errcode(conn.db) == SQLITE_INTERRUPT;
  std::string message = ErrorText(conn, utf8);
  sqlite3_reset(st);
  if (stopped) throw SqlInterrupted(message);
  throw EngineError(message);
}

void Exec(Connection& conn, const std::string& utf8) {
  char* err = nullptr;
  // sqlite3_exec runs every statement of the text in turn. The error text it allocates must be
  // released with sqlite3_free.
  if (sqlite3_exec(conn.db, utf8.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "SQL error";
    sqlite3_free(err);
    throw EngineError(FromUtf8(message.data(), int(message.size())));
  }
}

// The name is wrapped in double quotes and each inner quote is doubled, so a"b becomes "a""b". The
// result is then always read as a single identifier.
std::string QuotedName(const std::string& utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// Bytes of 0x80 and above count as identifier characters, so UTF-8 letters are kept inside one
// word.
bool IdentChar(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_' || c == '$'; }

bool SameName(std::string_view a, std::string_view b) {
  // This compares with ASCII case folding and only when the lengths are equal, so "orders" matches
  // "ORDERS" but never "ORDERS2".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// SQLite reads a bare `name.db` as table "db" of schema "name": where `name` is a table of the
// directory, that becomes the quoted "name.db". Literals, quoted names and comments are skipped.
// (A table's alias that is itself a table name, followed by a column DB, would be misread.)
std::string QuoteDbSuffixes(const std::string& text, const std::vector<std::string>& tables) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto skip_to = [&](size_t end) {
    out.append(text, i, end - i);
    i = end;
  };
  while (i < n) {
    const unsigned char c = uint8_t(text[i]);
    // Quoted text is copied unchanged up to its closing character. A doubled closing character
    // stays inside for ', " and `, but not for ]. An unterminated quote runs to the end of the
    // text.
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : char(c);
      size_t j = i + 1;
      while (j < n) {
        if (text[j] == close) {
          if (close != ']' && j + 1 < n && text[j + 1] == close) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      skip_to(std::min(j, n));
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      const size_t e = text.find('\n', i);
      skip_to(e == std::string::npos ? n : e);
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t e = text.find("*/", i + 2);
      skip_to(e == std::string::npos ? n : e + 2);
    } else if (IdentChar(c) && !std::isdigit(c)) {
      size_t j = i;
      while (j < n && IdentChar(uint8_t(text[j]))) ++j;
      const std::string_view word(text.data() + i, j - i);
      // The suffix must be exactly ".db" in any case and must not be followed by another
      // identifier character, so orders.dbx is left alone.
      const bool suffix = j + 2 < n && text[j] == '.' &&
                          (text[j + 1] == 'd' || text[j + 1] == 'D') &&
                          (text[j + 2] == 'b' || text[j + 2] == 'B') &&
                          (j + 3 == n || !IdentChar(uint8_t(text[j + 3])));
      // A word that follows a dot is already the second part of a qualified name, such as
      // x.orders.db, and is not rewritten.
      const bool preceded = i > 0 && text[i - 1] == '.';
      bool known = false;
      for (size_t t = 0; suffix && !preceded && !known && t < tables.size(); ++t)
        known = SameName(word, ToUtf8(tables[t]));
      if (known) {
        // The word and its suffix keep the case the user wrote. With ORDERS among the tables, FROM
        // orders.db becomes FROM "orders.db", which names the virtual table RefreshTables declared
        // with the ".DB" suffix.
        out += QuotedName(std::string(word) + text.substr(j, 3));
        i = j + 3;
      } else {
        skip_to(j);
      }
    } else {
      skip_to(i + 1);
    }
  }
  return out;
}

int64_t MonotonicNs() {
  // A monotonic clock is used so that changes to the wall clock cannot delay or hurry the next
  // poll.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// SQLite calls this every few thousand steps of a running statement.
int Progress(void* data) {
  auto* conn = static_cast<Connection*>(data);
  // exchange consumes a request made from another thread, so each call of Interrupt is noticed
  // once.
  if (conn->interrupt.exchange(false)) conn->interrupted = true;
  if (!conn->interrupted && conn->poll) {
    const int64_t now = MonotonicNs();
    if (now >= conn->next_poll_ns) {
      conn->next_poll_ns = now + conn->poll_period_ns;
      try {
        // An exception cannot pass through SQLite's C callback, so a poll that throws is treated
        // as a request to stop.
        if (conn->poll()) conn->interrupted = true;
      } catch (...) {
        conn->interrupted = true;
      }
    }
  }
  // A nonzero return makes SQLite abandon the statement with SQLITE_INTERRUPT.
  return conn->interrupted ? 1 : 0;
}

// Blanks, comments and stray ';' before the first word: as many characters as they take.
size_t LeadingNothing(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (uint8_t(text[i]) <= ' ' || text[i] == ';') {
      ++i;
    } else if (text.compare(i, 2, "--") == 0) {
      while (i < n && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) return i;
      i = e + 2;
    } else {
      break;
    }
  }
  return i;
}

}  // namespace

// A statement is about to run: nothing interrupts it yet.
void StartStatement(Connection& c) {
  // Bumping the serial lets the virtual tables tell a new run of a statement from more steps of
  // the same one.
  ++c.statement_serial;
  c.interrupt.store(false);
  c.interrupted = false;
  c.refusal.clear();
  // The first poll is due only after a full period, so short statements never call it.
  c.next_poll_ns = MonotonicNs() + c.poll_period_ns;
}

void RegisterTextFunctions(sqlite3* db) {
  // The flags let SQLite reuse the results for equal arguments and allow the functions in indexes
  // and views. These registrations replace the built-in upper, lower and NOCASE on this
  // connection.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function(db, "upper", 1, flags, nullptr, CaseFunction<UpperOf>, nullptr, nullptr);
  sqlite3_create_function(db, "lower", 1, flags, nullptr, CaseFunction<LowerOf>, nullptr, nullptr);
  sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, NoCase);
}

void RefreshTables(Connection& c) {
  c.internal = true;
  try {
    // The old list of names is dropped before the directory is read again, because a table that
    // has since been removed would otherwise keep its virtual tables.
    for (const std::string& name : c.tables) {
      const std::string q = QuotedName(ToUtf8(name));
      const std::string qdb = QuotedName(ToUtf8(name + ".DB"));
      Exec(c, "DROP TABLE IF EXISTS temp." + q + "; DROP TABLE IF EXISTS temp." + qdb);
    }
    c.tables = c.session->DbListTables();
    // `fields` is sized to match `tables` before any table is declared, so the index passed to the
    // module is valid for both vectors.
    c.fields.assign(c.tables.size(), {});
    c.unusable.clear();
    for (size_t i = 0; i < c.tables.size(); ++i) {
      const std::string arg = " USING tablorix(" + std::to_string(i) + ")";
      // A table that cannot be opened (damaged, encrypted) is left out; a statement that uses
      // it is told why.
      try {
        Exec(c, "CREATE VIRTUAL TABLE temp." + QuotedName(ToUtf8(c.tables[i])) + arg);
        // Each table is declared under two names that carry the same module argument i, so
        // "ORDERS" and "ORDERS.DB" reach the same table.
        Exec(c, "CREATE VIRTUAL TABLE temp." + QuotedName(ToUtf8(c.tables[i] + ".DB")) + arg);
      } catch (const EngineError& e) {
        const std::string why = "Table " + c.tables[i] + " cannot be used: " + e.what();
        c.unusable[Upper(c.tables[i])] = why;
        c.unusable[Upper(c.tables[i] + ".DB")] = why;
      }
    }
  } catch (...) {
    // `internal` is cleared on every exit path; if it stayed set, later user statements would pass
    // the authorizer unchecked.
    c.internal = false;
    throw;
  }
  c.internal = false;
}

// Runs a data definition statement; the virtual tables are made again afterwards, also after a
// failure (the statement may have changed the directory before it failed).
void RunDdl(StatementHandle& h) {
  // sqlite3_get_autocommit returns zero while a BEGIN is open.
  if (!sqlite3_get_autocommit(h.conn->db))
    throw EngineError(
        "CREATE, DROP and ALTER cannot run inside a transaction: end it with COMMIT or ROLLBACK "
        "first");
  // Changes held back by group commit are made durable before the directory is changed.
  CommitPending(*h.conn);
  try {
    RunDdl(*h.ddl, *h.conn->session);
  } catch (...) {
    try {
      RefreshTables(*h.conn);
    } catch (...) {
    }
    throw;
  }
  RefreshTables(*h.conn);
}

}  // namespace sql

// --- SqlResult ---

SqlResult::SqlResult(std::shared_ptr<sql::StatementHandle> h) : h_(std::move(h)) {
  // A DDL handle has no SQLite statement, so its result has no columns and Next returns false at
  // once.
  if (!h_->stmt) {
    done_ = true;
    return;
  }
  const int n = sqlite3_column_count(h_->stmt);
  for (int i = 0; i < n; ++i) names_.push_back(sql::FromUtf8(sqlite3_column_name(h_->stmt, i), -1));
}

SqlResult::~SqlResult() = default;

bool SqlResult::Next() {
  // The row is cleared first, so after the end or a failure the previous row can no longer be
  // read.
  row_.clear();
  if (done_) return false;
  sqlite3_stmt* st = h_->stmt;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) {
    done_ = true;
    sqlite3_reset(st);
    // The statement's changes are settled once at its end. The reset lets the statement run again
    // from its first row.
    sql::EndStatement(*h_->conn, true);
    return false;
  }
  if (rc != SQLITE_ROW) {
    done_ = true;
    // EndStatement undoes the changes before ThrowStepError resets the statement and throws.
    sql::EndStatement(*h_->conn, false);
    sql::ThrowStepError(*h_->conn, st, h_->utf8);
  }
  const int n = sqlite3_column_count(st);
  row_.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_NULL:
        row_.push_back(Value::Null());
        break;
      case SQLITE_INTEGER:
        row_.push_back(Value::Int(sqlite3_column_int64(st, i)));
        break;
      case SQLITE_FLOAT:
        row_.push_back(Value::Double(sqlite3_column_double(st, i)));
        break;
      case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        // SQLite returns a null pointer for an empty blob, so "" stands in and the length of zero
        // gives an empty value.
        row_.push_back(Value::Bytes(std::string(p ? p : "", size_t(sqlite3_column_bytes(st, i)))));
        break;
      }
      // Every other type, that is SQLITE_TEXT, is read as UTF-8 and turned into Windows-1250 text.
      default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row_.push_back(Value::Text(sql::FromUtf8(p, sqlite3_column_bytes(st, i))));
        break;
      }
    }
  }
  return true;
}

bool SqlResult::SourceField(int i, TFieldDef* field) const {
  if (!h_->stmt || i < 0 || i >= int(names_.size())) return false;
  // Both names are null for a computed column, so it reports no source field.
  const char* table = sqlite3_column_table_name(h_->stmt, i);
  const char* column = sqlite3_column_origin_name(h_->stmt, i);
  if (!table || !column) return false;
  const std::string name = paradox::TableBase(sql::FromUtf8(table, -1));
  const std::string wanted = sql::FromUtf8(column, -1);
  const sql::Connection& c = *h_->conn;
  // Names are matched with ASCII case folding, and the first field with the same name in a
  // matching table wins.
  for (size_t t = 0; t < c.tables.size() && t < c.fields.size(); ++t) {
    if (!sql::SameName(c.tables[t], name)) continue;
    for (const TFieldDef& f : c.fields[t]) {
      if (sql::SameName(f.name, wanted)) {
        *field = f;
        return true;
      }
    }
  }
  return false;
}

// --- SqlStatement ---

SqlStatement::SqlStatement(std::shared_ptr<sql::StatementHandle> h) : h_(std::move(h)) {
  if (!h_->stmt) return;
  const int n = sqlite3_bind_parameter_count(h_->stmt);
  for (int i = 1; i <= n; ++i) {
    const char* name = sqlite3_bind_parameter_name(h_->stmt, i);
    // SQLite gives the name with its prefix character, which is dropped here. A parameter written
    // as a bare ? has no name and is stored as an empty string.
    std::string text = name ? sql::FromUtf8(name + 1, -1) : std::string();
    params_.push_back(std::move(text));
  }
}

SqlStatement::~SqlStatement() = default;

void SqlStatement::SetParam(const std::string& name, const Value& value) {
  // A leading ':' is optional, so SetParam("id", v) and SetParam(":id", v) set the same parameter.
  std::string bare = name.empty() || name[0] != ':' ? name : name.substr(1);
  int index = 0;
  for (size_t i = 0; i < params_.size() && index == 0; ++i)
    if (params_[i].size() == bare.size() &&
        strncasecmp(params_[i].c_str(), bare.c_str(), bare.size()) == 0)
      index = int(i) + 1;
  if (index == 0) throw EngineError("Parameter not found: " + bare);
  sqlite3_stmt* st = h_->stmt;
  // SQLite refuses to bind while a statement is still in the middle of a run, so it is reset
  // first. Values bound earlier are kept.
  sqlite3_reset(st);
  std::string text;
  int rc = SQLITE_OK;
  switch (value.kind()) {
    case Value::Kind::kNull:
      rc = sqlite3_bind_null(st, index);
      break;
    case Value::Kind::kInt:
      rc = sqlite3_bind_int64(st, index, value.as_int());
      break;
    case Value::Kind::kBool:
      rc = sqlite3_bind_int(st, index, value.as_bool() ? 1 : 0);
      break;
    case Value::Kind::kDouble:
      rc = sqlite3_bind_double(st, index, value.as_double());
      break;
    case Value::Kind::kBytes:
      rc = sqlite3_bind_blob64(st, index, value.as_string().data(), value.as_string().size(),
                               SQLITE_TRANSIENT);
      break;
    case Value::Kind::kText:
      // Text is bound as UTF-8 after conversion from Windows-1250. Dates, times and timestamps are
      // bound as ISO text.
      text = sql::ToUtf8(value.as_string());
      break;
    case Value::Kind::kDate:
      AppendIsoDate(int32_t(value.as_int()), &text);
      break;
    case Value::Kind::kTime:
      AppendIsoTime(value.as_int(), &text);
      break;
    case Value::Kind::kDateTime:
      AppendIsoDateTime(value.as_double(), &text);
      break;
  }
  const Value::Kind k = value.kind();
  if (k == Value::Kind::kText || k == Value::Kind::kDate || k == Value::Kind::kTime ||
      k == Value::Kind::kDateTime)
    rc = sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) throw EngineError(sql::ErrorText(*h_->conn, h_->utf8));
}

std::unique_ptr<SqlResult> SqlStatement::Query() {
  sql::StartStatement(*h_->conn);
  if (h_->ddl) sql::RunDdl(*h_);
  // The reset makes each Query start from the first row again; a dataset that goes back relies on
  // getting the same rows.
  if (h_->stmt) sqlite3_reset(h_->stmt);
  return std::make_unique<SqlResult>(h_);
}

int64_t SqlStatement::Exec() {
  sql::StartStatement(*h_->conn);
  if (h_->ddl) {
    sql::RunDdl(*h_);
    return 0;
  }
  sqlite3_stmt* st = h_->stmt;
  if (!st) return 0;
  sqlite3_reset(st);
  int rc;
  // Any rows produced are stepped through and thrown away, so the statement runs to its end.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  // EndStatement runs before the throw, so a failed statement's changes are undone before the
  // caller sees the error.
  sql::EndStatement(*h_->conn, rc == SQLITE_DONE);
  if (rc != SQLITE_DONE) sql::ThrowStepError(*h_->conn, st, h_->utf8);
  sqlite3_reset(st);
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, so a read-only
  // statement reports 0 rather than an older count.
  return sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes64(h_->conn->db);
}

// --- SqlSession ---

SqlSession::SqlSession(Session& session) : conn_(std::make_shared<sql::Connection>()) {
  conn_->session = &session;
  if (sqlite3_open(":memory:", &conn_->db) != SQLITE_OK)
    throw EngineError("Cannot open the SQL engine");
  sqlite3* db = conn_->db;
  // The settings below turn off extension loading, schema tricks and attaching files before any
  // user statement can be prepared.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);  // also stops VACUUM INTO a file
  sql::RegisterTextFunctions(db);
  sql::RegisterModule(conn_.get());
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 256 * 1024 * 1024);  // one value or statement
  sqlite3_set_authorizer(db, sql::Authorize, conn_.get());
  // Progress is called about every 1000 virtual-machine steps, and that is where polls and
  // interruptions take effect.
  sqlite3_progress_handler(db, 1000, sql::Progress, conn_.get());
  Refresh();
}

std::function<bool()> SqlSession::SetInterruptPoll(std::function<bool()> poll, int period_ms) {
  // The previous poll is returned so that a caller can put it back when finished.
  std::function<bool()> before = std::move(conn_->poll);
  conn_->poll = std::move(poll);
  // The period is at least 1 ms: a period_ms of 0 gives 1,000,000 ns.
  conn_->poll_period_ns = int64_t(std::max(period_ms, 1)) * 1'000'000;
  return before;
}

void SqlSession::Interrupt() {
  // Besides calling sqlite3_interrupt, the flag is set so that Progress marks the statement as
  // interrupted and ErrorText words the message.
  conn_->interrupt.store(true);
  sqlite3_interrupt(conn_->db);
}

SqlSession::~SqlSession() {
  try {
    // A destructor must not throw, so a failed commit is dropped here.
    sql::CommitPending(*conn_);
  } catch (const EngineError&) {
  }
}

void SqlSession::SetGroupCommit(bool on) {
  // Turning group commit off first commits what it holds, so that no change is left waiting.
  if (!on) Commit();
  conn_->group_commit = on;
}

void SqlSession::Commit() { sql::CommitPending(*conn_); }

bool SqlSession::HasUncommitted() const { return !conn_->pending.empty(); }

bool SqlSession::InTransaction() const { return !sqlite3_get_autocommit(conn_->db); }

void SqlSession::RollbackTransaction() {
  // ROLLBACK is issued only inside a transaction, and its result is not checked.
  if (InTransaction()) sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqlSession::Refresh() { sql::RefreshTables(*conn_); }

std::unique_ptr<SqlStatement> SqlSession::Prepare(const std::string& sql_text) {
  auto h = std::make_shared<sql::StatementHandle>();
  h->conn = conn_;
  // Stray ';' before the statement are nothing, as blanks are (also for the DDL test: a
  // leading ';' must not carry a CREATE past it). They become blanks, so lines still count.
  const size_t lead = sql::LeadingNothing(sql_text);
  std::string text = sql_text;
  // The semicolons become blanks rather than being removed, so byte offsets and line numbers in
  // error messages still match the text the user wrote.
  for (size_t i = 0; i < lead; ++i)
    if (text[i] == ';') text[i] = ' ';
  // If six characters match, lead + 6 is at most the size, where c_str() ends with a NUL byte that
  // is not an identifier character. So VACUUM and VACUUM INTO are refused, but VACUUMX is not.
  if (strncasecmp(text.c_str() + lead, "VACUUM", 6) == 0 &&
      !sql::IdentChar(uint8_t(text.c_str()[lead + 6])))
    throw EngineError(
        "VACUUM is not allowed: tables of the directory are compacted by packing them");
  if (sql::IsDdl(text)) {
    // DDL is never prepared by SQLite; it is parsed here and run by RunDdl when the statement is
    // executed.
    h->ddl = sql::ParseDdl(text);
    return std::make_unique<SqlStatement>(std::move(h));
  }
  h->utf8 = sql::QuoteDbSuffixes(sql::ToUtf8(text), conn_->tables);
  // The refusal is cleared so that only the authorizer's answer for this prepare can appear in the
  // error.
  conn_->refusal.clear();
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(conn_->db, h->utf8.c_str(), int(h->utf8.size()), &h->stmt, &tail) !=
      SQLITE_OK)
    throw EngineError(sql::ErrorText(*conn_, h->utf8));
  if (tail && *tail) {
    sqlite3_stmt* more = nullptr;
    // The rest of the text is prepared only to test it. Blanks and comments give no statement and
    // pass, while any further statement or a failure is refused.
    const int rc = sqlite3_prepare_v2(conn_->db, tail, -1, &more, nullptr);
    if (more) sqlite3_finalize(more);
    if (rc != SQLITE_OK || more) throw EngineError("Only one statement can be run at a time");
  }
  return std::make_unique<SqlStatement>(std::move(h));
}

}  // namespace tablorix
