// tablorix-cli sql: a SELECT prints its rows (aligned text, CSV or JSON lines), other statements
// report the rows they changed, a script file is cut at ";" like the SQL window cuts it.
#include "cli/sql_command.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <map>

#include "cli/encoding_option.h"
#include "common/core/text_encoding.h"
#include "engine/paradox/codepage.h"
#include "engine/sql/sql_session.h"
#include "exchange/core/row_writer.h"
#include "workspace/core/run_sql.h"

namespace tablorix::cli {
namespace {

// How a SELECT's rows print. kText is the aligned table built below. kCsv and kJsonl go through
// the same row writer that dump uses.
enum class Format { kText, kCsv, kJsonl };

// Ctrl+C: the running statement is interrupted (its changes undone) and no further one starts.
volatile std::sig_atomic_t g_interrupted = 0;
// Only stores the flag. BeforeStatement and StopRequested read it, so a running statement is asked
// to stop and no later statement starts.
void OnInterrupt(int) { g_interrupted = 1; }

// The engine's text is Windows-1250. Everything printed to the terminal, or matched against
// --param names, passes through here to become UTF-8.
std::string U(const std::string& win1250) { return paradox::Win1250ToUtf8(win1250); }

// Counts characters, not bytes, for aligning columns: every byte except a UTF-8 continuation byte
// (10xxxxxx) counts once, so "Szűcs Réka" is 12 bytes but width 10.
size_t Width(const std::string& utf8) {
  size_t n = 0;
  for (char ch : utf8) n += (uint8_t(ch) & 0xC0) != 0x80;
  return n;
}

// Two upper-case hex digits per byte, high nibble first: a byte 0x3C becomes "3C", and an empty
// value gives an empty string.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    out += kDigits[uint8_t(ch) >> 4];
    out += kDigits[uint8_t(ch) & 15];
  }
  return out;
}

// Only the aligned text form calls this. A bytes value prints as hex, and every other value as
// FormatValue's text converted to UTF-8.
std::string Cell(const Value& v) {
  if (v.kind() == Value::Kind::kBytes) return Hex(v.as_string());
  return U(FormatValue(v));
}

// Where a SELECT's rows go: standard output (UTF-8), or the file of -o in its encoding.
struct RowsOut {
  // Standard output unless -o opened a file; CmdSql closes a file it opened and never closes
  // stdout.
  std::FILE* file = stdout;
  common::TextEncoding encoding = common::TextEncoding::kUtf8;
  bool bom_due = false;  // a UTF-8 file with a BOM that has nothing written yet
  // Writes one line with its newline in `encoding`. While bom_due is set, the BOM goes first,
  // once, so it lands at the very start of the file whichever line comes first.
  void Line(const std::string& utf8) {
    if (bom_due) std::fputs(common::kUtf8Bom, file), bom_due = false;
    exchange::WriteText(file, utf8 + "\n", encoding);
  }
};

