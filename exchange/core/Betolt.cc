// The CSV import: reading the file's lines a piece at a time and filling one new record of the
// table per line, committed in batches.
#include "exchange/core/Betolt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>

#include "common/core/Seged.h"
#include "engine/filter.h"
#include "engine/value.h"

namespace tablorix::exchange {

namespace {

constexpr char kUnbalancedQuote[] =
    "Unbalanced quote: a value that starts with a double quote is not closed on its line";

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// The values of one line into `values` (their strings reused from line to line) and whether
// each was quoted; their number in `*count`. False for an unbalanced quote.
bool ParseValues(std::string_view t, std::vector<std::string>* values, std::vector<char>* quoted,
                 size_t* count) {
  size_t n = 0;
  auto next = [&]() -> std::string& {
    if (values->size() <= n) values->emplace_back(), quoted->push_back(0);
    std::string& v = (*values)[n];
    v.clear();
    (*quoted)[n] = 0;
    ++n;
    return v;
  };
  size_t i = 0;
  for (;;) {
    std::string& value = next();
    bool read = false;
    if (i < t.size() && t[i] == '"') {
      // Quoted: up to the closing quote, doubled quotes standing for one.
      size_t j = i + 1;
      bool closed = false;
      while (j < t.size()) {
        const size_t q = t.find('"', j);
        if (q == std::string_view::npos) break;
        value.append(t.substr(j, q - j));
        if (q + 1 < t.size() && t[q + 1] == '"') {
          value.push_back('"');
          j = q + 2;
          continue;
        }
        closed = true;
        j = q;
        break;
      }
      if (!closed) {
        *count = 0;
        return false;
      }
      if (j + 1 == t.size() || t[j + 1] == ';') {
        (*quoted)[n - 1] = 1;
        i = j + 1;
        read = true;
      } else {
        value.clear();  // not closed where the value ends: taken as it stands
      }
    }
    if (!read) {
      const size_t stop = t.find(';', i);
      const size_t end = stop == std::string_view::npos ? t.size() : stop;
      value.assign(t.substr(i, end - i));
      i = end;
    }
    if (i < t.size() && t[i] == ';') {
      ++i;
      continue;
    }
    break;
  }
  *count = n;
  return true;
}

}  // namespace

ImportRecord ParseImportLine(std::string_view line, int line_number) {
  ImportRecord rec;
  rec.line = line_number;
  std::vector<char> quoted;
  size_t n = 0;
  if (!ParseValues(line, &rec.values, &quoted, &n)) {
    rec.values.clear();
    rec.error = kUnbalancedQuote;
    return rec;
  }
  rec.values.resize(n);
  return rec;
}

namespace {

// The first CR or LF of t from `from` on, or npos; memchr twice rather than a search for either
// character at every byte.
size_t FindLineEnd(std::string_view t, size_t from) {
  if (from >= t.size()) return std::string_view::npos;
  const char* b = t.data() + from;
  const char* e = t.data() + t.size();
  const void* lf = std::memchr(b, '\n', size_t(e - b));
  const char* stop = lf ? static_cast<const char*>(lf) : e;
  const void* cr = std::memchr(b, '\r', size_t(stop - b));
  if (cr) return size_t(static_cast<const char*>(cr) - t.data());
  return lf ? size_t(stop - t.data()) : std::string_view::npos;
}

// Calls `f(line)` for each line of `t`; a final line break opens no new line.
template <typename F>
void ForEachLine(std::string_view t, F f) {
  size_t i = 0;
  while (i < t.size()) {
    const size_t end = std::min(FindLineEnd(t, i), t.size());
    f(t.substr(i, end - i));
    i = end;
    if (i < t.size() && t[i] == '\r') ++i;
    if (i < t.size() && t[i] == '\n') ++i;
  }
}

}  // namespace

std::vector<ImportRecord> SplitImportText(std::string_view text) {
  std::vector<ImportRecord> records;
  int line = 0;
  ForEachLine(text, [&](std::string_view l) { records.push_back(ParseImportLine(l, line++)); });
  return records;
}

std::vector<ImportColumn> ColumnsOfHeader(const ImportRecord& header) {
  std::vector<ImportColumn> columns;
  for (size_t n = 0; n < header.values.size() && n < size_t(kMaxImportColumns); ++n) {
    std::string name = Trim(common::LowerCase(header.values[n]));
    if (!name.empty()) columns.push_back({std::move(name), true});
  }
  return columns;
}

// --- The file ---------------------------------------------------------------------------

namespace {

constexpr size_t kPiece = 1 << 20;
// A longer line is not read into memory: it is refused as it streams past.
constexpr size_t kMaxLine = 16 << 20;

std::string LineTooLong() {
  return "The line is longer than " + std::to_string(kMaxLine >> 20) + " MB";
}

[[noreturn]] void FileFailure(const char* what, const std::string& path, int err) {
  std::string m = std::string(what) + " \"" + common::PathToProgram(path) + "\"";
  if (err) m += ". " + std::string(std::strerror(err));
  throw EngineError(m);
}

// The high bit of each byte of `w` that equals `c`'s byte (exact, no borrow between bytes).
uint64_t ByteMatches(uint64_t w, uint64_t c) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = w ^ c;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// How many bytes have their high bit set in a mask ByteMatches made.
int CountHighBits(uint64_t m) { return int(((m >> 7) * 0x0101010101010101ull) >> 56); }

// Line breaks in `p`: every LF and every CR, less the LFs that finish a CR LF (also one whose
// CR ended the piece before, `last_cr`). Eight bytes at a time: this pass reads the whole file.
int64_t CountLineBreaks(std::string_view p, bool last_cr) {
  constexpr uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull, kCr = 0x0D0D0D0D0D0D0D0Dull;
  int64_t breaks = 0, pairs = 0;
  bool cr_before = last_cr;
  size_t i = 0;
  for (; i + 8 <= p.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p.data() + i, 8);  // little-endian: byte k at bits 8k..8k+7
    const uint64_t lf = ByteMatches(w, kLf), cr = ByteMatches(w, kCr);
    breaks += CountHighBits(lf) + CountHighBits(cr);
    pairs += CountHighBits(((cr << 8) | (cr_before ? 0x80ull : 0)) & lf);
    cr_before = (cr >> 63) != 0;
  }
  for (; i < p.size(); ++i) {
    const char c = p[i];
    breaks += (c == '\n') + (c == '\r');
    pairs += c == '\n' && cr_before;
    cr_before = c == '\r';
  }
  return breaks - pairs;
}

ssize_t ReadSome(int fd, char* p, size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

ImportFile::ImportFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) FileFailure("Cannot open file", path, errno);
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    FileFailure("Cannot read file", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    FileFailure(S_ISDIR(st.st_mode) ? "Not a file but a directory:" : "Not a regular file:", path,
                0);
  }
  // One pass to learn the encoding and count the lines (for progress), then from the start.
  common::EncodingDetector detector;
  std::string piece(kPiece, '\0');
  bool last_cr = false, open_line = false;
  for (;;) {
    const ssize_t n = ReadSome(fd_, piece.data(), piece.size());
    if (n < 0) {
      const int err = errno;
      ::close(fd_);
      FileFailure("Cannot read file", path, err);
    }
    if (n == 0) break;
    const std::string_view p(piece.data(), size_t(n));
    detector.Feed(p);
    lines_ += CountLineBreaks(p, last_cr);
    last_cr = p.back() == '\r';
    open_line = p.back() != '\r' && p.back() != '\n';
  }
  if (open_line) ++lines_;
  encoding_ = detector.Result();
  if (lseek(fd_, 0, SEEK_SET) != 0) {
    const int err = errno;
    ::close(fd_);
    FileFailure("Cannot read file", path, err);
  }
}

