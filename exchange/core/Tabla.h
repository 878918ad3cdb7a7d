// The table browser's core: the table it shows (the cursor that edits and the one its grid reads,
// kept on one filter and one order), the filter expressions its three filter actions build, the
// order a column title click sets (making the index it needs), and the reading of typed cell
// texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/dataset.h"
#include "engine/format_settings.h"
#include "engine/session.h"
#include "engine/types.h"
#include "engine/value.h"

namespace tablorix::exchange {

// The browser's texts (Windows-1250).
inline constexpr char kFilterPromptCaption[] = "Sz\xFBrend\xF5";
inline constexpr char kFilterPrompt[] = "Pl. ='felt\xE9tel'";
inline constexpr char kTitleIndexPrefix[] = "idx_";

// The text between single quotes, inner single quotes doubled.
std::string QuotedStr(std::string_view text);

// The condition of "Szűrés kijelöléssel" (`op` "=") and "Szűrés kizárással" (`op` "<>") for a
// value shown as `value_text`: quoted for text, date and time fields, bare for every other type
// (numbers, logical, date-and-time, memos ...).
std::string ValueCondition(std::string_view op, TFieldType type, std::string_view value_text);

// The filter with one more condition: `filter` + " and (" + field + condition + ")", the leading
// " and " dropped when no filter was in force. The field name goes in as it is.
std::string AppendFilterCondition(std::string_view filter, std::string_view field,
                                  std::string_view condition);

// A cell's typed text as a value of its field, read as the grid shows values: numbers with the
// settings' decimal separator (or a point), dates and times in the settings' formats (or ISO),
// True/False. Blank text is null. Throws EngineError for text the field cannot take.
Value ValueFromDisplayText(const std::string& text, const TFieldDef& field,
                           const FormatSettings& settings);

// The table of one browser window: `Tbl`, the shared writable cursor that edits, and a read-only
// one the grid reads through, so that reading rows never moves the row being edited. Both
// follow one filter and one order.
class BrowserTable {
 public:
  // Opens both cursors, shared. Throws EngineError.
  BrowserTable(Session& session, const std::string& table, const FormatSettings& settings);
  ~BrowserTable();

  const std::string& table() const { return table_; }
  bool IsOpen() const { return tbl_ != nullptr; }
  Cursor& Tbl() { return *tbl_; }
  TableDataset& TblSet() { return *tbl_set_; }
  // What the grid reads.
  TableDataset& Rows() { return *rows_set_; }

  // Sets the filter on both; a rejected expression throws and changes nothing.
  void SetFilter(const std::string& expression, bool on);
  const std::string& filter() const { return tbl_->filter_expression(); }
  bool filtered() const { return tbl_->filtered(); }

  // Orders by an index whose fields are, or begin with, `field`. When none fits, the table is
  // closed, "idx_" + field is added (one field, case-insensitive, ascending) and the table
  // reopened in that order with its filter. When that fails (the table is open elsewhere, the
  // field cannot be indexed) the table is opened again as it was and the error thrown.
  // Returns true when an index was made.
  bool OrderByField(const std::string& field);

  // Puts Tbl on the row the grid's cursor stands on.
  void TblToRowsPosition();
  // After Tbl changed the table: the grid's cursor reads it afresh.
  void RowsChanged();
  // Rereads the table from disk into both (other users' changes), Tbl keeping its row.
  void Refresh();
  // Closes both (the window goes, or another database is opened).
  void Close();

 private:
  void Open();
  Session* session_;
  std::string table_;
  FormatSettings settings_;
  std::unique_ptr<Cursor> tbl_, rows_;
  std::unique_ptr<TableDataset> tbl_set_, rows_set_;
};

}  // namespace tablorix::exchange
