// tablorix-cli's commands: reading tables (tables, describe, dump), the demo database, the
// maintenance actions (pack, empty, drop, add-index, drop-index), and the list of every command
// with the SQL, script, export and import commands declared in their own files.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/demo_database.h"
#include "cli/exchange_commands.h"
#include "cli/options.h"
#include "cli/script_command.h"
#include "cli/sql_command.h"
#include "common/core/project.h"
#include "engine/paradox/codec.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/table_file.h"
#include "engine/session.h"
#include "exchange/core/row_writer.h"
#include "exchange/core/table_dump.h"

using namespace tablorix;

namespace {

// Converts UTF-8 text from the command line to Windows-1250, the encoding the engine uses for
// table, index and field names, so every name argument passes through it before it reaches the
// session.
std::string W(const std::string& utf8) { return paradox::Utf8ToWin1250(utf8); }

// Opens the table exclusively and closes it again, so that a table someone else holds is
// refused with the action's own message before anything is changed.
bool ProveExclusive(Session& s, const std::string& table, const char* refusal) {
  try {
    OpenOptions o;
    o.exclusive = true;
    // The handle this returns is not kept, so the exclusive open only proves that the table can be
    // had at this moment; the action that follows opens the table again through the session.
    s.DbOpenTable(table, o);
    return true;
  } catch (const EngineError& e) {
    // The refusal text comes first and the engine's reason second; the reason is stored in
    // Windows-1250 and is converted back to UTF-8 for the terminal.
    std::fprintf(stderr, "%s\ntablorix-cli: %s\n", refusal,
                 paradox::Win1250ToUtf8(e.what()).c_str());
    return false;
  }
}

std::string Json(const std::string& win1250) {
  // Names come from the engine in Windows-1250, so they are converted to UTF-8 before JsonString
  // turns them into a JSON string.
  return exchange::JsonString(paradox::Win1250ToUtf8(win1250));
}

int Describe(Session& s, const std::string& table, bool json) {
  // The version, key flag, record count, block size and per-field type codes and sizes are read
  // from the table file's header, while names and required flags come from DbFieldDefs. The two
  // are paired by position, so h.fields must hold at least as many entries as defs.
  auto c = s.DbOpenTable(table);
  const auto& h = c->table_file().header();
  const auto& defs = c->DbFieldDefs();
  const auto indexes = c->DbIndexDefs();
  auto u = [](const std::string& t) { return paradox::Win1250ToUtf8(t); };
  if (json) {
    // The JSON object is built by hand as one string and written with a single fputs, ending in a
    // newline, so a reader gets one complete line per call.
    std::string o = "{\"table\":" + Json(c->table_name()) + ",\"version\":\"" + h.VersionText() +
                    "\",\"keyed\":" + (h.keyed() ? "true" : "false") +
                    ",\"records\":" + std::to_string(h.num_records) +
                    ",\"code_page\":" + std::to_string(c->code_page()) +
                    ",\"block_size\":" + std::to_string(h.block_size) + ",\"fields\":[";
    for (size_t i = 0; i < defs.size(); ++i) {
      if (i) o += ",";
      o += "{\"name\":" + Json(defs[i].name) + ",\"type\":\"" +
           paradox::FieldCodeName(h.fields[i].type) +
           "\",\"size\":" + std::to_string(h.fields[i].size) +
           ",\"required\":" + (defs[i].required ? "true" : "false") + "}";
    }
    o += "],\"indexes\":[";
    for (size_t i = 0; i < indexes.size(); ++i) {
      const auto& d = indexes[i];
      if (i) o += ",";
      o += "{\"name\":" + Json(d.name) + ",\"fields\":[";
      size_t start = 0;
      bool first = true;
      // Splits the ';'-joined field list. Using <= lets the last piece, which has no ';' after it,
      // be emitted too. For "A;B" the pieces are "A" (start 0, end 1), then "B" (start 2, end 3);
      // start then becomes 4 and the loop stops. An empty list yields one empty name.
      while (start <= d.fields.size()) {
        size_t end = d.fields.find(';', start);
        if (end == std::string::npos) end = d.fields.size();
        if (!first) o += ",";
        o += Json(d.fields.substr(start, end - start));
        first = false;
        start = end + 1;
      }
      // Each index option is a bit in d.options; b turns the masked value into a JSON literal, so
      // any set bit prints true.
      auto b = [](bool v) { return v ? "true" : "false"; };
      o += std::string("],\"primary\":") + b(d.options & ixPrimary) +
           ",\"unique\":" + b(d.options & ixUnique) +
           ",\"descending\":" + b(d.options & ixDescending) +
           ",\"case_insensitive\":" + b(d.options & ixCaseInsensitive) + "}";
    }
    o += "]}\n";
    std::fputs(o.c_str(), stdout);
    return 0;
  }
  // The text form prints the same header facts as the JSON form; the record count is printed with
  // %u straight from the header.
  std::printf("Table %s\n  version %s, %s, %u records, code page %d, block size %d\n",
              u(c->table_name()).c_str(), h.VersionText(), h.keyed() ? "keyed" : "not keyed",
              h.num_records, c->code_page(), h.block_size);
  std::printf("  Fields:\n");
  for (size_t i = 0; i < defs.size(); ++i)
    std::printf("    %-25s %-10s %3d%s\n", u(defs[i].name).c_str(),
                paradox::FieldCodeName(h.fields[i].type), h.fields[i].size,
                defs[i].required ? " required" : "");
  std::printf("  Indexes:\n");
  for (const auto& d : indexes) {
    std::string opts;
    if (d.options & ixPrimary) opts += " primary";
    if (d.options & ixUnique) opts += " unique";
    if (d.options & ixDescending) opts += " descending";
    if (d.options & ixCaseInsensitive) opts += " case-insensitive";
    // An index with an empty name is the primary index, so it is labelled <primary> instead of
    // showing a blank column.
    std::printf("    %-25s (%s)%s\n", d.name.empty() ? "<primary>" : u(d.name).c_str(),
                u(d.fields).c_str(), opts.c_str());
  }
  return 0;
}

int CmdTables(Session& s, const cli::Invocation&) {
  for (const auto& t : s.DbListTables()) std::printf("%s\n", paradox::Win1250ToUtf8(t).c_str());
  return 0;
}

int CmdDescribe(Session& s, const cli::Invocation& inv) {
  return Describe(s, W(inv.arguments[1]), inv.Has("--json"));
}

int CmdDump(Session& s, const cli::Invocation& inv) {
  // Any --format value other than "jsonl" falls back to CSV; the option's choices already limit it
  // to csv or jsonl.
  const exchange::DumpFormat f =
      inv.Value("--format") == "jsonl" ? exchange::DumpFormat::kJsonl : exchange::DumpFormat::kCsv;
  auto c = s.DbOpenTable(W(inv.arguments[1]));
  exchange::DumpTable(*c, f, stdout);
  // Flushing and checking the stream's error flag means a write failure on standard output gives
  // exit status 1 instead of a silent success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tablorix-cli: write error\n");
    return 1;
  }
  return 0;
}