ImportFile::~ImportFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ImportFile::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t at = buf_.size();
  buf_.resize(at + kPiece);
  const ssize_t n = ReadSome(fd_, buf_.data() + at, kPiece);
  if (n < 0) FileFailure("Cannot read file", path_, errno);
  buf_.resize(at + size_t(n));
  if (n == 0) eof_ = true;
  if (first_ && encoding_ == common::TextEncoding::kUtf8Bom &&
      buf_.compare(0, 3, "\xEF\xBB\xBF") == 0)
    pos_ = 3;
  first_ = false;
  return n > 0;
}

bool ImportFile::NextLine(std::string* line, std::string* error) {
  error->clear();
  line->clear();
  bool too_long = false;
  size_t end;
  for (;;) {
    end = FindLineEnd(buf_, pos_);
    if (end != std::string::npos) {
      // A CR at the end of what was read may be the first half of CR LF: read on first.
      if (buf_[end] == '\r' && end + 1 == buf_.size() && !eof_) {
        Fill();
        continue;
      }
      break;
    }
    if (buf_.size() - pos_ > kMaxLine) {
      // Keep only the line's start; what follows up to its end is read and dropped.
      too_long = true;
      buf_.erase(pos_ + 1);
    }
    if (!Fill()) {
      if (pos_ >= buf_.size()) return false;
      end = buf_.size();
      break;
    }
  }
  raw_.assign(buf_, pos_, end - pos_);
  pos_ = end;
  if (pos_ < buf_.size()) {
    const char c = buf_[pos_++];
    if (c == '\r' && pos_ < buf_.size() && buf_[pos_] == '\n') ++pos_;
  }
  if (too_long) {
    *error = LineTooLong();
    return true;
  }
  if (encoding_ == common::TextEncoding::kWin1250) {
    line->swap(raw_);
    return true;
  }
  std::vector<common::LostChar> lost;
  if (!common::Utf8ToProgram(raw_, line, &lost)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(lost.front().code));
    *error = std::string("The character ") + code + " has no place in Windows-1250";
  }
  return true;
}

