// --encoding, the option of the commands that write files: Windows-1250 unless it says UTF-8.
#pragma once

#include <string>

#include "cli/options.h"
#include "common/core/text_encoding.h"

namespace tablorix::cli {

inline OptionSpec EncodingOption(std::string help) {
  return {.name = "--encoding",
          .value_name = "ENCODING",
          .help = std::move(help),
          .choices = {"windows-1250", "utf-8", "utf-8-bom"}};
}

// The encoding the command line asks for; Windows-1250 when it names none.
inline common::TextEncoding EncodingOf(const Invocation& inv) {
  return common::ParseEncodingName(inv.Value("--encoding", "windows-1250"))
      .value_or(common::TextEncoding::kWin1250);
}

}  // namespace tablorix::cli