// The Session pointer is ignored because this command is registered with opens_database false and
// directly, not through OnSession; DIR may not exist yet.
int CmdDemo(Session*, const cli::Invocation& inv) {
  const std::string& dir = inv.arguments[0];
  const bool force = inv.Has("--force");
  // A missing directory skips the check and goes straight to writing. An existing one is opened
  // only to list its tables, and any table at all refuses the command unless --force is given.
  if (!force && std::filesystem::is_directory(dir)) {
    Session s;
    s.DbOpenDatabase(dir);
    if (!s.DbListTables().empty()) {
      std::fprintf(stderr,
                   "tablorix-cli: %s already holds tables; --force replaces the demo tables\n",
                   dir.c_str());
      return 1;
    }
  }
  const auto counts = demo::WriteDemoDatabase(dir, force);
  std::printf("Demo database written to %s\n", dir.c_str());
  // WriteDemoDatabase reports each written table's name and row count, printed one line per table.
  for (const auto& [name, rows] : counts)
    std::printf("  %-10s %6lld rows\n", name.c_str(), static_cast<long long>(rows));
  return 0;
}

int CmdPack(Session& s, const cli::Invocation& inv) {
  const std::string table = W(inv.arguments[1]);
  // Each maintenance command proves exclusive access before changing anything, and each has its
  // own refusal text. DbPackTable reports failure by returning false, which gives exit status 1.
  if (!ProveExclusive(s, table, "Sikertelen megnyitás")) return 1;
  if (!s.DbPackTable(table, "PARADOX")) {
    std::fprintf(stderr, "Hiba a tömörítés közben\n");
    return 1;
  }
  std::printf("Tábla tömörítés kész\n");
  return 0;
}

