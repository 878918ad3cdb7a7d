// tablorix-cli's commands, each declared once with its arguments and options.
#pragma once

#include "cli/options.h"

namespace tablorix::cli {

const Program& TablorixCli();

}  // namespace tablorix::cli
