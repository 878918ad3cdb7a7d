// The delimited text export: lines gathered record by record and written through a temporary
// file, so a failed or stopped export never leaves half a file in place of the former one.
#include "exchange/core/Hatarolt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/core/Seged.h"
#include "common/core/text_encoding.h"
#include "engine/types.h"
#include "exchange/core/DataToXLS.h"

namespace tablorix::exchange {

// Any index outside 0..3 throws EngineError instead of reading past the four-entry table.
char SeparatorOfItem(int item) {
  static const char kSeparators[] = {';', '\t', ',', '|'};
  if (item < 0 || item >= 4) throw EngineError("No such separator item: " + std::to_string(item));
  return kSeparators[item];
}

// Item 2 yields 0, which TextExportOptions reads as no quote; indexes outside 0..2 throw.
char QuoteOfItem(int item) {
  static const char kQuotes[] = {'"', '\'', 0};
  if (item < 0 || item >= 3) throw EngineError("No such quote item: " + std::to_string(item));
  return kQuotes[item];
}

namespace {

// Each occurrence of the quote inside the text is doubled, e.g. quote '"' and text a"b give
// "a""b".
void AppendQuoted(std::string_view text, char quote, std::string* line) {
  *line += quote;
  for (char ch : text) {
    if (ch == quote) *line += quote;
    *line += ch;
  }
  *line += quote;
}

}  // namespace

void AppendDelimited(std::string_view text, const TextExportOptions& options, std::string* line) {
  // Blanks at either end are kept only inside quotes (the import trims bare values).
  const bool blank_ends =
      !text.empty() && (uint8_t(text.front()) <= ' ' || uint8_t(text.back()) <= ' ');
  // With a chosen quote every value is quoted, whatever it holds. Otherwise, with separator ';',
  // text a;b becomes "a;b"; and text ab becomes ab; and bytes at or below ' ' count as blanks, so
  // a tab at either end also forces quotes.
  if (options.quote != 0) {
    AppendQuoted(text, options.quote, line);
  } else if (blank_ends || text.find(options.separator) != std::string_view::npos ||
             text.find_first_of("\"\r\n") != std::string_view::npos) {
    AppendQuoted(text, '"', line);
  } else {
    *line += text;
  }
  *line += options.separator;
}

std::string ExportFieldText(const Dataset& dataset, int field, const TextExportOptions& options,
                            const FormatSettings& settings) {
  const TFieldDef& f = dataset.Field(field);
  // Other fields use AsText with the given settings; a text holding x, CR LF, y is written as x|y,
  // so the record stays on one line.
  if (!f.is_blob) {
    // A line of the file is a record: line breaks inside a text are written as the memo option
    // writes a memo's, its lines joined by "|".
    std::string text = dataset.AsText(field, settings);
    if (text.find_first_of("\r\n") != std::string::npos) text = common::JoinLines(text, "|");
    return text;
  }
  // Only memos with memo_as_text give their content; separators are replaced by ',' after the
  // lines are joined, so even an unquoted value cannot split the columns. Other large objects
  // export kBlobPlaceholder.
  if (f.type == TFieldType::ftMemo && options.memo_as_text) {
    const std::string joined = common::JoinLines(dataset.AsText(field, settings), "|");
    return common::ReplaceCharInVar(Value::Text(joined), options.separator, ',');
  }
  return kBlobPlaceholder;
}

// Only the part after the last '/' is searched for a dot, so a dot in a folder name is ignored:
// "a.b/report" gives kText, "a.b/report.Xlsx" gives kXlsx.
ExportFileKind ExportKindOf(std::string_view file_name) {
  const size_t slash = file_name.find_last_of('/');
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return ExportFileKind::kText;
  const std::string ext = common::UpperCase(base.substr(dot));
  if (ext == ".XLS") return ExportFileKind::kXls;
  if (ext == ".XLSX") return ExportFileKind::kXlsx;
  return ExportFileKind::kText;
}

// A dot counts only after the last '/': "/data/orders.db" gives "/data/orders.CSV", and
// "a.b/orders" gives "a.b/orders.CSV".
std::string DefaultExportFileName(std::string_view name, std::string_view documents_folder) {
  if (name.empty()) return std::string(documents_folder) + "/" + kDefaultExportName;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  const bool has_ext =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return std::string(has_ext ? name.substr(0, dot) : name) + ".CSV";
}

TextExport::TextExport(Dataset& dataset) : dataset_(dataset) {
  for (const TFieldDef& f : dataset.Fields()) items_.push_back({f.name, true});
}

void TextExport::CheckAll(bool checked) {
  for (Item& item : items_) item.checked = checked;
}

// The first item whose name matches decides; a name that is not in the list gives false.
bool TextExport::IsFieldChecked(std::string_view name) const {
  for (const Item& item : items_)
    if (common::SameText(item.name, name)) return item.checked;
  return false;
}

namespace {

std::string SystemMessage(int err) { return std::strerror(err); }

// A file written under a temporary name in the target's folder and renamed over the target when
// committed; removed when abandoned.
class PendingFile {
 public:
  // The temporary name sits in the target's folder, e.g. "/d/out.csv" gives "/d/.out.csv.XXXXXX",
  // so the later rename stays within one folder and replaces the target in one step.
  explicit PendingFile(const std::string& target) : target_(target) {
    const size_t slash = target.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    temp_ = dir + "." + base + ".XXXXXX";
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0)
      throw EngineError("Cannot create file \"" + common::PathToProgram(target) + "\". " +
                        SystemMessage(errno));
    // mkstemp creates the file readable by its owner only. The umask can only be read by setting
    // it, so it is set and restored, and the file then gets 0666 less the mask, as a newly created
    // file would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  ~PendingFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temp_.c_str());
  }
  // Loops because write may take only part of the bytes; EINTR retries, and any other zero or
  // negative count throws.
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw EngineError("Cannot write file \"" + common::PathToProgram(target_) + "\". " +
                          SystemMessage(errno));
      done += size_t(n);
    }
  }
  // Close comes before rename, so a write error reported at close stops the commit. fd_ is reset
  // first so the destructor does not close again, and committed_ is set last so a throw here still
  // removes the temporary file.
  void Commit() {
    const int rc = close(fd_);
    fd_ = -1;
    if (rc != 0)
      throw EngineError("Cannot write file \"" + common::PathToProgram(target_) + "\". " +
                        SystemMessage(errno));
    if (rename(temp_.c_str(), target_.c_str()) != 0)
      throw EngineError("Cannot create file \"" + common::PathToProgram(target_) + "\". " +
                        SystemMessage(errno));
    committed_ = true;
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Detaches the dataset's views for the loop and re-attaches them however it ends.
class ViewsDetached {
 public:
  explicit ViewsDetached(Dataset& d) : d_(d) { d_.DisableControls(); }
  ~ViewsDetached() { d_.EnableControls(); }

 private:
  Dataset& d_;
};

}  // namespace

