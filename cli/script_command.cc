// tablorix-cli script: DatabaseScript's text in the engine flavour or MySQL's, with or without
// the rows, on standard output or into a file; CR LF lines in Windows-1250, or in UTF-8 with
// --encoding (the MySQL flavour's first line names the encoding).
#include "cli/script_command.h"

#include <cstdio>

#include "cli/encoding_option.h"
#include "common/core/text_encoding.h"
#include "engine/format_settings.h"
#include "scripts/core/database_script.h"

namespace tablorix::cli {

namespace {

int CmdScript(Session& session, const Invocation& inv) {
  const scripts::SqlFlavour flavour =
      inv.Has("--mysql") ? scripts::SqlFlavour::kMySql : scripts::SqlFlavour::kEngine;
  const bool with_data = inv.Has("--data");
  const std::string file = inv.Value("-o");
  const common::TextEncoding encoding = EncodingOf(inv);
  // Built whole before anything is written: a failing table leaves no half script behind.
  const std::string text = common::EncodeFromProgram(
      scripts::DatabaseScript(session, flavour, with_data, FormatSettings{}, encoding), encoding);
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
                   .kind = ValueKind::kFile},
                  EncodingOption("the script's encoding (default windows-1250)")},
      .description =
          "The script is text with CR LF lines, in Windows-1250 as the program writes "
          "it unless --encoding asks for UTF-8. The MySQL script begins with SET NAMES "
          "for its encoding, and its tables hold any letter (utf8mb4) and compare their "
          "keys exactly (utf8mb4_bin), whatever the server's defaults.",
      .run = [](Session* s, const Invocation& inv) { return CmdScript(*s, inv); },
  };
}

}  // namespace tablorix::cli
