// The table the recovery targets work on: keyed, with a memo and a secondary index.
#pragma once

#include <string>

#include "engine/paradox/format.h"
#include "engine/session.h"

namespace tablorix::fuzz {

inline void MakeRecoveryTable(const std::string& dir) {
  Session s;
  s.DbOpenDatabase(dir);
  s.DbCreateTable(
      "T", {{"ID", paradox::kLong, 0}, {"NAME", paradox::kAlpha, 20}, {"NOTE", paradox::kMemo, 10}},
      1);
  s.DbAddIndex("T", "NAME", "NAME", 0);
  OpenOptions w;
  w.read_only = false;
  auto c = s.DbOpenTable("T", w);
  for (int i = 1; i <= 40; ++i) {
    c->Insert();
    c->SetValue("ID", Value::Int(i));
    c->SetValue("NAME", Value::Text("name " + std::to_string(i)));
    c->SetValue("NOTE", Value::Text(std::string(size_t(i * 13), 'n')));
    c->Post();
  }
}

}  // namespace tablorix::fuzz