int CmdEmpty(Session& s, const cli::Invocation& inv) {
  const std::string table = W(inv.arguments[1]);
  if (!ProveExclusive(s, table, "Error on open table exclusively")) return 1;
  s.DbEmptyTable(table);
  std::printf("Tábla üres\n");
  return 0;
}

int CmdDrop(Session& s, const cli::Invocation& inv) {
  const std::string table = W(inv.arguments[1]);
  if (!ProveExclusive(s, table, "Sikertelen megnyitás")) return 1;
  s.DbDeleteTable(table);
  std::printf("Tábla törölve\n");
  return 0;
}

int CmdAddIndex(Session& s, const cli::Invocation& inv) {
  // The flags are OR-ed together, so any mix of the four options can be given at once.
  TIndexOptions options = 0;
  if (inv.Has("--primary")) options |= ixPrimary;
  if (inv.Has("--unique")) options |= ixUnique;
  if (inv.Has("--descending")) options |= ixDescending;
  if (inv.Has("--case-insensitive")) options |= ixCaseInsensitive;
  const std::string table = W(inv.arguments[1]);
  if (!ProveExclusive(s, table, "Cannot open the table exclusively")) return 1;
  // arguments[2] is the index name and arguments[3] the ';'-joined fields. A primary index is
  // confirmed by its fields because its name argument is not used.
  s.DbAddIndex(table, W(inv.arguments[2]), W(inv.arguments[3]), options);
  if (options & ixPrimary)
    std::printf("Primary index created on %s\n", inv.arguments[3].c_str());
  else
    std::printf("Index created: %s\n", inv.arguments[2].c_str());
  return 0;
}

int CmdDropIndex(Session& s, const cli::Invocation& inv) {
  const std::string table = W(inv.arguments[1]);
  if (!ProveExclusive(s, table, "Tábla exkluzív megnyitás sikertelen")) return 1;
  // The name is passed through as given after conversion; per the argument's help, an empty name
  // or "Primary" selects the primary index.
  s.DbDeleteIndex(table, W(inv.arguments[2]));
  std::printf("Index törölve: %s\n", inv.arguments[2].c_str());
  return 0;
}

// A command that works on the session of its directory.
std::function<int(Session*, const cli::Invocation&)> OnSession(int (*run)(Session&,
                                                                          const cli::Invocation&)) {
  // Adapts a handler taking Session& to the Session* signature the program table stores. The
  // pointer is dereferenced unchecked, so only commands that open a database may be wrapped; demo
  // is registered without it.
  return [run](Session* s, const cli::Invocation& inv) { return run(*s, inv); };
}

// Shared argument specs: handlers rely on their order, reading DIR at inv.arguments[0] and TABLE
// at inv.arguments[1].
const cli::ArgumentSpec kDir{"DIR", cli::ValueKind::kDirectory, "the directory of tables"};
const cli::ArgumentSpec kTable{"TABLE", cli::ValueKind::kTable,
                               "a table of DIR, named with or without .DB"};