bool FillColumnList(const std::string& file_name, std::vector<ImportColumn>* columns) {
  ImportFile file(file_name);
  std::string line, error;
  if (!file.NextLine(&line, &error) || !error.empty() || line.empty()) return false;
  *columns = ColumnsOfHeader(ParseImportLine(line, 0));
  return true;
}

common::ProgramText ReadImportText(const std::string& file_name) {
  ImportFile probe(file_name);  // the file checks and refusals of the load
  return common::DecodeToProgram(common::ReadFileBytes(file_name));
}

// --- The load ---------------------------------------------------------------------------

namespace {

// A value the load cannot put into its field: ends the load.
[[noreturn]] void NotValid(std::string_view text, const char* what) {
  throw EngineError("'" + std::string(text) + "' is not a valid " + what);
}

// Refusals for one record: logged, the record dropped, the load goes on.
class RowRefused : public EngineError {
 public:
  using EngineError::EngineError;
};

// A number as the file writes it: an optional sign, digits with one decimal mark ("." or ","),
// an optional exponent; blanks between digits group them ("1 000"). False for anything else,
// and for numbers a double cannot hold.
bool ReadNumber(std::string_view t, double* out) {
  std::string s;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) s.push_back(t[i++]);
  bool digits = false, mark = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      s.push_back(c);
    } else if ((c == '.' || c == ',') && !mark) {
      mark = true;
      s.push_back('.');
    } else if ((c == ' ' || c == '\xA0') && digits && !mark && i + 1 < t.size() &&
               t[i + 1] >= '0' && t[i + 1] <= '9') {
      continue;  // a group of thousands
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    s.push_back('e');
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) s.push_back(t[i++]);
    const size_t start = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) s.push_back(t[i]);
    if (i == start) return false;
  }
  if (i != t.size()) return false;
  const char* b = s.data() + (s[0] == '+' ? 1 : 0);
  const auto r = std::from_chars(b, s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*out);
}

