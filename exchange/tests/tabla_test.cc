// The table browser's core over real tables: the filter expressions of its three filter actions
// and the rows they leave, typed cell texts read back, and the column-title order with the index
// it makes when none fits (and how that fails while the table is open elsewhere).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dataset.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/tests/writer_check.h"
#include "exchange/core/Tabla.h"

namespace tablorix::exchange {
namespace {

using writer_check::TempDir;
using Ids = std::vector<int64_t>;

const FormatSettings kHungarian{};  // ',' "yyyy. MM. dd." "H:mm:ss"

void MakeFruit(Session& s) {
  s.DbCreateTable("FRUIT",
                  {{"ID", paradox::kLong, 0},
                   {"NEV", paradox::kAlpha, 20},
                   {"DARAB", paradox::kShort, 0},
                   {"AR", paradox::kNumber, 0},
                   {"NAP", paradox::kDate, 0},
                   {"IDO", paradox::kTime, 0},
                   {"MIKOR", paradox::kTimestamp, 0},
                   {"OK", paradox::kLogical, 0},
                   {"MEGJ", paradox::kMemo, 10}},
                  1);
  OpenOptions w;
  w.read_only = false;
  auto c = s.DbOpenTable("FRUIT", w);
  const char* rows[][9] = {
      {"1", "abc", "3", "1.5", "2018-01-02", "08:30:00", "2018-01-02T08:30:00", "true",
       "two\r\nlines"},
      {"2", "ab'c", "3", "2", "2018-01-03", "09:00:00", "2018-01-03T09:00:00", "false", nullptr},
      {"3", "k\xF6rte", "5", "2.5", "2018-01-02", "08:30:00", "2018-01-02T10:00:00", "true",
       nullptr},
      {"4", "abc", "7", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    c->Insert();
    for (int f = 0; f < 9; ++f)
      if (r[f]) c->SetValue(f, Value::Text(r[f]));
    c->Post();
  }
}

Ids Shown(Cursor& c) {
  Ids ids;
  for (c.First(); !c.Eof(); c.Next()) ids.push_back(c.AsVariant("ID").as_int());
  return ids;
}

TEST(BrowserFilter, ExpressionsOfTheActions) {
  EXPECT_EQ(QuotedStr("ab'c"), "'ab''c'");
  EXPECT_EQ(QuotedStr(""), "''");
  // The action's condition after the field name: "=" or "<>" and the value, quoted by type.
  const struct {
    TFieldType type;
    const char* op;
    const char* text;
    const char* condition;
  } cases[] = {
      {TFieldType::ftString, "=", "abc", "='abc'"},
      {TFieldType::ftString, "=", "ab'c", "='ab''c'"},
      {TFieldType::ftDate, "=", "2018. 01. 02.", "='2018. 01. 02.'"},
      {TFieldType::ftTime, "<>", "8:30:00", "<>'8:30:00'"},
      {TFieldType::ftDateTime, "=", "2018. 01. 02. 8:30:00", "=2018. 01. 02. 8:30:00"},
      {TFieldType::ftSmallint, "<>", "3", "<>3"},
      {TFieldType::ftFloat, "=", "1,5", "=1,5"},
      {TFieldType::ftBoolean, "=", "True", "=True"},
      {TFieldType::ftMemo, "=", "memo", "=memo"},
      {TFieldType::ftInteger, "=", "", "="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValueCondition(c.op, c.type, c.text), c.condition) << c.text;

  // The first condition stands alone; later ones are joined by " and "; a typed condition goes
  // in as typed.
  std::string f =
      AppendFilterCondition("", "NEV", ValueCondition("=", TFieldType::ftString, "abc"));
  EXPECT_EQ(f, "(NEV='abc')");
  f = AppendFilterCondition(f, "DARAB", ValueCondition("<>", TFieldType::ftSmallint, "3"));
  EXPECT_EQ(f, "(NEV='abc') and (DARAB<>3)");
  EXPECT_EQ(AppendFilterCondition("", "NEV", "='k\xF6rte'"), "(NEV='k\xF6rte')");
  EXPECT_EQ(AppendFilterCondition("", "Nev mezo", ">1"), "(Nev mezo>1)");
}

// The expressions the actions build, given to the engine: the rows they leave, or a refusal that
// keeps the filter in force.
TEST(BrowserFilter, RowsTheEngineShows) {
  TempDir dir;
  Session s;
  s.DbOpenDatabase(dir.path());
  MakeFruit(s);
  BrowserTable t(s, "FRUIT", kHungarian);
  auto shown_text = [&](const char* field) {
    Cursor& c = t.Tbl();
    return FormatForDisplay(c.AsVariant(field), c.DbFieldDefs()[size_t(c.FieldIndex(field))].type,
                            kHungarian);
  };
  struct Step {
    int64_t row_id;  // the record the cursor stands on
    const char* field;
    const char* op;
    Ids ids;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"text, then a number", {{1, "NEV", "=", {1, 4}}, {1, "DARAB", "<>", {4}}}},
      {"inner quote", {{2, "NEV", "=", {2}}}},
      {"date quoted", {{1, "NAP", "=", {1, 3}}}},
      {"time quoted", {{1, "IDO", "<>", {2, 4}}}},  // a blank time is not 8:30
      {"accented text", {{3, "NEV", "<>", {1, 2, 4}}}},
      {"logical", {{2, "OK", "=", {2}}}},
      {"date and time bare", {{3, "MIKOR", "=", {3}}, {3, "NEV", "=", {3}}}},
      {"date and time bare, then a number",
       {{1, "MIKOR", "<>", {2, 3, 4}}, {2, "DARAB", "=", {2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.SetFilter("", false);
    std::string filter;
    for (const Step& step : c.steps) {
      Cursor& tbl = t.Tbl();
      for (tbl.First(); tbl.AsVariant("ID").as_int() != step.row_id; tbl.Next()) {
      }
      const TFieldType type = tbl.DbFieldDefs()[size_t(tbl.FieldIndex(step.field))].type;
      filter = AppendFilterCondition(filter, step.field,
                                     ValueCondition(step.op, type, shown_text(step.field)));
      t.SetFilter(filter, true);
      EXPECT_EQ(Shown(t.Tbl()), step.ids) << filter;
      EXPECT_EQ(Shown(t.Rows().cursor()), step.ids) << filter;
    }
  }
  // Rejected expressions (a name with a blank, a number that is none, a bare date and time
  // that is none): the filter in force stays.
  t.SetFilter("(NEV='abc')", true);
  for (const char* bad :
       {"(NEV='abc') and (MIKOR=2018. 01. 02. 8:30:99)", "(NEV X='a')", "(AR=1,5,5)"}) {
    EXPECT_THROW(t.SetFilter(bad, true), EngineError) << bad;
    EXPECT_EQ(t.filter(), "(NEV='abc')");
    EXPECT_TRUE(t.filtered());
    EXPECT_EQ(Shown(t.Tbl()), (Ids{1, 4}));
  }
}

// Typed cell texts read as the grid shows values, for every kind of field.
TEST(BrowserCells, TypedTextsReadBack) {
  TempDir dir;
  Session s;
  s.DbOpenDatabase(dir.path());
  MakeFruit(s);
  auto c = s.DbOpenTable("FRUIT");
  c->First();
  for (int f = 0; f < int(c->DbFieldDefs().size()); ++f) {
    const TFieldDef& def = c->DbFieldDefs()[size_t(f)];
    const Value v = c->AsVariant(f);
    const std::string shown = FormatForDisplay(v, def.type, kHungarian);
    EXPECT_EQ(ValueFromDisplayText(shown, def, kHungarian), v) << def.name << " " << shown;
  }
  const auto& defs = c->DbFieldDefs();
  EXPECT_EQ(ValueFromDisplayText("1.25", defs[3], kHungarian), Value::Double(1.25));
  EXPECT_EQ(ValueFromDisplayText("1e+20", defs[3], kHungarian), Value::Double(1e20));
  EXPECT_EQ(ValueFromDisplayText(" -12 ", defs[2], kHungarian), Value::Int(-12));
  EXPECT_EQ(ValueFromDisplayText("2018-01-02", defs[4], kHungarian),
            Value::Date(DayNumberFromCivil(2018, 1, 2)));
  EXPECT_EQ(ValueFromDisplayText("", defs[2], kHungarian), Value::Null());
  EXPECT_EQ(ValueFromDisplayText("false", defs[7], kHungarian), Value::Bool(false));
  for (auto [field, text] : {std::pair{2, "abc"},
                             {2, "1,5"},
                             {3, "1,2,3"},
                             {4, "2018. 13. 01."},
                             {5, "25:00:00"},
                             {7, "igen"}}) {
    EXPECT_THROW(ValueFromDisplayText(text, defs[size_t(field)], kHungarian), EngineError) << text;
  }
}

TEST(BrowserOrder, TitleClickMakesIndexOnce) {
  TempDir dir;
  Session s;
  s.DbOpenDatabase(dir.path());
  MakeFruit(s);
  BrowserTable t(s, "FRUIT", kHungarian);
  t.SetFilter("(DARAB>=3)", true);
  // The leading field of the primary key: an order, nothing made.
  EXPECT_FALSE(t.OrderByField("id"));
  EXPECT_EQ(s.DbListIndexes("FRUIT").size(), 1u);
  // No index: idx_NEV is made once, the filter survives the reopening; later clicks reuse it.
  EXPECT_TRUE(t.OrderByField("NEV"));
  EXPECT_EQ(s.DbListIndexes("FRUIT"), (std::vector<std::string>{"", "idx_NEV"}));
  EXPECT_EQ(t.filter(), "(DARAB>=3)");
  EXPECT_EQ(Shown(t.Tbl()), (Ids{2, 1, 4, 3}));  // ab'c, abc, abc, körte
  EXPECT_EQ(Shown(t.Rows().cursor()), Shown(t.Tbl()));
  EXPECT_FALSE(t.OrderByField("ID"));
  EXPECT_FALSE(t.OrderByField("NEV"));
  EXPECT_EQ(s.DbListIndexes("FRUIT").size(), 2u);
  {
    auto idx = s.DbOpenTable("FRUIT");
    auto defs = idx->DbIndexDefs();
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1].fields, "NEV");
    EXPECT_EQ(defs[1].options, TIndexOptions(ixCaseInsensitive));
  }

  // Another browser holds the table: the index cannot be made, the error says why, and this
  // browser carries on as it was (open, filtered, in its order).
  BrowserTable other(s, "FRUIT", kHungarian);
  t.OrderByField("NEV");
  try {
    t.OrderByField("DARAB");
    FAIL() << "made an index while the table was open elsewhere";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("busy"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(t.IsOpen());
  EXPECT_EQ(t.filter(), "(DARAB>=3)");
  EXPECT_EQ(t.Tbl().order_fields(), (std::vector<std::string>{"NEV"}));
  EXPECT_EQ(Shown(t.Rows().cursor()), Shown(t.Tbl()));
  other.Close();
  EXPECT_EQ(s.DbListIndexes("FRUIT").size(), 2u);
  EXPECT_TRUE(t.OrderByField("DARAB"));
  EXPECT_EQ(s.DbListIndexes("FRUIT").size(), 3u);
  // A field that cannot be indexed fails likewise, the table open again as it was.
  EXPECT_THROW(t.OrderByField("MEGJ"), EngineError);
  EXPECT_TRUE(t.IsOpen());
  EXPECT_EQ(t.Tbl().order_fields(), (std::vector<std::string>{"DARAB"}));
  EXPECT_EQ(s.DbListIndexes("FRUIT").size(), 3u);
}

}  // namespace
}  // namespace tablorix::exchange
