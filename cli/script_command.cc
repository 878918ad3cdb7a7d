// tablorix-cli script: DatabaseScript's text in the engine flavour or MySQL's, with or without
// the rows, on standard output or into a file; Windows-1250 bytes with CR LF lines, unchanged.
#include "cli/script_command.h"

#include <cstdio>

#include "engine/format_settings.h"
#include "scripts/core/database_script.h"

namespace tablorix::cli {

namespace {

int CmdScript(Session& session, const Invocation& inv) {
  const scripts::SqlFlavour flavour =
      inv.Has("--mysql") ? scripts::SqlFlavour::kMySql : scripts::SqlFlavour::kEngine;
  const bool with_data = inv.Has("--data");
  const std::string file = inv.Value("-o");
  // Built whole before anything is written: a failing table leaves no half script behind.
  const std::string text = scripts::DatabaseScript(session, flavour, with_data, FormatSettings{});
  std::FILE* out = file.empty() ? stdout : std::fopen(file.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "tablorix-cli: cannot write %s\n", file.c_str());
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool flushed = file.empty() ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !flushed) {
    std::fprintf(stderr, "tablorix-cli: write error%s%s\n", file.empty() ? "" : ": ", file.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

CommandSpec ScriptCommand() {
  return {
      .name = "script",
      .summary = "write the whole-database script of DIR: CREATE TABLE, indexes, and the rows",
      .arguments = {{"DIR", ValueKind::kDirectory, "the directory of tables"}},
      .options = {{.name = "--mysql", .help = "in MySQL's SQL instead of the engine's"},
                  {.name = "--data", .help = "with every table's rows as INSERT statements"},
                  {.name = "-o",
                   .value_name = "FILE",
                   .help = "write the script into FILE instead of standard output",
                   .kind = ValueKind::kFile}},
      .description = "The script is Windows-1250 text with CR LF lines, as the program writes it.",
      .run = [](Session* s, const Invocation& inv) { return CmdScript(*s, inv); },
  };
}

}  // namespace tablorix::cli