// Prints the rows of a SELECT; the host reports errors of the steps.
void PrintRows(SqlStatement& st, Format format, RowsOut& to) {
  // Runs the query. The column names are converted to UTF-8 once and serve both as the text header
  // and as the writer's field names for CSV and JSON lines.
  auto r = st.Query();
  std::vector<std::string> names;
  for (const auto& n : r->column_names()) names.push_back(U(n));
  if (format == Format::kCsv || format == Format::kJsonl) {
    // The same lines as `dump` prints: one writer for both.
    std::vector<TFieldType> types;
    // Each column's field type comes from its source field, or is ftUnknown for a column with
    // none, such as count(*), so values are formatted the way dump formats them.
    for (size_t i = 0; i < names.size(); ++i) {
      TFieldDef field;
      types.push_back(r->SourceField(int(i), &field) ? field.type : TFieldType::ftUnknown);
    }
    // When the BOM is still due, the writer is handed the UTF-8-with-BOM encoding instead, and
    // bom_due is cleared so Line adds no second BOM afterwards.
    exchange::RowWriter out(
        format == Format::kCsv ? exchange::DumpFormat::kCsv : exchange::DumpFormat::kJsonl, names,
        to.file, true, to.bom_due ? common::TextEncoding::kUtf8Bom : to.encoding);
    to.bom_due = false;
    while (r->Next()) out.Row(r->row(), types);
    return;
  }
  // Aligned text: column widths from the first rows, later rows printed as they come.
  constexpr size_t kMeasured = 1000;
  std::vector<std::vector<std::string>> head;
  bool more = true;
  // Buffers up to kMeasured rows. `more` keeps the last Next() result, so when the result ends
  // within these rows, Next() is not called again after it returned false.
  while (head.size() < kMeasured && (more = r->Next())) {
    std::vector<std::string> cells;
    for (const Value& v : r->row()) cells.push_back(Cell(v));
    head.push_back(std::move(cells));
  }
  std::vector<size_t> widths;
  for (const auto& n : names) widths.push_back(Width(n));
  // Each width is the larger of the header's width and the widest cell, but a cell counts as at
  // most 60 characters; a longer one still prints whole and only its own line runs out of
  // alignment. Example: AZON and NEV with the row 3, Szűcs Réka give widths 4 and 10.
  for (const auto& row : head)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], std::min<size_t>(Width(row[i]), 60));
  // Joins cells with " | " and pads every cell but the last to its column's width. CR, LF and tab
  // become spaces so that a row stays on one terminal line.
  auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      std::string c = cells[i];
      for (char& ch : c)
        if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
      line += (i ? " | " : "") + c;
      if (i + 1 < cells.size() && Width(c) < widths[i]) line.append(widths[i] - Width(c), ' ');
    }
    to.Line(line);
  };
  print(names);
  std::string rule;
  // Dashes for each width, joined by "-+-": widths 4 and 10 give -----+----------- under "AZON |
  // NEV", the extra dashes matching the spaces around the bars.
  for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
  to.Line(rule);
  size_t count = 0;
  for (const auto& row : head) print(row), ++count;
  // Rows after the first kMeasured print as they arrive, with the widths already fixed.
  while (more && r->Next()) {
    std::vector<std::string> cells;
    for (const Value& v : r->row()) cells.push_back(Cell(v));
    print(cells);
    ++count;
  }
  // Singular only for exactly one row: "(1 row)"; otherwise "(0 rows)", "(2 rows)" and so on.
  to.Line("(" + std::to_string(count) + (count == 1 ? " row)" : " rows)"));
}

// The SQL window's part played on a terminal: parameters come from --param, messages go to
// stdout, errors to stderr.
class CliHost : public workspace::RunSqlHost {
 public:
  // The host keeps its own copy of RowsOut, so the BOM state it clears is its own; CmdSql keeps
  // the original only to close the file.
  CliHost(Format format, std::map<std::string, std::string> params, RowsOut rows)
      : format_(format), params_(std::move(params)), rows_(rows) {}
  bool failed = false;

  // Looks the parameter up by its prompt, converted to UTF-8 and upper-cased to match CmdSql's
  // upper-cased keys, so --param n=2 answers :N. The value goes back in Windows-1250. When no
  // value was given, it prints a message and returns false.
  bool InputText(const std::string&, const std::string& prompt, std::string* value) override {
    std::string key = U(prompt);
    for (char& ch : key) ch = char(std::toupper(uint8_t(ch)));
    auto it = params_.find(key);
    if (it == params_.end()) {
      std::fprintf(stderr, "tablorix-cli: no --param given for %s\n", U(prompt).c_str());
      return false;
    }
    *value = paradox::Utf8ToWin1250(it->second);
    return true;
  }
  // Marks the run failed, which makes the exit status 1, and removes the CR of each CR LF so the
  // message prints with plain newlines on standard error.
  void ShowError(const std::string& text) override {
    failed = true;
    std::string t = U(text);
    for (size_t at; (at = t.find("\r\n")) != std::string::npos;) t.erase(at, 1);
    std::fprintf(stderr, "%s\n", t.c_str());
  }
  void ShowInfo(const std::string& text) override { std::printf("%s\n", U(text).c_str()); }
  // The caption goes to standard error as "Line: …"; after a syntax error on a statement's second
  // line, it reads "Line: 2".
  void SetCaption(const std::string& text) override {
    std::fprintf(stderr, "Line: %s\n", U(text).c_str());
  }
  // A SELECT's result prints here, in the format and to the destination fixed when the host was
  // made.
  void OpenResult(std::unique_ptr<SqlStatement> st) override { PrintRows(*st, format_, rows_); }
  void RefreshLists() override {}
  // Once Ctrl+C has set the flag, no further statement of a script starts.
  bool BeforeStatement(int, int) override { return g_interrupted == 0; }
  bool StopRequested() override { return g_interrupted != 0; }
  // Marks the run stopped, which CmdSql turns into exit status 130.
  void ShowStopped(const std::string& text) override {
    stopped = true;
    std::fprintf(stderr, "%s\n", U(text).c_str());
  }
  bool stopped = false;

