// The CSV import: reading the file's records and columns, the load and its log, bad input, and
// exported files loading back into an empty copy of their table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/demo_database.h"
#include "engine/dataset.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/tests/writer_check.h"
#include "engine/value.h"
#include "exchange/core/Betolt.h"
#include "exchange/core/Hatarolt.h"

namespace tablorix::exchange {
namespace {

namespace fs = std::filesystem;

using writer_check::TempDir;

using Rows = std::vector<std::vector<std::string>>;

// Every row as text ("null" for nulls), large objects left out.
Rows TableRows(Session& s, const std::string& table) {
  // The loop stops on Eof or IsEmpty, so an empty table gives an empty list.
  auto c = s.DbOpenTable(table);
  Rows rows;
  for (c->First(); !c->Eof() && !c->IsEmpty(); c->Next()) {
    std::vector<std::string> row;
    for (size_t i = 0; i < c->DbFieldDefs().size(); ++i) {
      // Blob fields are skipped, so rows are compared on their other fields only: memo and graphic
      // columns take no part in these comparisons.
      if (c->DbFieldDefs()[i].is_blob) continue;
      row.push_back(c->IsNull(int(i)) ? "null" : c->AsText(int(i)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Parses `line` as a whole text and returns the first record's values. An empty text has no record
// and gives an empty vector.
std::vector<std::string> Values(const std::string& line) {
  const auto records = SplitImportText(line);
  return records.empty() ? std::vector<std::string>{} : records[0].values;
}

TEST(ImportFile, RecordsAndValues) {
  using V = std::vector<std::string>;
  // Each case pairs a line with its values. The separator is ';'. A quote is special only at the
  // start of a value, and a doubled quote inside a quoted value stands for one quote. Single
  // quotes are plain characters.
  const std::pair<const char*, V> cases[] = {
      {"a;b;c", {"a", "b", "c"}},
      {"a;;c;", {"a", "", "c", ""}},  // the export's trailing separator: an empty last value
      {"\"x;y\";\"say \"\"hi\"\"\";", {"x;y", "say \"hi\"", ""}},
      {"\"\";z", {"", "z"}},
      {"\"ab\"c;d", {"\"ab\"c", "d"}},  // not closed where the value ends: taken as it stands
      {"\"a;b\"c;d", {"\"a", "b\"c", "d"}},
      {"a\"b\";c", {"a\"b\"", "c"}},
      {"'q';r", {"'q'", "r"}},
      {"x;\" lead \"", {"x", " lead "}},
  };
  for (const auto& [line, values] : cases) EXPECT_EQ(Values(line), values) << line;

  // Every line is a record: a quote left open does not take the lines after it.
  const auto records = SplitImportText("h1;h2\r\n1;\"two\r\nlines\";x\n\n3\r4\r\n");
  // The six records are the header, the line with the open quote, lines";x, the empty line, 3 and
  // 4. A lone CR ends a line too, and record numbers start at 0 with the header.
  ASSERT_EQ(records.size(), 6u);
  // A line whose quote is left open gives no values and an error, rather than reading on into the
  // next line.
  EXPECT_EQ(records[1].values, V{});
  EXPECT_NE(records[1].error.find("Unbalanced quote"), std::string::npos);
  EXPECT_EQ(records[2].values, (V{"lines\"", "x"}));
  EXPECT_EQ(records[2].error, "");
  EXPECT_EQ(records[3].line, 3);  // an empty line: one empty value
  EXPECT_EQ(records[3].values, (V{""}));
  EXPECT_EQ(records[4].line, 4);
  EXPECT_EQ(records[5].values, (V{"4"}));
  // Each of these ends with a quote still open: "ab"" closes at the second quote, and its doubled
  // third one opens again. The second argument is the line number the record is given.
  for (const char* open : {"\"open;x", "a;\"b", "\"ab\"\"", "\""})
    EXPECT_NE(ParseImportLine(open, 7).error, "") << open;
  // An empty text gives no records, not one empty record.
  EXPECT_TRUE(SplitImportText("").empty());
}

TEST(ImportFile, ColumnListFromTheFirstLine) {
  TempDir dir;
  // Writes `text` to f.csv and runs FillColumnList on a list that starts with one column. It
  // returns each column's ItemText, with "(kept)" first when the call returned false.
  auto names = [&](const std::string& text) {
    std::ofstream(dir / "f.csv", std::ios::binary) << text;
    std::vector<ImportColumn> cols = {{"former", true}};
    const bool filled = FillColumnList(dir / "f.csv", &cols);
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.ItemText());
    if (!filled) out.insert(out.begin(), "(kept)");
    return out;
  };
  using V = std::vector<std::string>;
  // Names come out in lowercase and brackets, and an empty name between separators is dropped.
  EXPECT_EQ(names("Nev;;Kor\r\na;1;2\r\n"), (V{"[nev]", "[kor]"}));
  // Blanks around a name are trimmed and its quotes removed. Non-ASCII capitals in Windows-1250
  // are lowered as well, and the trailing separator adds no name.
  EXPECT_EQ(names(" \xC1R ;\"N\xC9V\";"), (V{"[\xE1r]", "[n\xE9v]"}));
  // An empty file, or one whose first line is empty, returns false and leaves the list as it was.
  EXPECT_EQ(names(""), (V{"(kept)", "[former]"}));
  EXPECT_EQ(names("\r\nA;B\r\n"), (V{"(kept)", "[former]"}));
  std::string sixty;
  // Sixty names are offered but the list stops at fifty, so the last name kept is f50.
  for (int i = 1; i <= 60; ++i) sixty += "F" + std::to_string(i) + ";";
  const V many = names(sixty);
  ASSERT_EQ(many.size(), 50u);
  EXPECT_EQ(many.back(), "[f50]");
  // A missing file throws EngineError even when no list is given.
  EXPECT_THROW(FillColumnList(dir / "missing.csv", nullptr), EngineError);
}

// An unkeyed table of every type the import fills, and a keyed one for refusals.
class ImportFixture : public ::testing::Test {
 protected:
  // Each test gets a fresh directory holding T, created with 0 as its last argument, and K,
  // created with 1 and used for key refusals.
  void SetUp() override {
    s_.DbOpenDatabase(dir_.path());
    s_.DbCreateTable("T", Fields(), 0);
    s_.DbCreateTable("K", {{"KOD", paradox::kAlpha, 4}, {"DB", paradox::kShort, 0}}, 1);
  }
  static std::vector<NewFieldDef> Fields() {
    using namespace paradox;
    return {{"NEV", kAlpha, 20}, {"KOR", kShort, 0},       {"SZAM", kLong, 0},
            {"AR", kNumber, 0},  {"PENZ", kCurrency, 0},   {"NAP", kDate, 0},
            {"IDO", kTime, 0},   {"MIKOR", kTimestamp, 0}, {"IGEN", kLogical, 0},
            {"MEGJ", kMemo, 10}};
  }
  // Takes the columns from the text's own first line, as ColumnsOfHeader reads them, and loads
  // with default FormatSettings. An empty text gives no columns.
  ImportOutcome Load(const std::string& table, const std::string& text) {
    ImportOutcome out;
    const auto records = SplitImportText(text);
    LoadImportText(s_, table, text,
                   records.empty() ? std::vector<ImportColumn>{} : ColumnsOfHeader(records[0]),
                   FormatSettings{}, &out);
    return out;
  }
  // The table can be opened exclusively: the load left it closed.
  bool Closed(const std::string& table) {
    // An exclusive open succeeds only while nothing else holds the table open.
    OpenOptions o;
    o.exclusive = true;
    try {
      s_.DbOpenTable(table, o);
      return true;
    } catch (const EngineError&) {
      return false;
    }
  }
  TempDir dir_;
  Session s_;
};

TEST_F(ImportFixture, ValuesAreReadByTheFieldType) {
  // The first data line shows blanks trimmed from alpha values, a space as thousands separator, a
  // decimal comma, dates written as "yyyy. mm. dd." and a case-insensitive logical value. Values
  // that are empty or blank only become nulls, as the third line shows.
  const ImportOutcome out = Load("T",
                                 "nev;kor;szam;ar;penz;nap;ido;mikor;igen;megj\r\n"
                                 "  K\xF6rte ;-12;1 000;1,5;-2.25;2024. 03. 15.;7:05:09;"
                                 "2023. 12. 31. 23:59:58;True;memo\r\n"
                                 "\"a\"\"b\";;;1.5;;;;;false;\r\n"
                                 "   ;  ;;;;;;;;\r\n");
  // A load that finishes logs exactly its start line and the done line carrying the number of rows
  // loaded.
  EXPECT_EQ(out.log, (std::vector<std::string>{
                         kLoadStarts, std::string(kLoadDonePrefix) + "3" + kLoadDoneSuffix}));
  EXPECT_EQ(out.loaded, 3);
  const Rows rows = TableRows(s_, "T");
  // TableRows prints logical values as True and False, and leaves out the memo field.
  EXPECT_EQ(rows, (Rows{{"K\xF6rte", "-12", "1000", "1.5", "-2.25", "2024-03-15", "07:05:09",
                         "2023-12-31T23:59:58", "True"},
                        {"a\"b", "null", "null", "1.5", "null", "null", "null", "null", "False"},
                        {"null", "null", "null", "null", "null", "null", "null", "null", "null"}}));
  auto c = s_.DbOpenTable("T");
  c->First();
  EXPECT_EQ(c->AsText("MEGJ"), "memo");  // memo columns are loaded, not dropped
}

TEST_F(ImportFixture, ColumnsMapByPositionAmongTheKeptNames) {
  // Nev;;Kor keeps [nev] and [kor]: the second value goes to kor, the third is left over.
  std::vector<ImportColumn> cols = ColumnsOfHeader(SplitImportText("Nev;;Kor").front());
  ImportOutcome out;
  // The values a and 1 land in nev and kor; the third value, 2, has no column left.
  LoadImportText(s_, "T", "Nev;;Kor\r\na;1;2\r\n", cols, FormatSettings{}, &out);
  EXPECT_EQ(TableRows(s_, "T")[0][0], "a");
  EXPECT_EQ(TableRows(s_, "T")[0][1], "1");

  // An unchecked column leaves its field unset and keeps the numbering.
  cols[0].checked = false;
  // This load appends to T, so its row is index 1.
  LoadImportText(s_, "T", "Nev;;Kor\r\nb;3\r\n", cols, FormatSettings{}, &out);
  EXPECT_EQ(TableRows(s_, "T")[1][0], "null");
  EXPECT_EQ(TableRows(s_, "T")[1][1], "3");
}

TEST_F(ImportFixture, RefusedRecordsAreLoggedAndTheLoadGoesOn) {
  // A refused record is logged as "Sor: n Hiba: " with its data-line number, and the lines after
  // it still load. The log holds the start line, two refusals and a done line counting 2.
  const ImportOutcome out = Load("K",
                                 "kod;db\r\n"
                                 "A;1\r\n"
                                 "A;2\r\n"       // key violation
                                 "HOSSZU;3\r\n"  // longer than the field
                                 "B;5\r\n");
  ASSERT_EQ(out.log.size(), 4u) << ::testing::PrintToString(out.log);
  EXPECT_EQ(out.log[1].rfind("Sor: 2 Hiba: ", 0), 0u) << out.log[1];
  EXPECT_EQ(out.log[2].rfind("Sor: 3 Hiba: ", 0), 0u) << out.log[2];
  EXPECT_EQ(out.log[3], std::string(kLoadDonePrefix) + "2" + kLoadDoneSuffix);
  EXPECT_EQ(TableRows(s_, "K"), (Rows{{"A", "1"}, {"B", "5"}}));
  EXPECT_TRUE(Closed("K"));

  // A file of only a header loads nothing but still ends with a done line counting 0.
  const ImportOutcome header_only = Load("K", "kod;db\r\n");
  EXPECT_EQ(header_only.log.back(), std::string(kLoadDonePrefix) + "0" + kLoadDoneSuffix);
}

// A value that cannot be converted does not just refuse its line. It throws ImportError carrying
// the line number, keeps the rows posted before it, writes no closing log line and leaves the
// table closed.
TEST_F(ImportFixture, BadValuesEndTheLoadAndKeepWhatWasPosted) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message_part;
  };
  const Case cases[] = {
      {"unparsable date", "nev;nap\r\na;2024. 01. 02.\r\nb;2024. 13. 40.\r\nc;\r\n", 2,
       "not a valid date"},
      {"unknown column, at the first line that fills it", "nev;nincs\r\na;\r\nb;x\r\nc;\r\n", 2,
       "NINCS"},
      {"integer outside the field's range", "nev;kor\r\na;1\r\nb;70000\r\n", 2, "KOR"},
      {"logical value that is neither", "nev;igen\r\na;True\r\nb;Talan\r\n", 2, "boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_.DbEmptyTable("T");
    ImportOutcome out;
    const auto records = SplitImportText(c.text);
    try {
      LoadImportText(s_, "T", c.text, ColumnsOfHeader(records[0]), FormatSettings{}, &out);
      ADD_FAILURE() << "the load went through";
    } catch (const ImportError& e) {
      EXPECT_EQ(e.line(), c.line);
      std::string message = e.what();
      // Both the message and the expected part are uppercased, so their letter case does not
      // matter.
      for (char& ch : message) ch = char(std::toupper(uint8_t(ch)));
      std::string part = c.message_part;
      for (char& ch : part) ch = char(std::toupper(uint8_t(ch)));
      EXPECT_NE(message.find(part), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.log, std::vector<std::string>{kLoadStarts});  // no closing line
    const Rows rows = TableRows(s_, "T");
    ASSERT_EQ(rows.size(), size_t(c.line - 1));
    EXPECT_EQ(rows[0][0], "a");
    EXPECT_TRUE(Closed("T"));
  }
}

// Numbers are read exactly or not at all: an exponent is part of a number ("3e+05" was read as
// 305), and a text that is no number is refused for its line while the load goes on.
TEST_F(ImportFixture, NumbersAreReadExactlyOrRefused) {
  // The float field AR is column 3 of TableRows and the integer field SZAM is column 2. For
  // example, "1e20" fits the float but not the integer, so only the integer's line is refused.
  struct Case {
    const char* text;
    const char* ar;    // what the float field holds; nullptr: the line is refused
    const char* szam;  // what the integer field holds for the same text
  } cases[] = {
      {"3e+05", "300000", "300000"}, {"1,2e+07", "12000000", "12000000"},
      {"1e20", "1E20", nullptr},     {"1.5E-7", "1.5E-7", nullptr},
      {"-0,25", "-0.25", nullptr},   {"+12", "12", "12"},
      {"12,0", "12", "12"},          {"1 000,5", "1000.5", nullptr},
      {"305x", nullptr, nullptr},    {"1.234,5", nullptr, nullptr},
      {"1e", nullptr, nullptr},      {"e5", nullptr, nullptr},
      {"--1", nullptr, nullptr},     {"1e400", nullptr, nullptr},
      {"0x10", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text goes first into the float field and then into the integer field. A line "b;1"
    // follows it to show that the load goes on.
    for (const char* field : {"ar", "szam"}) {
      const bool is_ar = std::string(field) == "ar";
      const char* want = is_ar ? c.ar : c.szam;
      s_.DbEmptyTable("T");
      const ImportOutcome out =
          Load("T", std::string("nev;") + field + "\r\na;" + c.text + "\r\nb;1\r\n");
      const Rows rows = TableRows(s_, "T");
      const size_t col = is_ar ? 3 : 2;
      if (want) {
        ASSERT_EQ(rows.size(), 2u) << field << ": " << ::testing::PrintToString(out.log);
        EXPECT_EQ(rows[0][col], want) << field;
        EXPECT_EQ(out.log.size(), 2u) << field;
      } else {
        // For a refused text the log holds the start line, a refusal quoting the text and the done
        // line, and only b is loaded.
        ASSERT_EQ(out.log.size(), 3u) << field;
        EXPECT_EQ(out.log[1].rfind("Sor: 1 Hiba: '" + std::string(c.text) + "' is not a valid", 0),
                  0u)
            << out.log[1];
        EXPECT_EQ(out.loaded, 1) << field;
        ASSERT_EQ(rows.size(), 1u) << field;
        EXPECT_EQ(rows[0][0], "b");
      }
    }
  }
}

// A stray quote is logged for its own line and takes no other line with it.
TEST_F(ImportFixture, AnUnbalancedQuoteRefusesItsLineOnly) {
  const ImportOutcome out = Load("T",
                                 "nev;kor\r\n"
                                 "\"13 col;2\r\n"
                                 "x;3\r\n"
                                 "monitor 24\";4\r\n"
                                 "y;5\r\n");
  ASSERT_EQ(out.log.size(), 3u) << ::testing::PrintToString(out.log);
  EXPECT_EQ(out.log[1].rfind("Sor: 1 Hiba: Unbalanced quote", 0), 0u) << out.log[1];
  EXPECT_EQ(out.log[2], std::string(kLoadDonePrefix) + "3" + kLoadDoneSuffix);
  const Rows rows = TableRows(s_, "T");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "x");
  EXPECT_EQ(rows[1][0], "monitor 24\"");
  EXPECT_EQ(rows[1][1], "4");
  EXPECT_EQ(rows[2][0], "y");
}

// Import files as users have them: UTF-8 with or without a BOM, or Windows-1250; a character
// Windows-1250 lacks refuses its line by name. Anything but a regular file is refused before the
// table is touched.
TEST_F(ImportFixture, FilesInTheirEncodingAndOnlyRegularFiles) {
  // The Windows-1250 and UTF-8 cases spell the same names, so every case must load to the same
  // Windows-1250 bytes. The BOM case uses LF alone and no final line break. The last case adds a
  // line with a character Windows-1250 lacks.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"Windows-1250", "nev;kor\r\nGy\xF5r;1\r\n\xC1rok;2\r\n"},
      {"UTF-8", "nev;kor\r\nGy\xC5\x91r;1\r\n\xC3\x81rok;2\r\n"},
      {"UTF-8 with a BOM", "\xEF\xBB\xBFnev;kor\nGy\xC5\x91r;1\n\xC3\x81rok;2"},
      {"UTF-8, a letter Windows-1250 lacks",
       "nev;kor\r\nGy\xC5\x91r;1\r\n\xD0\x96uk;3\r\n\xC3\x81rok;2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s_.DbEmptyTable("T");
    const std::string file = dir_ / "in.csv";
    std::ofstream(file, std::ios::binary) << c.bytes;
    std::vector<ImportColumn> cols;
    ASSERT_TRUE(FillColumnList(file, &cols));
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].name, "nev");
    ImportOutcome out;
    LoadImportFile(s_, "T", file, cols, FormatSettings{}, &out);
    EXPECT_EQ(TableRows(s_, "T")[0][0], "Gy\xF5r");
    EXPECT_EQ(TableRows(s_, "T").back()[0], "\xC1rok");
    EXPECT_EQ(out.loaded, 2);
    if (out.log.size() == 3u)
      EXPECT_EQ(out.log[1], "Sor: 2 Hiba: The character U+0416 has no place in Windows-1250");
    else
      EXPECT_EQ(out.log.size(), 2u);
    // ReadImportText gives back the header with no BOM in front, in every encoding.
    EXPECT_EQ(ReadImportText(file).text.substr(0, 7), "nev;kor");
  }
  s_.DbEmptyTable("T");
  const std::vector<ImportColumn> cols = {{"nev", true}};
  struct Bad {
    std::string path;
    const char* message;
  } bad[] = {{dir_.path(), "Not a file but a directory"},
             {"/dev/zero", "Not a regular file"},
             {dir_ / "nincs.csv", "Cannot open file"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path);
    ImportOutcome out;
    try {
      LoadImportFile(s_, "T", b.path, cols, FormatSettings{}, &out);
      ADD_FAILURE() << "loaded";
    } catch (const EngineError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
    }
    EXPECT_THROW(FillColumnList(b.path, nullptr), EngineError);
    EXPECT_TRUE(out.log.empty());
  }
  // None of the refused paths touched T.
  EXPECT_TRUE(TableRows(s_, "T").empty());
  EXPECT_TRUE(Closed("T"));
}

TEST_F(ImportFixture, BinaryGarbageNeverLosesPostedRecords) {
  // A fixed seed makes the garbage the same on every run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    s_.DbEmptyTable("K");
    std::string text = "kod;db\r\nA;1\r\nB;2\r\n";
    const int n = 1 + int(rng() % 300);
    // About a quarter of the garbage characters are separators, so the random line splits into
    // several values.
    for (int i = 0; i < n; ++i) text += char(rng() % 4 == 0 ? ';' : rng() % 256);
    text += "\r\nZ;9\r\n";
    ImportOutcome out;
    try {
      LoadImportText(s_, "K", text, ColumnsOfHeader(SplitImportText(text)[0]), FormatSettings{},
                     &out);
      // A load that goes through must still end with the done line.
      EXPECT_EQ(out.log.back().rfind(kLoadDonePrefix, 0), 0u);
    } catch (const ImportError& e) {
      EXPECT_GE(e.line(), 3);
    }
    const Rows rows = TableRows(s_, "K");
    for (const char* key : {"A", "B"})
      EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == key; }),
                1);
    EXPECT_TRUE(Closed("K"));
  }
  // A file that is garbage from its first byte names no field at all.
  s_.DbEmptyTable("K");
  // The length comes from sizeof minus the terminator, so the NUL bytes inside are kept; building
  // the string from the pointer alone would stop at the first NUL.
  static const char kJunk[] = "\x01\xFF;\x80\x00\x7F;\r\n\xFE\xFD;\x00;\r\n";
  const std::string junk(kJunk, sizeof kJunk - 1);
  ImportOutcome out;
  // A header of garbage names no usable field, so the load throws ImportError and nothing is
  // loaded.
  EXPECT_THROW(LoadImportText(s_, "K", junk, ColumnsOfHeader(SplitImportText(junk)[0]),
                              FormatSettings{}, &out),
               ImportError);
  EXPECT_TRUE(TableRows(s_, "K").empty());
}

