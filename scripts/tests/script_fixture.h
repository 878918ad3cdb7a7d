// Small tables made by the tests themselves: a scratch directory and a table with given fields,
// key and rows.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/core/Seged.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/value.h"

namespace tablorix::scripts::testing {

class ScratchDir {
 public:
  ScratchDir() {
    // In memory where the machine has a tmpfs: running a script back commits once per row.
    std::string t = std::filesystem::is_directory("/dev/shm")
                        ? std::string("/dev/shm")
                        : std::filesystem::temp_directory_path().string();
    t += "/tablorix-scripts-XXXXXX";
    path_ = mkdtemp(t.data()) ? t : std::string();
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void MakeTable(Session& s, const std::string& name, const std::vector<NewFieldDef>& fields,
                      int key_fields, const std::vector<std::vector<Value>>& rows = {}) {
  s.DbCreateTable(name, fields, key_fields);
  if (rows.empty()) return;
  OpenOptions o;
  o.read_only = false;
  auto c = s.DbOpenTable(name, o);
  c->BeginBatch();
  for (const auto& row : rows) {
    c->Insert();
    for (size_t i = 0; i < row.size(); ++i)
      if (!row[i].is_null()) c->SetValue(int(i), row[i]);
    c->Post();
  }
  c->EndBatch();
  s.DbCloseTable(*c);
}

inline int32_t Day(int y, int m, int d) { return DayNumberFromCivil(y, m, d); }

// The first difference between a table and the copy a script made of it (field names
// lower-cased by the script), or "" when the copy has the same fields and the same values in the
// same order; an engine error as its message.
inline std::string TableDifference(const std::string& from_dir, const std::string& to_dir,
                                   const std::string& table) {
  auto show = [](const Value& v) { return std::to_string(int(v.kind())) + ":" + FormatValue(v); };
  try {
    Session a, b;
    a.DbOpenDatabase(from_dir);
    b.DbOpenDatabase(to_dir);
    auto x = a.DbOpenTable(table);
    auto y = b.DbOpenTable(table);
    const auto &fx = x->DbFieldDefs(), &fy = y->DbFieldDefs();
    if (fx.size() != fy.size()) return "field count";
    for (size_t i = 0; i < fx.size(); ++i) {
      if (common::LowerCase(fx[i].name) != fy[i].name) return "name of field " + fx[i].name;
      if (fx[i].type != fy[i].type) return "type of field " + fx[i].name;
      if (fx[i].type == TFieldType::ftString && fx[i].size != fy[i].size)
        return "width of field " + fx[i].name;
    }
    if (x->RowCount() != y->RowCount())
      return "row count " + std::to_string(x->RowCount()) + " / " + std::to_string(y->RowCount());
    int64_t row = 0;
    for (x->First(), y->First(); !x->Eof() && !y->Eof(); x->Next(), y->Next(), ++row)
      for (int i = 0; i < int(fx.size()); ++i)
        if (!(x->AsVariant(i) == y->AsVariant(i)))
          return "row " + std::to_string(row) + " field " + fx[size_t(i)].name + ": " +
                 show(x->AsVariant(i)) + " / " + show(y->AsVariant(i));
  } catch (const EngineError& e) {
    return e.what();
  }
  return {};
}

}  // namespace tablorix::scripts::testing