 private:
  Format format_;
  std::map<std::string, std::string> params_;
  RowsOut rows_;
};

}  // namespace

// Reads the options and turns the statement or script file into the program's Windows-1250 text.
// It then opens the -o destination, runs the text with SIGINT caught, and checks for write errors
// before choosing the exit status.
int CmdSql(Session& session, const Invocation& inv) {
  const std::string format_name = inv.Value("--format", "text");
  // No other name reaches here, since --format declares its choices; text is the default.
  const Format format = format_name == "csv"     ? Format::kCsv
                        : format_name == "jsonl" ? Format::kJsonl
                                                 : Format::kText;
  std::map<std::string, std::string> params;
  // Each --param NAME=VALUE becomes an upper-cased key without a leading colon, so n=2, N=2 and
  // :n=2 all give N. A later one for the same name replaces an earlier one. A text with no "=", or
  // with nothing before it, is a usage error (status 2).
  for (const std::string& p : inv.Values("--param")) {
    const size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError{"--param needs NAME=VALUE: " + p};
    std::string key = p.substr(0, eq);
    if (!key.empty() && key[0] == ':') key.erase(0, 1);
    for (char& ch : key) ch = char(std::toupper(uint8_t(ch)));
    params[key] = p.substr(eq + 1);
  }
  const std::string file = inv.Value("-f");
  // Argument 0 is DIR, so a second argument is the STATEMENT. Exactly one of STATEMENT and -f must
  // be given, which the declaration cannot express since STATEMENT is optional.
  const bool have_text = inv.arguments.size() > 1;
  if (have_text == inv.Has("-f"))
    throw UsageError{have_text ? "give STATEMENT or -f FILE, not both" : "missing STATEMENT"};
  const std::string text = inv.Argument(1);
  // A script file in the encoding its bytes are in; a statement in UTF-8, as the terminal gives
  // it. A character the program's text cannot carry stops everything before it runs.
  common::ProgramText sql;
  if (inv.Has("-f")) {
    try {
      sql = common::DecodeToProgram(common::ReadFileBytes(file));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tablorix-cli: cannot read %s: %s\n", file.c_str(), U(e.what()).c_str());
      return 1;
    }
  } else {
    common::Utf8ToProgram(text, &sql.text, &sql.lost);
  }
  // Reports only the first character Windows-1250 lacks, with its line, and runs nothing. The
  // file's name leads the message when there is one.
  if (!sql.lost.empty()) {
    std::fprintf(stderr, "tablorix-cli: %s%sline %d: %s has no place in Windows-1250\n",
                 file.c_str(), file.empty() ? "" : ": ", sql.lost.front().line,
                 common::DescribeLostChar(sql.lost.front()).c_str());
    return 1;
  }
  const std::string& sql_text = sql.text;
  RowsOut rows;
  const std::string out_file = inv.Value("-o");
  // -o takes only a SELECT's rows, written in the --encoding, with a BOM before the first line for
  // UTF-8 with BOM. Statement messages stay on standard output.
  if (!out_file.empty()) {
    rows.file = std::fopen(out_file.c_str(), "wb");
    if (!rows.file) {
      std::fprintf(stderr, "tablorix-cli: cannot write %s\n", out_file.c_str());
      return 1;
    }
    rows.encoding = EncodingOf(inv);
    rows.bom_due = rows.encoding == common::TextEncoding::kUtf8Bom;
  }
  // Closes an -o file on every way out of CmdSql from here on, early returns and exceptions
  // included; stdout is never closed.
  struct CloseRows {
    RowsOut& rows;
    ~CloseRows() {
      if (rows.file != stdout) std::fclose(rows.file);
    }
  } close_rows{rows};
  // sql_session is declared before host, so host is destroyed first; this is why the interrupt
  // poll that refers to host is removed again below.
  SqlSession sql_session(session);
  CliHost host(format, std::move(params), rows);
  // Catches Ctrl+C for this run only, keeping the previous handler in `before` for restoring
  // afterwards. The flag is cleared only after the handler is in place.
  struct sigaction action = {}, before = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &before);
  g_interrupted = 0;
  // A script file or a SELECT runs the way the SQL window runs its text, a script being cut at
  // ";". Any other single statement runs whole below.
  if (inv.Has("-f") || workspace::IsSelectText(sql_text)) {
    workspace::RunSql(sql_session, sql_text, host);
  } else {
    // A statement runs as it stands: also one that a script would cut at a ";" in a string.
    sql_session.SetInterruptPoll([&host] { return host.StopRequested(); });
    try {
      host.ShowInfo(workspace::DoneMessage(workspace::RunStatement(sql_session, sql_text, host)));
    } catch (const SqlInterrupted&) {
      host.ShowStopped(workspace::StoppedMessage(0, 1));
    } catch (const EngineError& e) {
      workspace::ReportSqlError(host, e.what());
    }
    // Removed because host is destroyed before sql_session.
    sql_session.SetInterruptPoll(nullptr);
  }
  sigaction(SIGINT, &before, nullptr);
  // Buffered output can fail as late as the flush; a failure found here gives status 1 before the
  // stopped or failed state is considered.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) ||
      (rows.file != stdout && (std::fflush(rows.file) != 0 || std::ferror(rows.file)))) {
    std::fprintf(stderr, "tablorix-cli: write error\n");
    return 1;
  }
  if (host.stopped) return 130;  // as a shell reports a command ended by Ctrl+C
  // 1 when any SQL error was shown, else 0.
  return host.failed ? 1 : 0;
}