TEST_F(ImportFixture, LongLoadKeepsEveryPostedRecordAcrossBatches) {
  // Thousands of lines: a duplicate key well inside a batch, then a bad value that ends the load.
  s_.DbCreateTable("N", {{"N", paradox::kLong, 0}, {"NAP", paradox::kDate, 0}}, 1);
  std::string text = "n;nap\r\n";
  for (int i = 1; i <= 2600; ++i) {
    if (i == 1500) text += "1499;\r\n";
    text += std::to_string(i) + (i == 2400 ? ";2024. 02. 30.\r\n" : ";\r\n");
  }
  ImportOutcome out;
  try {
    LoadImportText(s_, "N", text, ColumnsOfHeader(SplitImportText(text)[0]), FormatSettings{},
                   &out);
    ADD_FAILURE() << "the load went through";
  } catch (const ImportError& e) {
    EXPECT_EQ(e.line(), 2401);
  }
  ASSERT_EQ(out.log.size(), 2u);
  EXPECT_EQ(out.log[1].rfind("Sor: 1500 Hiba: ", 0), 0u) << out.log[1];
  const Rows rows = TableRows(s_, "N");
  ASSERT_EQ(rows.size(), 2399u);
  for (int i = 0; i < 2399; ++i) ASSERT_EQ(rows[size_t(i)][0], std::to_string(i + 1));
  EXPECT_TRUE(Closed("N"));
}

