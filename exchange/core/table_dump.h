// Writes every record of a table as CSV or JSON lines, in UTF-8, in the forms of row_writer.h.
#pragma once

#include <cstdio>
#include <string>

#include "engine/session.h"
#include "exchange/core/row_writer.h"

namespace tablorix::exchange {

// Writes all rows of the open cursor from the first, in the table's order. Returns the row count.
int64_t DumpTable(Cursor& cursor, DumpFormat format, std::FILE* out, bool csv_header = true);

}  // namespace tablorix::exchange
