// tablorix-cli script: DatabaseScript's text in the engine flavour or MySQL's, with or without
// the rows, on standard output or into a file; CR LF lines in Windows-1250, or in UTF-8 with
// --encoding (the MySQL flavour's first line names the encoding).
#include "cli/script_command.h"

#include <cstdio>

#include "common/core/text_encoding.h"
#include "engine/format_settings.h"
#include "scripts/core/database_script.h"

namespace tablorix::cli {

int CmdScript(Session& session, const std::vector<std::string>& args) {
  scripts::SqlFlavour flavour = scripts::SqlFlavour::kEngine;
  bool with_data = false;
  std::string file;
  common::TextEncoding encoding = common::TextEncoding::kWin1250;
  bool usage = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--mysql") {
      flavour = scripts::SqlFlavour::kMySql;
    } else if (args[i] == "--data") {
      with_data = true;
    } else if (args[i] == "-o" && i + 1 < args.size() && file.empty()) {
      file = args[++i];
    } else if (args[i].rfind("--encoding=", 0) == 0 &&
               common::ParseEncodingName(args[i].substr(11))) {
      encoding = *common::ParseEncodingName(args[i].substr(11));
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fputs(
        "usage: tablorix-cli script DIR [--mysql] [--data] [-o FILE]\n"
        "                           [--encoding=windows-1250|utf-8|utf-8-bom]\n",
        stderr);
    return 2;
  }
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

}  // namespace tablorix::cli