TEST_F(ImportFixture, ProgressCountsTheDataLines) {
  // Progress is called once per data line with the lines done and the total number of data lines;
  // the header line is not counted.
  std::vector<std::pair<int64_t, int64_t>> calls;
  ImportOutcome out;
  const std::string text = "nev\r\na\r\nb\r\nc\r\n";
  LoadImportText(s_, "T", text, ColumnsOfHeader(SplitImportText(text)[0]), FormatSettings{}, &out,
                 [&](int64_t done, int64_t total) {
                   calls.push_back({done, total});
                 });
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

// A stop asked for from the progress callback ends the load before its next line: what went in
// stays, the table is closed, and the log says the load was stopped.
TEST_F(ImportFixture, StopEndsTheLoadKeepingWhatWentIn) {
  const std::string text = "nev\r\na\r\nb\r\nc\r\n";
  const std::string file = dir_ / "stop.csv";
  std::ofstream(file, std::ios::binary) << text;
  for (const bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "text");
    s_.DbEmptyTable("T");
    ImportOutcome out;
    auto progress = [&](int64_t done, int64_t) { out.stop = done == 2; };
    const auto cols = ColumnsOfHeader(SplitImportText(text)[0]);
    if (from_file)
      LoadImportFile(s_, "T", file, cols, FormatSettings{}, &out, progress);
    else
      LoadImportText(s_, "T", text, cols, FormatSettings{}, &out, progress);
    EXPECT_EQ(out.loaded, 1);
    ASSERT_FALSE(out.log.empty());
    // The last log line is the stop message with the count of loaded rows.
    EXPECT_EQ(out.log.back(), "File bet\xF6lt\xE9s meg\xE1ll\xEDtva: 1 sor bet\xF6ltve");
    EXPECT_EQ(TableRows(s_, "T").size(), 1u);
    EXPECT_TRUE(Closed("T"));
  }
}

