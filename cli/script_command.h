// tablorix-cli script: the whole-database script of a directory, as the program writes it.
#pragma once

#include "cli/options.h"

namespace tablorix::cli {

// script DIR [--mysql] [--data] [-o FILE]
CommandSpec ScriptCommand();

}  // namespace tablorix::cli
