// The CSV import (the import window's core): the file format, the column list built from its
// first line, and the load of its data lines into a table with the load's log.
//
// File format: lines ended by CR LF, LF or CR; every line is one record; values separated by
// ";". Line 0 names the columns (the first 50 names, trimmed, lower-cased, empty ones dropped);
// the k-th value of a data line belongs to the k-th kept name. A value that begins with a double
// quote and whose closing quote ends it is read as quoted text: doubled quotes inside stand for
// one, and ";" inside belongs to the value (this is how the export writes values that hold
// them). A value whose opening quote is not closed on its line makes the line unreadable: it is
// logged and refused, and the next line is read on its own. Any other quote character is part of
// the value.
//
// Files are UTF-8 when their bytes are (a BOM, or valid multi-byte sequences), otherwise
// Windows-1250; they are read a piece at a time, never whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/text_encoding.h"
#include "engine/format_settings.h"
#include "engine/session.h"
#include "engine/types.h"

namespace tablorix::exchange {

// The window's own texts (Windows-1250).
inline constexpr char kImportCaption[] = "CSV \xE1llom\xE1ny bet\xF6lt\xE9s";
inline constexpr char kLoadStarts[] = "File bet\xF6lt\xE9s indul...";
inline constexpr char kLoadDonePrefix[] = "File bet\xF6lt\xE9s k\xE9sz: ";
inline constexpr char kLoadDoneSuffix[] = " sor bet\xF6ltve";
inline constexpr char kLoadStoppedPrefix[] = "File bet\xF6lt\xE9s meg\xE1ll\xEDtva: ";
inline constexpr int kMaxImportColumns = 50;
// What the export writes for a large object it does not write out; a memo column holding it is
// left unset.
inline constexpr char kImportBlobPlaceholder[] = "BLOB";

// One record of the file: its values and the number of its line (0 for the header, as the
// editor's gutter counts). `error` says why the line could not be read (an unbalanced quote, a
// character Windows-1250 lacks); its values are then empty.
struct ImportRecord {
  int line = 0;
  std::vector<std::string> values;
  std::string error;
};
// The record of one line (without its line break).
ImportRecord ParseImportLine(std::string_view line, int line_number);
// The records of the text, one per line; a final line break opens no new record.
std::vector<ImportRecord> SplitImportText(std::string_view text);

// An item of the column check list; shown as "[" + name + "]".
struct ImportColumn {
  std::string name;
  bool checked = true;
  std::string ItemText() const { return "[" + name + "]"; }
};
std::vector<ImportColumn> ColumnsOfHeader(const ImportRecord& header);

// The lines of an import file, read a piece at a time in the program's text. Only regular files
// are read: a directory, a device or a pipe is refused with EngineError, as is a file that
// cannot be opened.
class ImportFile {
 public:
  explicit ImportFile(const std::string& path);
  ~ImportFile();
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;

  common::TextEncoding encoding() const { return encoding_; }
  // Lines in the file (a final line break opens no new line).
  int64_t line_count() const { return lines_; }
  // The next line without its line break, converted to Windows-1250; false at the end.
  // `error` is set (and `line` holds what could be read) when the line holds characters the
  // program's text cannot carry.
  bool NextLine(std::string* line, std::string* error);

 private:
  bool Fill();
  std::string path_;
  int fd_ = -1;
  common::TextEncoding encoding_ = common::TextEncoding::kWin1250;
  int64_t lines_ = 0;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool first_ = true;
  std::string raw_;
};

// Rebuilds `columns` from the first line of the file as it is on disk. A file without lines, or
// with an empty first line, leaves `columns` as they were and gives false. A file that cannot
// be read throws EngineError.
bool FillColumnList(const std::string& file_name, std::vector<ImportColumn>* columns);

// The file's text for the window's editor: the program's text, the encoding it was in, and the
// characters Windows-1250 lacks (shown as "?"). Throws EngineError as ImportFile does.
common::ProgramText ReadImportText(const std::string& file_name);

// A load ended before its end by a line that could not be filled in: a date, time or logical
// value that does not read as its field's type, a column that names no field, a number outside
// its field's range.
class ImportError : public EngineError {
 public:
  ImportError(int line, const std::string& message) : EngineError(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

struct ImportOutcome {
  std::vector<std::string> log;
  int64_t loaded = 0;
  // Set while the load runs (from the progress callback, say) to end it before its next line:
  // what went in stays, and the log's closing line says that the load was stopped.
  bool stop = false;
};

using ImportProgress = std::function<void(int64_t done, int64_t total)>;

// Appends one record per data line of `text` (the program's text) to `table`, filling the
// checked columns' fields: text fields with the value (trimmed unless it was quoted), memo fields
// with the value, its "|" joints made line breaks again (the export's memo option joins lines
// so); integer fields with the number the value writes (an exponent or a decimal mark allowed
// when the number is whole), float, currency and BCD fields with the number ("." or "," as the
// decimal mark, an exponent allowed; blanks between digits group them); dates, times and
// timestamps in the settings' formats, logical fields from True/False. Blank values are left
// unset. Columns of fields that text cannot fill (blobs, graphics, bytes ...) are named in the
// log once and left unset.
//
// A line the table or the reading refuses (an unbalanced quote, a number that does not read
// exactly as one, a key violation, a required field left empty, a text longer than its field)
// is logged as "Sor: N Hiba: message", dropped and not counted, and the load goes on. Records
// are committed in batches; a refusal or an ImportError never takes back the records before it.
//
// `log` receives the log lines as they are made; when an ImportError ends the load the record
// being filled is dropped, the table is closed, and the log holds no closing line.
void LoadImportText(Session& session, const std::string& table, std::string_view text,
                    const std::vector<ImportColumn>& columns, const FormatSettings& settings,
                    ImportOutcome* outcome, const ImportProgress& progress = {});
// The same over the data lines of a file, read a piece at a time: memory stays flat however
// large the file. Throws EngineError before anything is loaded when the file cannot be read.
void LoadImportFile(Session& session, const std::string& table, const std::string& file_name,
                    const std::vector<ImportColumn>& columns, const FormatSettings& settings,
                    ImportOutcome* outcome, const ImportProgress& progress = {});

}  // namespace tablorix::exchange
