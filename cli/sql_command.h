// tablorix-cli sql: statements and scripts run as the SQL window runs them.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/session.h"

namespace tablorix::cli {

// sql DIR ("STATEMENT" | -f FILE) [--format=text|csv|jsonl] [--param NAME=VALUE]...
// [-o OUT [--encoding=...]]
CommandSpec SqlCommand();

}  // namespace tablorix::cli