// A file's lines, however they end and wherever the pieces it is read in are cut: the same
// records as the text in memory gives, and the progress counts them.
TEST_F(ImportFixture, FileLinesEndAnyWayAndPiecesCutAnywhere) {
  // "nev\r\n" is 5 bytes and is followed by 2^20 - 6 x's, so the CR sits at byte 2^20 - 1 and the
  // LF at byte 2^20. The other texts end lines with CR LF, LF alone, CR alone or a mix, and one
  // lacks a final line break.
  const std::string long_line(1 << 20, 'x');  // a CR LF across the first piece's end
  const std::string texts[] = {
      "nev;kor\r\na;1\r\nb;2\r\n",
      "nev;kor\na;1\nb;2",
      "nev;kor\ra;1\r\rb;2\r",
      "nev;kor\r\na;1\n\r\nbbbbbbbbbbbbbbbb;2\r\r\n",
      "nev\r\n" + long_line.substr(0, (1 << 20) - 6) + "\r\nc\r\n",
      "nev\r\n" + long_line + "\r\n" + long_line + "\r\nd\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() < 80 ? text : "long lines");
    const std::string file = dir_ / "lines.csv";
    std::ofstream(file, std::ios::binary) << text;
    ImportFile f(file);
    const auto records = SplitImportText(text);
    // line_count equals the number of records SplitImportText gives for the same text, header
    // included.
    EXPECT_EQ(f.line_count(), int64_t(records.size()));
    std::string line, error;
    for (const ImportRecord& r : records) {
      ASSERT_TRUE(f.NextLine(&line, &error));
      EXPECT_EQ(ParseImportLine(line, r.line).values, r.values);
    }
    EXPECT_FALSE(f.NextLine(&line, &error));
    s_.DbEmptyTable("T");
    std::vector<int64_t> totals;
    ImportOutcome out;
    std::vector<ImportColumn> cols = {{"nev", true}, {"kor", true}};
    LoadImportFile(s_, "T", file, cols, FormatSettings{}, &out,
                   [&](int64_t, int64_t total) { totals.push_back(total); });
    // The progress total counts data lines only: one call per data line, and the last total is the
    // record count minus the header.
    EXPECT_EQ(totals.size(), records.size() - 1);
    if (!totals.empty()) EXPECT_EQ(totals.back(), int64_t(records.size()) - 1);
  }
  // A line too long to hold is refused as it streams past; the lines after it load.
  const std::string file = dir_ / "huge.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "nev;kor\r\n";
    // Seventeen MiB of 'y' exceed the 16 MB limit. That line is refused while it streams past, and
    // the next line still loads.
    for (int i = 0; i < 17; ++i) out << std::string(1 << 20, 'y');
    out << ";1\r\nok;2\r\n";
  }
  s_.DbEmptyTable("T");
  ImportOutcome out;
  LoadImportFile(s_, "T", file, {{"nev", true}, {"kor", true}}, FormatSettings{}, &out);
  ASSERT_EQ(out.log.size(), 3u);
  EXPECT_EQ(out.log[1], "Sor: 1 Hiba: The line is longer than 16 MB");
  // The one row kept is "ok", with nulls in the fields the file has no column for.
  EXPECT_EQ(TableRows(s_, "T"),
            (Rows{{"ok", "2", "null", "null", "null", "null", "null", "null", "null"}}));
}

