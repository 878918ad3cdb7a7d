// tablorix-cli export and import: the export dialog's and the import window's work from the
// command line.
#pragma once

#include "cli/options.h"

namespace tablorix::cli {

// export DIR (TABLE | --sql "SELECT ...") FILE [--separator=;|tab|,||] [--quote=double|single|none]
// [--names] [--no-header] [--memo] [--encoding=windows-1250|utf-8|utf-8-bom]; FILE ending in
// .xls/.xlsx gives a worksheet.
CommandSpec ExportCommand();
// import DIR TABLE FILE [--columns=a,b,...]: prints the load's log. FILE is UTF-8 or
// Windows-1250, as its bytes are.
CommandSpec ImportCommand();

}  // namespace tablorix::cli
