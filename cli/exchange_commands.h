// tablorix-cli export and import: the export dialog's and the import window's work from the
// command line.
#pragma once

#include "cli/options.h"

namespace tablorix::cli {

// export DIR (TABLE | --sql "SELECT ...") FILE [--separator=;|tab|,||] [--quote=double|single|none]
// [--names] [--no-header] [--memo]; FILE ending in .xls/.xlsx gives a worksheet.
CommandSpec ExportCommand();
// import DIR TABLE FILE [--columns=a,b,...]: prints the load's log.
CommandSpec ImportCommand();

}  // namespace tablorix::cli