Value ReadDateTime(const std::string& t, const FormatSettings& settings) {
  // The date format may hold blanks itself: try each blank as the place the time begins.
  for (size_t sp = t.find(' '); sp != std::string::npos; sp = t.find(' ', sp + 1)) {
    int32_t day, ms;
    if (ParseDateInFormat(t.substr(0, sp), settings.short_date_format, &day) &&
        ParseTimeInFormat(Trim(t.substr(sp + 1)), settings.long_time_format, &ms))
      return Value::DateTime(double(day) * double(kMsPerDay) + ms);
  }
  int32_t day;
  if (ParseDateInFormat(t, settings.short_date_format, &day))
    return Value::DateTime(double(day) * double(kMsPerDay));
  NotValid(t, "date and time");
}

bool Loadable(TFieldType type) {
  switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftUnknown:
      return false;
    default:
      return true;
  }
}

// The checked columns and the fields they fill, looked up once.
struct Target {
  size_t column;  // position among the file's kept names
  std::string name;
  int field = -1;  // -1: no such field (an error at the first value for it)
  TFieldType type = TFieldType::ftUnknown;
};

// A line's values into one new record. RowRefused for what this record cannot hold; any other
// error ends the load.
class Filler {
 public:
  Filler(Cursor& tbl, const std::vector<ImportColumn>& columns, const FormatSettings& settings)
      : settings_(settings) {
    const std::vector<TFieldDef>& defs = tbl.DbFieldDefs();
    for (size_t k = 0; k < columns.size(); ++k) {
      if (!columns[k].checked) continue;
      Target t{k, columns[k].name};
      for (size_t f = 0; f < defs.size() && t.field < 0; ++f)
        if (defs[f].name == t.name || common::SameText(defs[f].name, t.name)) t.field = int(f);
      if (t.field >= 0) t.type = defs[size_t(t.field)].type;
      targets_.push_back(std::move(t));
    }
  }

  // Columns whose fields text cannot fill: named once in the log.
  std::vector<std::string> Unloadable() const {
    std::vector<std::string> out;
    for (const Target& t : targets_) {
      if (t.field < 0 || Loadable(t.type)) continue;
      std::string type = FieldTypeName(t.type);
      if (type.rfind("ft", 0) == 0) type.erase(0, 2);
      out.push_back("Oszlop: " + t.name + " Hiba: " + type +
                    " fields cannot be loaded from text; the column is left empty");
    }
    return out;
  }

  // Parses `line`; false (with the reason) when it cannot be read.
  bool Parse(std::string_view line, std::string* error) {
    if (!ParseValues(line, &values_, &quoted_, &count_)) {
      *error = kUnbalancedQuote;
      return false;
    }
    return true;
  }

  void Fill(Cursor& tbl) {
    for (const Target& t : targets_) {
      if (t.column >= count_) continue;
      const std::string& raw = values_[t.column];
      const std::string_view value = quoted_[t.column] ? std::string_view(raw) : TrimView(raw);
      if (TrimView(raw).empty()) continue;
      if (t.field < 0) tbl.FieldIndex(t.name);  // throws the engine's "not found"
      Set(tbl, t, value);
    }
  }

