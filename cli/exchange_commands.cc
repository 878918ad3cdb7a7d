// tablorix-cli export and import. Names and SQL arrive in UTF-8 and go to the engine in
// Windows-1250; exports are written in Windows-1250 unless --encoding says otherwise, imports
// are read in the encoding their bytes are in, as the windows write and read them.
#include "cli/exchange_commands.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "cli/encoding_option.h"
#include "common/core/Seged.h"
#include "engine/dataset.h"
#include "engine/paradox/codepage.h"
#include "engine/sql/query_dataset.h"
#include "engine/sql/sql_session.h"
#include "exchange/core/Betolt.h"
#include "exchange/core/Hatarolt.h"

namespace tablorix::cli {
namespace {

// U turns the engine's Windows-1250 text into UTF-8 for the terminal, and W turns command-line
// UTF-8 into Windows-1250 before it reaches the engine.
std::string U(const std::string& win1250) { return paradox::Win1250ToUtf8(win1250); }
std::string W(const std::string& utf8) { return paradox::Utf8ToWin1250(utf8); }

}  // namespace

// Reads the options, builds a dataset over either the SELECT or the named table, then writes a
// worksheet or delimited text depending on FILE's extension; returns 0 on success and 1 when the
// text export fails.
int CmdExport(Session& session, const Invocation& inv) {
  exchange::TextExportOptions options;
  const std::string separator = inv.Value("--separator", ";");
  // The parser only lets the declared choices through, so the value is never empty: "tab" becomes
  // a tab character and any other choice gives its single character.
  options.separator = separator == "tab" ? '\t' : separator[0];
  const std::string quote = inv.Value("--quote", "double");
  // "none" leaves quote at 0, meaning texts are written without quotes.
  options.quote = quote == "double" ? '"' : quote == "single" ? '\'' : 0;
  options.field_names = inv.Has("--names");
  options.no_header = inv.Has("--no-header");
  options.memo_as_text = inv.Has("--memo");
  options.encoding = EncodingOf(inv);
  const bool have_sql = inv.Has("--sql");
  const std::string sql = inv.Value("--sql");
  // DIR TABLE FILE, or DIR FILE with --sql.
  if (inv.arguments.size() != (have_sql ? 2u : 3u))
    throw UsageError{have_sql ? "give FILE after DIR, no TABLE with --sql" : "missing FILE"};
  // FILE is the last argument in both shapes: DIR TABLE FILE and DIR FILE.
  const std::string& file = inv.arguments.back();
  // DIR is dropped because RunProgram has already opened it, so positional[0] is TABLE when --sql
  // is absent.
  const std::vector<std::string> positional(inv.arguments.begin() + 1, inv.arguments.end());

  // Declared before dataset so that C++ destroys them after it: the dataset refers to the cursor
  // or the prepared statement, and must not outlive them.
  std::unique_ptr<Cursor> cursor;
  std::unique_ptr<SqlSession> sql_session;
  std::unique_ptr<Dataset> dataset;
  if (have_sql) {
    sql_session = std::make_unique<SqlSession>(session);
    dataset = std::make_unique<QueryDataset>(sql_session->Prepare(W(sql)));
  } else {
    cursor = session.DbOpenTable(W(positional[0]));
    dataset = std::make_unique<TableDataset>(*cursor);
  }
  const FormatSettings settings;
  exchange::TextExport exp(*dataset);
  // Worksheets ignore the delimited-text options. Their errors are not caught here, so RunProgram
  // reports them and returns 1.
  if (exchange::ExportKindOf(file) != exchange::ExportFileKind::kText) {
    exp.ExportToWorksheet(file, settings);
    return 0;
  }
  // Only the text export's errors are caught here. The prefix and the message are both in
  // Windows-1250, so the whole line is converted at once.
  try {
    exp.Run(file, options, settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", U(std::string(exchange::kExportErrorPrefix) + e.what()).c_str());
    return 1;
  }
  // The file name is already UTF-8, as typed, so only the engine's suffix is converted.
  std::printf("%s\n", (file + U(exchange::kExportDoneSuffix)).c_str());
  return 0;
}

// Loads FILE into TABLE and prints the load's log, optionally keeping only the columns named by
// --columns.
int CmdImport(Session& session, const Invocation& inv) {
  std::vector<std::string> wanted;
  const bool have_columns = inv.Has("--columns");
  // The list is converted to Windows-1250 before splitting. Empty pieces, as in "a,,b" or a
  // trailing comma, are skipped, and names are lower-cased for the case-insensitive matches below.
  std::stringstream list(W(inv.Value("--columns")));
  for (std::string name; std::getline(list, name, ',');)
    if (!name.empty()) wanted.push_back(common::LowerCase(name));
  // All three arguments are required, so the parser guarantees indexes 1 and 2 exist.
  const std::string table = W(inv.arguments[1]);
  const std::string& file = inv.arguments[2];

  std::vector<exchange::ImportColumn> columns;
  exchange::FillColumnList(file, &columns);
  // Without --columns, each column keeps the checked state FillColumnList gave it.
  if (have_columns) {
    // An unknown name becomes a UsageError, which RunProgram reports with the usage line and
    // status 2 before anything is loaded.
    for (const std::string& name : wanted) {
      bool found = false;
      for (const auto& c : columns) found = found || common::SameText(c.name, name);
      if (!found) throw UsageError{"no column " + U(name) + " in " + file};
    }
    // Exactly the named columns are checked; naming a column twice has no further effect.
    for (auto& c : columns) {
      c.checked = false;
      for (const std::string& name : wanted)
        c.checked = c.checked || common::SameText(c.name, name);
    }
  }
  exchange::ImportOutcome outcome;
  // The log is printed whether the load succeeds or stops with an ImportError, so the lines
  // processed before the failure are still shown.
  auto print_log = [&] {
    for (const std::string& line : outcome.log) std::printf("%s\n", U(line).c_str());
  };
  try {
    exchange::LoadImportFile(session, table, file, columns, FormatSettings{}, &outcome);
  } catch (const exchange::ImportError& e) {
    print_log();
    std::fprintf(stderr, "tablorix-cli: Sor: %d Hiba: %s\n", e.line(), U(e.what()).c_str());
    return 1;
  }
  print_log();
  return 0;
}

namespace {

// The shared first argument of both commands.
const ArgumentSpec kDir{"DIR", ValueKind::kDirectory, "the directory of tables"};

}  // namespace

// FILE's trailing true leaves two required arguments, so DIR FILE with --sql passes the parser and
// CmdExport checks the exact count. Because the synopsis contains "--sql", UsageLine does not list
// that option again.
CommandSpec ExportCommand() {
  return {
      .name = "export",
      .summary = "export a table or a SELECT's rows to delimited text or an Excel worksheet",
      .arguments = {kDir,
                    {"TABLE", ValueKind::kTable, "the table to export (not with --sql)"},
                    {"FILE", ValueKind::kFile,
                     "the file to write: a worksheet when it ends in .xls or .xlsx", true}},
      .options = {{.name = "--sql",
                   .value_name = "SELECT",
                   .help = "export the rows of this statement instead of a table"},
                  {.name = "--separator",
                   .value_name = "SEPARATOR",
                   .help = "between the fields of delimited text (default ;)",
                   .choices = {";", "tab", ",", "|"}},
                  {.name = "--quote",
                   .value_name = "QUOTE",
                   .help = "around texts (default double)",
                   .choices = {"double", "single", "none"}},
                  {.name = "--names", .help = "a first line of the field names"},
                  {.name = "--no-header", .help = "no header line"},
                  {.name = "--memo", .help = "memo fields as their text"},
                  EncodingOption("of delimited text (default windows-1250); worksheets carry "
                                 "their own")},
      .synopsis = "DIR (TABLE | --sql \"SELECT ...\") FILE",
      .run = [](Session* s, const Invocation& inv) { return CmdExport(*s, inv); },
  };
}

// With no synopsis, the usage line lists DIR TABLE FILE in declaration order.
CommandSpec ImportCommand() {
  return {
      .name = "import",
      .summary = "load a ';'-separated text file into a table, printing the load's log",
      .arguments = {kDir,
                    {"TABLE", ValueKind::kTable, "the table to load into"},
                    {"FILE", ValueKind::kFile, "the text file, its first line the column names"}},
      .options = {{.name = "--columns",
                   .value_name = "NAMES",
                   .help = "load only these columns of the file, names separated by commas"}},
      .description =
          "FILE is read as UTF-8 when its bytes are (a BOM, or valid multi-byte "
          "sequences), else as Windows-1250, a piece at a time. Each line is one "
          "record; a line that cannot be read or stored is logged and the load goes "
          "on.",
      .run = [](Session* s, const Invocation& inv) { return CmdImport(*s, inv); },
  };
}

}  // namespace tablorix::cli
