// The command line's CSV and JSON lines, in UTF-8: one form of every value, whether `dump` reads
// it from the records or `sql` from a result. CSV lines end in CR LF (RFC 4180), JSON lines in
// LF. Numbers in general format, dates and times in ISO 8601, logical values true/false, binary
// values in base64 (in JSON as {"base64":"..."}), nulls empty in CSV and null in JSON.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/text_encoding.h"
#include "engine/types.h"
#include "engine/value.h"

namespace tablorix::exchange {

enum class DumpFormat { kCsv, kJsonl };

// A CSV field: between double quotes (doubled inside) when it holds a comma, a quote or a line
// break, or begins or ends with a blank.
void AppendCsvField(std::string_view utf8, std::string* out);
// A JSON string literal, quotes included.
void AppendJsonString(std::string_view utf8, std::string* out);
std::string JsonString(std::string_view utf8);
void AppendBase64(std::string_view bytes, std::string* out);
// A number in general format; in JSON, not-a-number and infinities are null.
void AppendRowNumber(double v, DumpFormat format, std::string* out);

// One value (text in Windows-1250) in its row form. `type` is the type of the field the value
// comes from (ftUnknown for a computed column): a logical field's 0 and 1 print as false and
// true.
void AppendRowValue(const Value& v, TFieldType type, DumpFormat format, std::string* out);

// UTF-8 text to `out` in `encoding` (Windows-1250 holds every letter the program's text has);
// false when the stream refused it.
bool WriteText(std::FILE* out, std::string_view utf8, common::TextEncoding encoding);

// Rows to a stream: the header line of the column names (CSV only, when asked), then one line per
// row, buffered.
class RowWriter {
 public:
  // `names` in UTF-8. The lines go out in `encoding` (UTF-8 on a terminal; a file may ask for
  // Windows-1250, or for a BOM first).
  RowWriter(DumpFormat format, const std::vector<std::string>& names, std::FILE* out,
            bool csv_header = true, common::TextEncoding encoding = common::TextEncoding::kUtf8);
  ~RowWriter();
  // `types[i]` as AppendRowValue takes it; shorter than `row` means ftUnknown.
  void Row(const std::vector<Value>& row, const std::vector<TFieldType>& types = {});
  // Writes what is buffered; false when the stream refused it.
  bool Flush();

 private:
  DumpFormat format_;
  common::TextEncoding encoding_;
  std::vector<std::string> keys_;  // JSON: "name": ; CSV: the header fields
  std::FILE* out_;
  std::string buf_;
};

}  // namespace tablorix::exchange