 private:
  void Set(Cursor& tbl, const Target& t, std::string_view value) {
    switch (t.type) {
      case TFieldType::ftString:
        // A NUL would silently cut the stored text short.
        if (value.find('\0') != std::string_view::npos)
          throw RowRefused("Field " + t.name + ": text holds a NUL character");
        return SetRefusable(tbl, t, Value::Text(std::string(value)));
      case TFieldType::ftMemo: {
        if (value == kImportBlobPlaceholder) return;
        std::string text;
        text.reserve(value.size());
        for (char c : value) {
          if (c == '|')
            text += "\r\n";
          else
            text += c;
        }
        return SetRefusable(tbl, t, Value::Text(std::move(text)));
      }
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
      case TFieldType::ftWord:
      case TFieldType::ftAutoInc: {
        double d;
        if (!ReadNumber(value, &d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
          throw RowRefused("'" + std::string(value) + "' is not a valid integer value");
        tbl.SetValue(t.field, Value::Int(int64_t(d)));
        return;
      }
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD: {
        double d;
        if (!ReadNumber(value, &d))
          throw RowRefused("'" + std::string(value) + "' is not a valid floating point value");
        tbl.SetValue(t.field, Value::Double(d));
        return;
      }
      case TFieldType::ftDate: {
        int32_t day;
        if (!ParseDateInFormat(std::string(value), settings_.short_date_format, &day))
          NotValid(value, "date");
        tbl.SetValue(t.field, Value::Date(day));
        return;
      }
      case TFieldType::ftTime: {
        int32_t ms;
        if (!ParseTimeInFormat(std::string(value), settings_.long_time_format, &ms))
          NotValid(value, "time");
        tbl.SetValue(t.field, Value::Time(ms));
        return;
      }
      case TFieldType::ftDateTime:
        tbl.SetValue(t.field, ReadDateTime(std::string(value), settings_));
        return;
      case TFieldType::ftBoolean:
        if (common::SameText(value, "True")) return tbl.SetValue(t.field, Value::Bool(true));
        if (common::SameText(value, "False")) return tbl.SetValue(t.field, Value::Bool(false));
        NotValid(value, "boolean value");
      default:
        return;  // named in the log when the load began
    }
  }

  // A text that does not fit, or one the field cannot hold, is the table refusing this record,
  // not the end of the load.
  static void SetRefusable(Cursor& tbl, const Target& t, const Value& v) {
    try {
      tbl.SetValue(t.field, v);
    } catch (const EngineError& e) {
      throw RowRefused(e.what());
    }
  }

  const FormatSettings& settings_;
  std::vector<Target> targets_;
  std::vector<std::string> values_;
  std::vector<char> quoted_;
  size_t count_ = 0;
};

// Records posted with one commit: many for speed, few again right after a refusal (a failing
// post undoes its batch, which is then posted again), growing back batch by batch.
constexpr size_t kMaxBatch = 32768;
constexpr size_t kMinBatch = 64;
constexpr auto kMaxBatchTime = std::chrono::milliseconds(1000);

// One load: lines in, records out.
class Loader {
 public:
  Loader(Session& session, const std::string& table, const std::vector<ImportColumn>& columns,
         const FormatSettings& settings, ImportOutcome* outcome)
      : session_(session), table_(table), outcome_(outcome) {
    options_.read_only = false;
    tbl_ = session.DbOpenTable(table, options_);
    filler_ = std::make_unique<Filler>(*tbl_, columns, settings);
    outcome_->log.clear();
    outcome_->loaded = 0;
    outcome_->log.push_back(kLoadStarts);
    for (std::string& note : filler_->Unloadable()) outcome_->log.push_back(std::move(note));
    BeginBatch();
  }

  // One data line, with the reason it could not be read (empty when it could).
  void Line(int number, std::string_view line, const std::string& unreadable) {
    ++outcome_->loaded;
    std::string error = unreadable;
    if (error.empty()) filler_->Parse(line, &error);
    if (!error.empty()) return Refused(number, error);
    tbl_->Insert();
    try {
      filler_->Fill(*tbl_);
    } catch (const RowRefused& e) {
      tbl_->Cancel();
      return Refused(number, e.what());
    } catch (const std::exception& e) {
      tbl_->Cancel();
      --outcome_->loaded;
      tbl_->EndBatch();  // what went in before this line stays
      throw ImportError(number, e.what());
    }
    try {
      tbl_->Post();
    } catch (const std::exception& e) {
      Refused(number, e.what());
      tbl_->Cancel();
      Repost();
      return;
    }
    Keep(number, line);
    if (pending_ >= limit_ ||
        ((pending_ & 255) == 0 && std::chrono::steady_clock::now() - started_ > kMaxBatchTime)) {
      EndBatch();
      limit_ = std::min(limit_ * 2, kMaxBatch);
      BeginBatch();
    }
  }

  void Finish() {
    EndBatch();
    outcome_->log.push_back(std::string(outcome_->stop ? kLoadStoppedPrefix : kLoadDonePrefix) +
                            std::to_string(outcome_->loaded) + kLoadDoneSuffix);
    session_.DbCloseTable(*tbl_);
  }

 private:
  void Refused(int number, const std::string& message) {
    outcome_->log.push_back("Sor: " + std::to_string(number) + " Hiba: " + message);
    --outcome_->loaded;
  }

  // The lines posted in this batch, kept to post them again should the batch be undone.
  void Keep(int number, std::string_view line) {
    if (kept_.size() <= pending_) kept_.emplace_back();
    kept_[pending_].first = number;
    kept_[pending_].second.assign(line);
    ++pending_;
  }

  void BeginBatch() {
    tbl_->BeginBatch();
    pending_ = 0;
    base_ = tbl_->RowCount();
    started_ = std::chrono::steady_clock::now();
  }
  void EndBatch() {
    tbl_->EndBatch();
    pending_ = 0;
  }

  // A failing post undid the batch: the table is opened afresh and the batch's other records
  // are posted again, so only the refused one is missing.
  void Repost() {
    tbl_->EndBatch();  // nothing to do when the failure undid the batch
    session_.DbCloseTable(*tbl_);
    tbl_ = session_.DbOpenTable(table_, options_);
    const int64_t now = tbl_->RowCount();
    const size_t n = pending_;
    limit_ = kMinBatch;
    if (now == base_ && n > 0) {
      tbl_->BeginBatch();
      for (size_t i = 0; i < n; ++i) {
        const auto& [number, line] = kept_[i];
        std::string error;
        tbl_->Insert();
        try {
          filler_->Parse(line, &error);
          filler_->Fill(*tbl_);
          tbl_->Post();
        } catch (const EngineError& e) {
          tbl_->Cancel();
          throw ImportError(number, e.what());
        }
      }
      tbl_->EndBatch();
    } else if (now != base_ + int64_t(n)) {
      throw ImportError(kept_.empty() ? 0 : kept_[0].first,
                        "The table changed during the load: " + table_);
    }
    BeginBatch();
  }

  Session& session_;
  std::string table_;
  ImportOutcome* outcome_;
  OpenOptions options_;
  std::unique_ptr<Cursor> tbl_;
  std::unique_ptr<Filler> filler_;
  std::vector<std::pair<int, std::string>> kept_;
  size_t pending_ = 0;
  size_t limit_ = kMaxBatch;
  int64_t base_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

void LoadImportText(Session& session, const std::string& table, std::string_view text,
                    const std::vector<ImportColumn>& columns, const FormatSettings& settings,
                    ImportOutcome* outcome, const ImportProgress& progress) {
  int64_t lines = 0;
  ForEachLine(text, [&](std::string_view) { ++lines; });
  const int64_t total = lines > 0 ? lines - 1 : 0;
  Loader loader(session, table, columns, settings, outcome);
  int number = 0;
  static const std::string kNone;
  ForEachLine(text, [&](std::string_view line) {
    if (number++ == 0 || outcome->stop) return;  // the header, or the rest after a stop
    if (progress) progress(number - 1, total);
    if (!outcome->stop) loader.Line(number - 1, line, kNone);
  });
  loader.Finish();
}

void LoadImportFile(Session& session, const std::string& table, const std::string& file_name,
                    const std::vector<ImportColumn>& columns, const FormatSettings& settings,
                    ImportOutcome* outcome, const ImportProgress& progress) {
  ImportFile file(file_name);
  const int64_t total = file.line_count() > 0 ? file.line_count() - 1 : 0;
  std::string line, error;
  if (!file.NextLine(&line, &error)) {  // the header
    Loader(session, table, columns, settings, outcome).Finish();
    return;
  }
  Loader loader(session, table, columns, settings, outcome);
  for (int number = 1; !outcome->stop && file.NextLine(&line, &error); ++number) {
    if (progress) progress(number, total);
    if (!outcome->stop) loader.Line(number, line, error);
  }
  loader.Finish();
}

}  // namespace tablorix::exchange
