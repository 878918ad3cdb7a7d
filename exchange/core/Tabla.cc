// The table browser's core: filter texts, typed cell texts, and the two cursors of a browser.
#include "exchange/core/Tabla.h"

#include <charconv>

#include "common/core/Seged.h"
#include "engine/filter.h"

namespace tablorix::exchange {

// For example, O'Neil gives 'O''Neil'.
std::string QuotedStr(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// Only ftString, ftDate and ftTime are quoted: ("=", ftString, "abc") gives ='abc', and ("<>",
// ftInteger, "12") gives <>12.
std::string ValueCondition(std::string_view op, TFieldType type, std::string_view value_text) {
  const bool quoted =
      type == TFieldType::ftString || type == TFieldType::ftDate || type == TFieldType::ftTime;
  return std::string(op) + (quoted ? QuotedStr(value_text) : std::string(value_text));
}

// With an empty filter, field Nev and condition ='x', the text " and (Nev='x')" loses its leading
// " and " and becomes (Nev='x'); with filter (A=1) the result is (A=1) and (Nev='x').
std::string AppendFilterCondition(std::string_view filter, std::string_view field,
                                  std::string_view condition) {
  std::string text =
      std::string(filter) + " and (" + std::string(field) + std::string(condition) + ")";
  if (text.compare(0, 5, " and ") == 0) text.erase(0, 5);
  return text;
}

namespace {

// Every byte at or below ' ', control characters included, counts as a blank at either end.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Never returns, so it can end a switch case without a break or return after it.
[[noreturn]] void NotValid(const std::string& text, const TFieldDef& field, const char* what) {
  throw EngineError("'" + text + "' is not a valid " + what + " (field " + field.name + ")");
}

// The settings' short date format is tried first, then yyyy-MM-dd.
bool ReadDate(const std::string& t, const FormatSettings& settings, int32_t* day) {
  return ParseDateInFormat(t, settings.short_date_format, day) ||
         ParseDateInFormat(t, "yyyy-MM-dd", day);
}

bool ReadTime(const std::string& t, const FormatSettings& settings, int32_t* ms) {
  return ParseTimeInFormat(t, settings.long_time_format, ms) ||
         ParseTimeInFormat(t, "HH:mm:ss", ms);
}

}  // namespace

Value ValueFromDisplayText(const std::string& text, const TFieldDef& field,
                           const FormatSettings& settings) {
  const std::string t = Trim(text);
  switch (field.type) {
    // Text fields keep the untrimmed text; only an empty text is null, so two blanks are stored as
    // two blanks.
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      return text.empty() ? Value::Null() : Value::Text(text);
    default:
      break;
  }
  // Every other type is read from the trimmed text, where blank means null.
  if (t.empty()) return Value::Null();
  switch (field.type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: {
      int64_t v = 0;
      // from_chars takes no leading '+', so one is skipped; trailing characters, as in "12a", or a
      // value beyond int64 make the text invalid.
      const char* b = t.data() + (t[0] == '+' ? 1 : 0);
      const auto r = std::from_chars(b, t.data() + t.size(), v);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) NotValid(t, field, "integer value");
      return Value::Int(v);
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD: {
      std::string n = t;
      // The settings' decimal separator becomes a point, so with ',' both "3,5" and "3.5" read as
      // 3.5.
      for (char& ch : n)
        if (ch == settings.decimal_separator) ch = '.';
      double v = 0;
      const char* b = n.data() + (n[0] == '+' ? 1 : 0);
      const auto r = std::from_chars(b, n.data() + n.size(), v);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size())
        NotValid(t, field, "floating point value");
      return Value::Double(v);
    }
    case TFieldType::ftDate: {
      int32_t day = 0;
      if (!ReadDate(t, settings, &day)) NotValid(t, field, "date");
      return Value::Date(day);
    }
    case TFieldType::ftTime: {
      int32_t ms = 0;
      if (!ReadTime(t, settings, &ms)) NotValid(t, field, "time");
      return Value::Time(ms);
    }
    case TFieldType::ftDateTime: {
      // The date format may hold blanks itself: each blank may be where the time begins.
      int32_t day = 0, ms = 0;
      // Each blank is tried in turn as the split; when the date format holds blanks, earlier
      // splits fail the date read and the loop moves on. A hit gives milliseconds: the day times
      // kMsPerDay plus the time's milliseconds.
      for (size_t sp = t.find(' '); sp != std::string::npos; sp = t.find(' ', sp + 1)) {
        if (ReadDate(t.substr(0, sp), settings, &day) &&
            ReadTime(Trim(t.substr(sp + 1)), settings, &ms))
          return Value::DateTime(double(day) * double(kMsPerDay) + ms);
      }
      // A date alone, with no readable time after it, gives midnight of that day.
      if (ReadDate(t, settings, &day)) return Value::DateTime(double(day) * double(kMsPerDay));
      NotValid(t, field, "date and time");
    }
    case TFieldType::ftBoolean:
      // SameText ignores letter case, so "true" and "TRUE" are read as well.
      if (common::SameText(t, "True")) return Value::Bool(true);
      if (common::SameText(t, "False")) return Value::Bool(false);
      NotValid(t, field, "boolean value");
    default:
      // Types not listed, large objects among them, have no text form to read.
      throw EngineError("Field " + field.name + " cannot be edited as text");
  }
}

// --- BrowserTable --------------------------------------------------------------------------

BrowserTable::BrowserTable(Session& session, const std::string& table,
                           const FormatSettings& settings)
    : session_(&session), table_(table), settings_(settings) {
  Open();
}

BrowserTable::~BrowserTable() { Close(); }

void BrowserTable::Open() {
  // Both cursors are opened into locals and moved in only once both opened, so a throw leaves the
  // members as they were.
  OpenOptions writable;
  writable.read_only = false;
  auto tbl = session_->DbOpenTable(table_, writable);
  auto rows = session_->DbOpenTable(table_);
  tbl->SetFormatSettings(settings_);
  rows->SetFormatSettings(settings_);
  tbl_ = std::move(tbl);
  rows_ = std::move(rows);
  // The datasets are built over the cursors, which is why Close drops them before the cursors.
  tbl_set_ = std::make_unique<TableDataset>(*tbl_);
  rows_set_ = std::make_unique<TableDataset>(*rows_);
}

void BrowserTable::Close() {
  tbl_set_.reset();
  rows_set_.reset();
  tbl_.reset();
  rows_.reset();
}

void BrowserTable::SetFilter(const std::string& expression, bool on) {
  tbl_->DbSetFilter(expression, on);  // a rejected expression stops here, nothing changed
  rows_->DbSetFilter(expression, on);
}

bool BrowserTable::OrderByField(const std::string& field) {
  // An EngineError from DbSetOrder is taken to mean that no index fits; any other error passes out
  // unchanged.
  try {
    tbl_->DbSetOrder({field});
    rows_->DbSetOrder({field});
    return false;
  } catch (const EngineError&) {
    // No index fits: one is made below, with the table closed here.
  }
  // Filter and order are read before Close, because they live on the cursor that Close destroys.
  const std::string filter = tbl_->filter_expression();
  const bool on = tbl_->filtered();
  const std::vector<std::string> order = tbl_->order_fields();
  Close();
  auto reopen = [&](const std::vector<std::string>& fields) {
    Open();
    // The filter is applied again only when it has an expression, with its former on/off state.
    if (!filter.empty()) SetFilter(filter, on);
    tbl_->DbSetOrder(fields);
    rows_->DbSetOrder(fields);
  };
  try {
    // The index is added while the table is closed.
    session_->DbAddIndex(table_, kTitleIndexPrefix + field, field, ixCaseInsensitive);
  } catch (...) {
    // The browser goes on as it was: its table open, in its former order.
    reopen(order);
    throw;
  }
  reopen({field});
  return true;
}

void BrowserTable::TblToRowsPosition() {
  // An empty grid cursor has no row to bookmark, so Tbl stays where it is.
  if (rows_->IsEmpty()) return;
  tbl_->RestoreBookmark(rows_->SaveBookmark());
}

// Only the grid's cursor is refreshed, because Tbl made the change itself.
void BrowserTable::RowsChanged() { rows_->Refresh(); }

void BrowserTable::Refresh() {
  tbl_->Refresh();
  rows_->Refresh();
}

}  // namespace tablorix::exchange