TextExportResult TextExport::Run(const std::string& file_name, const TextExportOptions& options,
                                 const FormatSettings& settings) {
  // ClearRunning resets the flag on every exit, a throw included, so running() is false once Run
  // ends.
  running_ = true;
  struct ClearRunning {
    bool& flag;
    ~ClearRunning() { flag = false; }
  } clear{running_};
  // The loop starts at the first record. ViewsDetached is destroyed after the PendingFile declared
  // below it, so views come back only after the temporary file is closed or removed.
  dataset_.First();
  ViewsDetached detached(dataset_);

  // The field indexes are fixed here, once, before any record is written.
  std::vector<int> fields;
  for (int i = 0; i < dataset_.FieldCount(); ++i)
    if (IsFieldChecked(dataset_.Field(i).name)) fields.push_back(i);

  PendingFile file(file_name);
  // total is the count when the loop begins and is passed unchanged to every on_progress call.
  const int64_t total = dataset_.RecordCount();
  // Lines are built in the program's text and converted as they go out.
  const common::TextEncoding encoding = options.encoding == common::TextEncoding::kWin1250
                                            ? options.encoding
                                            : common::TextEncoding::kUtf8;
  // kUtf8Bom writes the mark once and then encodes lines as plain UTF-8; kWin1250 writes the
  // program's text unconverted.
  if (options.encoding == common::TextEncoding::kUtf8Bom) file.Write(common::kUtf8Bom);
  auto write = [&](const std::string& lines) {
    file.Write(encoding == common::TextEncoding::kWin1250
                   ? lines
                   : common::EncodeFromProgram(lines, encoding));
  };
  std::string buffer;
  if (!options.no_header) {
    for (int i : fields) {
      const TFieldDef& f = dataset_.Field(i);
      AppendDelimited(options.field_names ? f.name : f.display_label, options, &buffer);
    }
  }
  // The line end is added even with no_header, which gives the empty first line, so records always
  // begin on the second line.
  buffer += "\r\n";

  TextExportResult result;
  while (!dataset_.Eof()) {
    // on_idle runs before the flag check, so a Stop that arrives during it skips the current
    // record, which is then not counted.
    if (on_idle) on_idle();
    if (!running_) {
      result.stopped = true;
      break;
    }
    for (int i : fields)
      AppendDelimited(ExportFieldText(dataset_, i, options, settings), options, &buffer);
    buffer += "\r\n";
    ++result.records;
    // Lines go out in chunks once the buffer reaches 65,536 bytes, so memory stays at about one
    // chunk plus a line.
    if (buffer.size() >= (1u << 16)) {
      write(buffer);
      buffer.clear();
    }
    if (on_progress) on_progress(result.records, total);
    dataset_.Next();
  }
  // Writes what remains, at least the header line, before the rename.
  write(buffer);
  file.Commit();
  return result;
}

void TextExport::ExportToWorksheet(const std::string& file_name, const FormatSettings& settings) {
  TDataToXLS xls;
  xls.SetDataSet(&dataset_);
  xls.format_settings = settings;
  const int64_t total = dataset_.RecordCount();
  // The columns are built from the dataset's fields when the export begins: the unchecked ones
  // stay out.
  xls.OnBeginExport = [this, &xls](TDataExport&) {
    // Unchecked columns stay in the list with Save false; matching by DataField ignores letter
    // case.
    for (int i = 0; i < xls.Columns.Count(); ++i) {
      TxlColumn& column = xls.Columns.Item(i);
      if (!IsFieldChecked(column.DataField)) column.Save = false;
    }
  };
  // The sender's ExportedCount gives the records done so far.
  xls.AfterWriteRecord = [this, total](TDataExport& sender) {
    if (on_progress) on_progress(sender.ExportedCount(), total);
  };
  xls.SaveToFile(file_name);
}

}  // namespace tablorix::exchange