// Exports `table` with `options`, loads the file into the empty table `copy` and compares.
void ExportAndLoadBack(Session& s, const std::string& table, const std::string& copy,
                       const TextExportOptions& options, const std::string& file) {
  // The export objects live in an inner block, so they are gone before the file is read back.
  const FormatSettings settings;
  {
    auto cursor = s.DbOpenTable(table);
    TableDataset ds(*cursor);
    TextExport exp(ds);
    exp.Run(file, options, settings);
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<ImportColumn> cols;
  ASSERT_TRUE(FillColumnList(file, &cols));
  ImportOutcome out;
  LoadImportText(s, copy, text.str(), cols, settings, &out);
  // A clean round trip logs only the start and done lines; out.log[1] is printed if there are
  // more.
  EXPECT_EQ(out.log.size(), 2u) << out.log[1];
  EXPECT_EQ(TableRows(s, copy), TableRows(s, table));
}

TEST_F(ImportFixture, ExportedFilesLoadBackIntoAnEmptyCopy) {
  s_.DbCreateTable("T2", Fields(), 0);
  OpenOptions o;
  o.read_only = false;
  {
    auto c = s_.DbOpenTable("T", o);
    // The names hold separators, quotes and apostrophes. Each row leaves a different field unset
    // through its `i != k` test, so most columns get one null.
    const char* names[] = {"\xC1rv\xEDzt\xFBr\xF5", "t\xFCk\xF6rf\xFAr\xF3g\xE9p", "a;b \"c\"",
                           "'aposztr\xF3"
                           "f'",
                           "v\xE9g;"};
    for (int i = 0; i < 5; ++i) {
      c->Insert();
      c->SetValue("NEV", Value::Text(names[i]));
      // For example, row 0 gets KOR -20, SZAM -2000000, AR -1 and PENZ 0, and leaves NAP unset.
      if (i != 1) c->SetValue("KOR", Value::Int(i * 10 - 20));
      if (i != 2) c->SetValue("SZAM", Value::Int(i * 1000003 - 2000000));
      if (i != 3) c->SetValue("AR", Value::Double(i / 3.0 - 1));
      if (i != 4) c->SetValue("PENZ", Value::Double(1234.56 * i));
      if (i != 0) c->SetValue("NAP", Value::Date(DayNumberFromCivil(1950 + i * 17, 1 + i, 3 + i)));
      if (i != 1) c->SetValue("IDO", Value::Time((i * 3600 + 61) * 1000));
      if (i != 2)
        c->SetValue(
            "MIKOR",
            Value::DateTime(double(DayNumberFromCivil(2001, 2, 3 + i)) * kMsPerDay + i * 7000));
      if (i != 3) c->SetValue("IGEN", Value::Bool(i % 2 == 0));
      c->Post();
    }
  }
  // Each set starts with the separator ';' and a quote character: 0 for none or '"'.
  const TextExportOptions option_sets[] = {
      {';', 0, false, false, false},
      {';', '"', false, true, false},
      {';', '"', true, false, false},
  };
  for (const TextExportOptions& options : option_sets) {
    // A quote of 0 is shown as '-' in the trace.
    SCOPED_TRACE(std::string("quote ") + (options.quote ? options.quote : '-'));
    s_.DbEmptyTable("T2");
    ExportAndLoadBack(s_, "T", "T2", options, dir_ / "t.csv");
  }
}

// Whatever the export writes, the import reads back to the same values: every field type the
// import fills, numbers large and small, texts that need quoting, in every encoding.
TEST(ImportRoundTrip, EveryFieldTypeAndNumberComesBackExactly) {
  TempDir dir;
  Session s;
  s.DbOpenDatabase(dir.path());
  using namespace paradox;
  // The graphic field is placed last, so the comparison loop, which stops one field short, leaves
  // it out.
  const std::vector<NewFieldDef> fields = {
      {"NEV", kAlpha, 30},      {"KOR", kShort, 0},    {"SZAM", kLong, 0},  {"AR", kNumber, 0},
      {"PENZ", kCurrency, 0},   {"TIZES", kBcd, 2},    {"NAP", kDate, 0},   {"IDO", kTime, 0},
      {"MIKOR", kTimestamp, 0}, {"IGEN", kLogical, 0}, {"MEGJ", kMemo, 10}, {"KEP", kGraphic, 10}};
  s.DbCreateTable("FROM", fields, 0);
  s.DbCreateTable("TO", fields, 0);
  // These numbers cover values that need 17 significant digits, the largest double, the smallest
  // subnormal, a value near the underflow limit and an integer beyond 2^53, so the export must
  // write enough digits to read each back exactly.
  const double numbers[] = {300000,    12000000,  1e20,
                            -1.5e-7,   0.1 + 0.2, 1.0 / 3,
                            873498.25, -1e-300,   1.7976931348623157e308,
                            5e-324,    0,         123456789012345678.0};
  const char* texts[] = {"\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p",
                         "a;b \"c\"",
                         " lead",
                         "trail ",
                         "'aposztr\xF3"
                         "f'",
                         "\"",
                         "v\xE9g;",
                         "x|y"};
  {
    OpenOptions o;
    o.read_only = false;
    auto c = s.DbOpenTable("FROM", o);
    int i = 0;
    for (double number : numbers) {
      c->Insert();
      c->SetValue("NEV", Value::Text(texts[size_t(i) % std::size(texts)]));
      // The short and long values alternate near their upper and lower limits, staying within
      // ±32767 and ±2147483647.
      c->SetValue("KOR", Value::Int(i % 2 ? -32767 : 32767 - i));
      c->SetValue("SZAM", Value::Int(i % 2 ? -2147483647 : 2147483647 - i));
      c->SetValue("AR", Value::Double(number));
      c->SetValue("PENZ", Value::Double(number / 1e15 - 1234.5678));
      c->SetValue("TIZES", Value::Double(i % 2 ? -99999999.99 : 0.01 * i));
      // Years run from 812 to 1912 in steps of 100, and months from 1 to 12 across the twelve
      // rows.
      c->SetValue("NAP", Value::Date(DayNumberFromCivil(812 + 100 * i, 1 + i, 28)));
      // Taking the remainder by kMsPerDay keeps each time within one day; row 0 gets 00:59:59.
      c->SetValue("IDO", Value::Time((i * 3600 + 59 * 60 + 59) * 1000 % int(kMsPerDay)));
      c->SetValue("MIKOR", Value::DateTime(double(DayNumberFromCivil(2001, 2, 3 + i)) * kMsPerDay +
                                           (i * 3600 + 1) * 1000.0));
      c->SetValue("IGEN", Value::Bool(i % 2 == 0));
      // Rows where i % 3 is not zero get a memo with CR LF breaks inside it, and that field is
      // compared as well.
      if (i % 3) c->SetValue("MEGJ", Value::Text("els\xF5 sor\r\nm\xE1sodik sor\r\nharmadik"));
      c->SetValue("KEP", Value::Bytes("\x89PNG"));
      c->Post();
      ++i;
    }
    // The last row is left all null, so nulls must survive the round trip too.
    c->Insert();  // a row of nulls
    c->Post();
  }
  struct Options {
    const char* what;
    TextExportOptions options;
  } option_sets[] = {{"no quote", {';', 0, true, false, false}},
                     {"double quote", {';', '"', true, false, false}},
                     {"field names, double quote", {';', '"', true, true, false}}};
  // Three quoting option sets times three encodings make nine export and load rounds.
  for (const auto& [what, base] : option_sets)
    for (auto encoding : {common::TextEncoding::kWin1250, common::TextEncoding::kUtf8,
                          common::TextEncoding::kUtf8Bom}) {
      SCOPED_TRACE(std::string(what) + ", " + common::EncodingName(encoding));
      TextExportOptions options = base;
      options.encoding = encoding;
      const std::string file = dir / "round.csv";
      {
        auto cursor = s.DbOpenTable("FROM");
        TableDataset ds(*cursor);
        TextExport(ds).Run(file, options, FormatSettings{});
      }
      s.DbEmptyTable("TO");
      std::vector<ImportColumn> cols;
      ASSERT_TRUE(FillColumnList(file, &cols));
      ImportOutcome out;
      LoadImportFile(s, "TO", file, cols, FormatSettings{}, &out);
      // Each round logs the start line, the refusal of the graphic column kep, and the done line.
      ASSERT_EQ(out.log.size(), 3u) << ::testing::PrintToString(out.log);
      EXPECT_EQ(out.log[1].rfind("Oszlop: kep Hiba: Graphic", 0), 0u) << out.log[1];
      auto a = s.DbOpenTable("FROM");
      auto b = s.DbOpenTable("TO");
      ASSERT_EQ(a->RowCount(), b->RowCount());
      int64_t row = 0;
      // Every field except the last one, the graphic, is compared through FormatValue, row by row
      // in table order.
      for (a->First(), b->First(); !a->Eof(); a->Next(), b->Next(), ++row)
        for (int f = 0; f < int(fields.size()) - 1; ++f)
          EXPECT_EQ(FormatValue(b->AsVariant(f)), FormatValue(a->AsVariant(f)))
              << "row " << row << " " << fields[size_t(f)].name << ": "
              << FormatValue(a->AsVariant(f));
    }
}

TEST(ImportRoundTrip, DemoCustomersLoadBack) {
  TempDir dir;
  // Two copies of the demo database: VEVOK in b is emptied and then loaded from the export of the
  // one in a.
  demo::WriteDemoDatabase(dir / "a", false);
  demo::WriteDemoDatabase(dir / "b", false);
  Session s;
  s.DbOpenDatabase(dir / "b");
  s.DbEmptyTable("VEVOK");
  // The copy's directory is opened; the original is read from the other one.
  const std::string file = dir / "vevok.csv";
  {
    Session a;
    a.DbOpenDatabase(dir / "a");
    auto cursor = a.DbOpenTable("VEVOK");
    TableDataset ds(*cursor);
    TextExport exp(ds);
    exp.Run(file, {';', 0, false, false, false}, FormatSettings{});
  }
  std::vector<ImportColumn> cols;
  ASSERT_TRUE(FillColumnList(file, &cols));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ImportOutcome out;
  LoadImportText(s, "VEVOK", text.str(), cols, FormatSettings{}, &out);
  // The photos cannot come from text, and the log says so.
  ASSERT_EQ(out.log.size(), 3u) << out.log[1];
  EXPECT_EQ(out.log[1],
            "Oszlop: foto Hiba: Graphic fields cannot be loaded from text; the column "
            "is left empty");
  Session a;
  a.DbOpenDatabase(dir / "a");
  const Rows original = TableRows(a, "VEVOK");
  // Every row of the original was loaded, and the rows match it field for field.
  EXPECT_EQ(out.loaded, int64_t(original.size()));
  EXPECT_EQ(TableRows(s, "VEVOK"), original);
}

}  // namespace
}  // namespace tablorix::exchange