cli::Program TheProgram() {
  using cli::ArgumentSpec;
  using cli::CommandSpec;
  using cli::OptionSpec;
  using cli::ValueKind;
  cli::Program p;
  p.name = "tablorix-cli";
  p.version = project::Version();
  p.date = project::ReleaseDate();
  p.summary = "the command-line companion of Tablorix, for directories of Paradox tables";
  p.description =
      "Every command works on DIR, a directory of Paradox tables, as the desktop program "
      "does: the same engine reads and writes the tables, the same code makes the scripts and "
      "the exports.\n\n"
      "Names and texts on the command line and in script files are UTF-8. Generated scripts and "
      "exports are written in Windows-1250, as the program writes them. Errors go to standard "
      "error with a non-zero exit status.";
  // Drains the engine's pending notices and prints each on standard error, converted from
  // Windows-1250 to UTF-8 and prefixed with the program name.
  p.report_notices = [] {
    for (const std::string& n : Session::TakeNotices())
      std::fprintf(stderr, "tablorix-cli: %s\n", paradox::Win1250ToUtf8(n).c_str());
  };
  // Handlers index inv.arguments by the positions declared in each entry's arguments list, so
  // reordering or inserting arguments here must be matched in the command's function.
  p.commands = {
      {.name = "tables",
       .summary = "list the tables of DIR, one name per line",
       .arguments = {kDir},
       .run = OnSession(CmdTables)},
      {.name = "describe",
       .summary =
           "show a table's version, key, record count, code page, block size, fields and indexes",
       .arguments = {kDir, kTable},
       .options = {{.name = "--json", .help = "print one JSON object instead of text"}},
       .run = OnSession(CmdDescribe)},
      {.name = "dump",
       .summary = "print every record of a table in the table's order",
       .arguments = {kDir, kTable},
       .options = {{.name = "--format",
                    .value_name = "FORMAT",
                    .help = "the output format (default csv)",
                    .choices = {"csv", "jsonl"}}},
       .run = OnSession(CmdDump)},
      {.name = "demo",
       .summary = "write the demo database into DIR",
       .arguments = {{"DIR", ValueKind::kDirectory, "the directory to write; made when missing"}},
       .options = {{.name = "--force",
                    .help = "replace the demo tables of a directory that already holds tables"}},
       .description = "A directory that already holds tables is refused unless --force is given.",
       .opens_database = false,
       .run = CmdDemo},
      {.name = "pack",
       .summary = "compact a table and rebuild its indexes and blobs",
       .arguments = {kDir, kTable},
       .run = OnSession(CmdPack)},
      {.name = "empty",
       .summary = "delete every record of a table, keeping its structure and indexes",
       .arguments = {kDir, kTable},
       .run = OnSession(CmdEmpty)},
      {.name = "drop",
       .summary = "delete a table with all its companion files",
       .arguments = {kDir, kTable},
       .run = OnSession(CmdDrop)},
      {.name = "add-index",
       .summary = "add an index to a table",
       .arguments = {kDir,
                     kTable,
                     {"NAME", ValueKind::kText, "the index's name (not used by --primary)"},
                     {"FIELDS", ValueKind::kText, "the index's fields, joined by ';'"}},
       .options = {{.name = "--primary", .help = "make the primary index (the table's key)"},
                   {.name = "--unique", .help = "refuse two records with the same key"},
                   {.name = "--descending", .help = "order from the largest key down"},
                   {.name = "--case-insensitive", .help = "compare texts ignoring letter case"}},
       .run = OnSession(CmdAddIndex)},
      {.name = "drop-index",
       .summary = "delete an index of a table",
       .arguments = {kDir,
                     kTable,
                     {"NAME", ValueKind::kText,
                      "the index; empty or \"Primary\" for the primary index"}},
       .run = OnSession(CmdDropIndex)},
      cli::SqlCommand(),
      cli::ScriptCommand(),
      cli::ExportCommand(),
      cli::ImportCommand(),
  };
  return p;
}

}  // namespace

namespace tablorix::cli {

const Program& TablorixCli() {
  // The program description is built once, on the first call, as a function-local static whose
  // initialisation C++ makes thread-safe; later calls return the same object.
  static const Program program = TheProgram();
  return program;
}

}  // namespace tablorix::cli