// STATEMENT is declared optional so the parser accepts DIR alone or DIR with -f, and CmdSql then
// requires exactly one of the two. The synopsis is spelled out because one made from the arguments
// could not show that choice.
CommandSpec SqlCommand() {
  return {
      .name = "sql",
      .summary = "run an SQL statement or script on the tables of DIR",
      .arguments = {{"DIR", ValueKind::kDirectory, "the directory of tables"},
                    {"STATEMENT", ValueKind::kText, "the statement to run", true}},
      .options = {{.name = "-f",
                   .value_name = "FILE",
                   .help = "run the script in FILE instead of a STATEMENT",
                   .kind = ValueKind::kFile},
                  {.name = "--format",
                   .value_name = "FORMAT",
                   .help = "how a SELECT prints its rows (default text: aligned columns)",
                   .choices = {"text", "csv", "jsonl"}},
                  {.name = "--param",
                   .value_name = "NAME=VALUE",
                   .help = "the value of the parameter :NAME",
                   .repeatable = true},
                  {.name = "-o",
                   .value_name = "OUT",
                   .help = "write a SELECT's rows into OUT instead of standard output",
                   .kind = ValueKind::kFile},
                  EncodingOption("of the rows written with -o (default windows-1250)")},
      .synopsis = "DIR (\"STATEMENT\" | -f FILE)",
      .description =
          "A STATEMENT runs as it stands. A FILE runs as the SQL window runs its text: a SELECT "
          "prints its rows; anything else is cut at every \";\" and each statement runs in "
          "turn, also the last one without a \";\"; the changes are made durable in groups (at "
          "most 50,000 statements or half a second), each statement staying whole. "
          "Parameters (:NAME) are integers, given with --param, for a SELECT too. Ctrl+C stops "
          "the running statement, undoing its changes; the exit status is then 130.\n\n"
          "A FILE is read as UTF-8 when its bytes are (a BOM, or valid multi-byte sequences), "
          "else as Windows-1250; a character Windows-1250 cannot hold is named, and nothing "
          "runs. The rows print in UTF-8; with -o they go to OUT in Windows-1250 unless "
          "--encoding says otherwise.",
      .run = [](Session* s, const Invocation& inv) { return CmdSql(*s, inv); },
  };
}

}  // namespace tablorix::cli
