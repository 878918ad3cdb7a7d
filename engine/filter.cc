/*
 * Parses a filter expression into a tree of nodes, checked against a list of field definitions,
 * and evaluates that tree for one row through a callback that returns a field's value by index.
 * The parser reads tokens on demand, keeping one token of lookahead in tok_, and descends by
 * precedence: or, then and, then not and parentheses, then a single test of a field. Each literal
 * is converted by its field's type at parse time, using the settings' decimal separator and date
 * and time formats, so evaluation compares values of matching kinds. Errors throw EngineError with
 * a 1-based position.
 */
#include "engine/filter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/text_case.h"

namespace tablorix {

namespace {

bool EqNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Windows-1250 letters: ASCII letters plus the accented letters of the upper half.
bool IsNameChar(unsigned char c) {
  // Advance tests for digits, signs and '.' before calling this, so a name can contain digits but
  // never start with one.
  return std::isalnum(c) || c == '_' || c == '$' || c == '#' || (c >= 0xC0) || c == 0x8A ||
         c == 0x8C || c == 0x8D || c == 0x8E || c == 0x8F || c == 0x9A || c == 0x9C || c == 0x9D ||
         c == 0x9E || c == 0x9F || c == 0xA3 || c == 0xA5 || c == 0xAA || c == 0xAF || c == 0xB3 ||
         c == 0xB9 || c == 0xBA || c == 0xBC || c == 0xBE || c == 0xBF;
}

// Reads text by a format of letter runs (y M d H h m s) and literal characters. Spaces of the
// format are optional in the text; `pos` advances past what was read.
bool ReadByFormat(const std::string& t, size_t* pos, const std::string& fmt, int* y, int* mo,
                  int* d, int* h, int* mi, int* s) {
  // Each run of one format letter reads up to 4 digits for y and 2 for the other letters, whatever
  // the run's length. A one- or two-digit year becomes 2000 plus that value. Example: format
  // "yyyy.MM.dd" on "24.3.7" gives y=2024, mo=3, d=7.
  size_t i = *pos;
  for (size_t f = 0; f < fmt.size();) {
    const char c = fmt[f];
    if (std::strchr("yMdHhms", c)) {
      size_t run = 0;
      while (f + run < fmt.size() && fmt[f + run] == c) ++run;
      f += run;
      const size_t max_digits = c == 'y' ? 4 : 2;
      size_t n = 0;
      int v = 0;
      while (i < t.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(t[i]))) {
        v = v * 10 + (t[i] - '0');
        ++i;
        ++n;
      }
      // A letter run with no digits fails the whole read, and *pos is written only on success.
      if (n == 0) return false;
      if (c == 'y') {
        if (n <= 2) v += 2000;
        *y = v;
      } else if (c == 'M') {
        *mo = v;
      } else if (c == 'd') {
        *d = v;
      } else if (c == 'H' || c == 'h') {
        *h = v;
      } else if (c == 'm') {
        *mi = v;
      } else {
        *s = v;
      }
      continue;
    }
    if (c == ' ') {
      while (i < t.size() && t[i] == ' ') ++i;
    } else {
      if (i >= t.size() || t[i] != c) return false;
      ++i;
    }
    ++f;
  }
  *pos = i;
  return true;
}

// Uses the Gregorian leap rule: 1900 is not a leap year (divisible by 100 but not by 400) and 2000
// is, so 29 February is valid only in 2000.
bool ValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool ReadDate(const std::string& t, size_t* pos, const std::string& fmt, int32_t* day) {
  // Tries the locale's format first, then ISO yyyy-MM-dd. Each try restarts at *pos, and text that
  // reads but names an impossible date falls through to the next format.
  for (const std::string& f : {fmt, std::string("yyyy-MM-dd")}) {
    size_t p = *pos;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (ReadByFormat(t, &p, f, &y, &mo, &d, &h, &mi, &s) && ValidDate(y, mo, d)) {
      *pos = p;
      *day = DayNumberFromCivil(y, mo, d);
      return true;
    }
  }
  return false;
}

bool ReadTime(const std::string& t, size_t* pos, const std::string& fmt, int32_t* ms) {
  // Falls back from the locale's time format to HH:mm:ss and then HH:mm. The first shape that
  // reads and passes the range check wins.
  for (const std::string& f : {fmt, std::string("HH:mm:ss"), std::string("HH:mm")}) {
    size_t p = *pos;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!ReadByFormat(t, &p, f, &y, &mo, &d, &h, &mi, &s)) continue;
    int frac = 0;
    if (p < t.size() && t[p] == '.') {  // milliseconds
      // Takes up to three fraction digits, scaled to milliseconds: ".5" gives 500 and ".05" gives
      // 50. A dot with no digits rejects this format.
      size_t q = p + 1, n = 0;
      while (q < t.size() && n < 3 && std::isdigit(static_cast<unsigned char>(t[q]))) {
        frac = frac * 10 + (t[q] - '0');
        ++q;
        ++n;
      }
      if (n == 0) continue;
      while (n++ < 3) frac *= 10;
      p = q;
    }
    // Only upper bounds need checking, since the digit reader cannot produce negative values.
    // Example: "12:30:15.25" gives ((12*60+30)*60+15)*1000+250 = 45015250.
    if (h > 23 || mi > 59 || s > 59) continue;
    *pos = p;
    *ms = ((h * 60 + mi) * 60 + s) * 1000 + frac;
    return true;
  }
  return false;
}

enum class Op { kEq, kNe, kLt, kGt, kLe, kGe };

}  // namespace

bool ParseDateInFormat(const std::string& text, const std::string& format, int32_t* day) {
  size_t p = 0;
  return ReadDate(text, &p, format, day) && p == text.size();
}

bool ParseTimeInFormat(const std::string& text, const std::string& format, int32_t* ms) {
  size_t p = 0;
  return ReadTime(text, &p, format, ms) && p == text.size();
}

// kAnd and kOr use both children and kNot uses only a. The leaf kinds test `field` against op and
// literal.
struct Filter::Node {
  enum class Kind { kAnd, kOr, kNot, kBlank, kCompare, kPrefix } kind = Kind::kCompare;
  std::unique_ptr<Node> a, b;
  int field = 0;
  Op op = Op::kEq;
  bool negate = false;  // kBlank: "is not null"; kPrefix: <>
  Value literal;
};

namespace {

struct Token {
  enum class Kind { kEnd, kName, kQuotedName, kText, kNumber, kOp, kOpen, kClose } kind;
  std::string text;
  size_t pos = 0;  // 0-based
};

class Parser {
 public:
  Parser(const std::string& s, const std::vector<TFieldDef>& fields, const FormatSettings& fs)
      : s_(s), fields_(fields), fs_(fs) {}

  // An expression that is empty or only whitespace is rejected. After the tree is built, any
  // leftover token, such as a stray ')', is an error.
  std::unique_ptr<Filter::Node> Run() {
    Advance();
    if (tok_.kind == Token::Kind::kEnd) Fail("the expression is empty");
    auto n = ParseOr();
    if (tok_.kind != Token::Kind::kEnd) Fail("unexpected '" + tok_.text + "'");
    return n;
  }

 private:
  using Node = Filter::Node;

  [[noreturn]] void Fail(const std::string& what, size_t pos = std::string::npos) const {
    if (pos == std::string::npos) pos = tok_.pos;
    throw EngineError("Filter expression: " + what + " at position " + std::to_string(pos + 1));
  }

  bool IsKeyword(const char* k) const {
    return tok_.kind == Token::Kind::kName && EqNoCase(tok_.text, k);
  }

  void Advance() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    tok_ = Token{Token::Kind::kEnd, "", i_};
    if (i_ >= s_.size()) return;
    const char c = s_[i_];
    const size_t start = i_;
    if (c == '(' || c == ')') {
      tok_.kind = c == '(' ? Token::Kind::kOpen : Token::Kind::kClose;
      tok_.text = std::string(1, c);
      ++i_;
    } else if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::string v;
      ++i_;
      for (;;) {
        if (i_ >= s_.size())
          Fail(c == '\'' ? "unterminated text" : "unterminated field name", start);
        // Inside '…' and "…" a doubled quote stands for one quote, so 'it''s' reads as it's.
        // Inside […] the first ']' always closes, so a bracketed name cannot contain one.
        if (s_[i_] == close) {
          if (close != ']' && i_ + 1 < s_.size() && s_[i_ + 1] == close) {
            v += close;
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        v += s_[i_++];
      }
      tok_.kind = c == '\'' ? Token::Kind::kText : Token::Kind::kQuotedName;
      tok_.text = v;
    } else if (c == '=' || c == '<' || c == '>') {
      std::string op(1, c);
      ++i_;
      // The only two-character operators are <>, <= and >=. "=<" gives "=" followed by a separate
      // "<" token, which ReadLiteral then rejects as not a value.
      if (i_ < s_.size() &&
          ((c == '<' && (s_[i_] == '>' || s_[i_] == '=')) || (c == '>' && s_[i_] == '=')))
        op += s_[i_++];
      tok_.kind = Token::Kind::kOp;
      tok_.text = op;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      std::string v;
      if (c == '-' || c == '+') v += s_[i_++];
      bool point = false, digits = false;
      while (i_ < s_.size()) {
        const char d = s_[i_];
        if (std::isdigit(static_cast<unsigned char>(d))) {
          digits = true;
          v += d;
        } else if (!point && (d == '.' || d == fs_.decimal_separator)) {
          point = true;
          v += '.';
        } else {
          break;
        }
        ++i_;
      }
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E') && digits) {
        size_t j = i_ + 1;
        if (j < s_.size() && (s_[j] == '-' || s_[j] == '+')) ++j;
        if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
          v += s_.substr(i_, j - i_);
          i_ = j;
          while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) v += s_[i_++];
        }
      }
      if (!digits) Fail("a number has no digits", start);
      tok_.kind = Token::Kind::kNumber;
      tok_.text = v;
    } else if (IsNameChar(static_cast<unsigned char>(c))) {
      while (i_ < s_.size() && IsNameChar(static_cast<unsigned char>(s_[i_]))) ++i_;
      tok_.kind = Token::Kind::kName;
      tok_.text = s_.substr(start, i_ - start);
    } else {
      Fail(std::string("unexpected character '") + c + "'", start);
    }
  }

  std::unique_ptr<Node> Join(Node::Kind k, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }

  // Left-associative: "a or b or c" builds Or(Or(a, b), c). Because and binds tighter, "a or b and
  // c" builds Or(a, And(b, c)).
  std::unique_ptr<Node> ParseOr() {
    auto n = ParseAnd();
    while (IsKeyword("or")) {
      Advance();
      n = Join(Node::Kind::kOr, std::move(n), ParseAnd());
    }
    return n;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto n = ParseUnary();
    while (IsKeyword("and")) {
      Advance();
      n = Join(Node::Kind::kAnd, std::move(n), ParseUnary());
    }
    return n;
  }

  std::unique_ptr<Node> ParseUnary() {
    if (IsKeyword("not")) {
      Advance();
      return Join(Node::Kind::kNot, ParseUnary(), nullptr);
    }
    if (tok_.kind == Token::Kind::kOpen) {
      Advance();
      auto n = ParseOr();
      if (tok_.kind != Token::Kind::kClose) Fail("')' expected");
      Advance();
      return n;
    }
    return ParseTest();
  }

  // Three passes, most exact first: byte-equal names, then ASCII case-insensitive, then both sides
  // upper-cased with UpperWin1250 so accented letters also match in any case. The earliest pass
  // with a match decides.
  int FindField(const Token& t) const {
    for (size_t k = 0; k < fields_.size(); ++k)
      if (fields_[k].name == t.text) return int(k);
    for (size_t k = 0; k < fields_.size(); ++k)
      if (EqNoCase(fields_[k].name, t.text.c_str())) return int(k);
    // Names with accented letters, ignoring case.
    auto fold = [](std::string s) {
      for (char& ch : s) ch = UpperWin1250(ch);
      return s;
    };
    const std::string want = fold(t.text);
    for (size_t k = 0; k < fields_.size(); ++k)
      if (fold(fields_[k].name) == want) return int(k);
    Fail("unknown field '" + t.text + "'", t.pos);
  }

  std::unique_ptr<Node> ParseTest() {
    if (tok_.kind != Token::Kind::kName && tok_.kind != Token::Kind::kQuotedName)
      Fail(tok_.kind == Token::Kind::kEnd ? "a condition is missing" : "field name expected");
    const Token name = tok_;
    const int field = FindField(name);
    Advance();
    auto n = std::make_unique<Node>();
    n->field = field;
    // `x is null` and `x is not null` become a kBlank node, and negate marks the not form.
    if (IsKeyword("is")) {
      Advance();
      n->kind = Node::Kind::kBlank;
      if (IsKeyword("not")) {
        n->negate = true;
        Advance();
      }
      if (!IsKeyword("null")) Fail("NULL expected");
      Advance();
      return n;
    }
    if (tok_.kind != Token::Kind::kOp) Fail("comparison operator expected");
    const std::string op = tok_.text;
    n->op = op == "="    ? Op::kEq
            : op == "<>" ? Op::kNe
            : op == "<"  ? Op::kLt
            : op == ">"  ? Op::kGt
            : op == "<=" ? Op::kLe
                         : Op::kGe;
    Advance();
    const Token lit = tok_;
    const bool equality = n->op == Op::kEq || n->op == Op::kNe;
    // A blank: '' or nothing at all (the text of a blank value).
    if ((lit.kind == Token::Kind::kText && lit.text.empty()) || lit.kind == Token::Kind::kEnd ||
        lit.kind == Token::Kind::kClose) {
      // Ordering against a blank is rejected. = becomes a blank test and <> its negation. An empty
      // '' is consumed, while an end or ')' is left for the caller.
      if (!equality) Fail("a blank can only be compared with = or <>", lit.pos);
      n->kind = Node::Kind::kBlank;
      n->negate = n->op == Op::kNe;
      if (lit.kind == Token::Kind::kText) Advance();
      return n;
    }
    if (IsKeyword("null")) {
      if (!equality) Fail("NULL can only be compared with = or <>", lit.pos);
      n->kind = Node::Kind::kBlank;
      n->negate = n->op == Op::kNe;
      Advance();
      return n;
    }
    if (fields_[size_t(field)].type == TFieldType::ftDateTime && lit.kind == Token::Kind::kNumber) {
      // A date and time written bare, as the browser's "filter by selection" writes it: the
      // literal runs to the closing parenthesis, the end, or the next and/or.
      n->literal = ReadLiteral(fields_[size_t(field)], BareLiteral(lit.pos));
      // BareLiteral has already moved i_ past the literal, so this reads the token after it.
      Advance();
      return n;
    }
    n->literal = ReadLiteral(fields_[size_t(field)], lit);
    // A quoted text ending in '*', compared with = or <>, becomes a prefix test on the text before
    // the star. Example: Name = 'Kis*' matches "Kis" and "Kiss" but not "kis", because the
    // comparison is bytewise.
    if (n->literal.kind() == Value::Kind::kText && lit.kind == Token::Kind::kText &&
        lit.text.back() == '*' && equality) {
      n->kind = Node::Kind::kPrefix;
      n->negate = n->op == Op::kNe;
      n->literal = Value::Text(lit.text.substr(0, lit.text.size() - 1));
    }
    Advance();
    return n;
  }

  // The text from `start` up to a ')', the end, or a blank followed by "and"/"or", read as a
  // quoted literal; the next token starts after it.
  Token BareLiteral(size_t start) {
    // The scan stops at whitespace directly followed by a whole word "and" or "or" (in any case,
    // and not followed by a name character). For example, "1.2.2024 12:00 and x=1" stops before "
    // and". Trailing whitespace is trimmed.
    size_t end = start;
    auto keyword_at = [this](size_t at, const char* k) {
      const size_t n = std::strlen(k);
      if (at + n > s_.size() || !EqNoCase(s_.substr(at, n), k)) return false;
      return at + n == s_.size() || !IsNameChar(static_cast<unsigned char>(s_[at + n]));
    };
    while (end < s_.size() && s_[end] != ')') {
      if (std::isspace(static_cast<unsigned char>(s_[end])) &&
          (keyword_at(end + 1, "and") || keyword_at(end + 1, "or")))
        break;
      ++end;
    }
    size_t last = end;
    while (last > start && std::isspace(static_cast<unsigned char>(s_[last - 1]))) --last;
    i_ = end;
    return Token{Token::Kind::kText, s_.substr(start, last - start), start};
  }

  // Text fields need quotes. Numeric fields take a number token or a quoted number written with
  // the locale's separator. Date, time and timestamp fields need quoted text. Booleans take true
  // or false in any case, quoted or bare.
  Value ReadLiteral(const TFieldDef& f, const Token& lit) {
    const bool quoted = lit.kind == Token::Kind::kText;
    const bool bare_word = lit.kind == Token::Kind::kName;
    if (!quoted && !bare_word && lit.kind != Token::Kind::kNumber) Fail("value expected", lit.pos);
    auto bad = [&](const char* what) -> Value {
      Fail(std::string(what) + " expected for field " + f.name, lit.pos);
    };
    switch (f.type) {
      case TFieldType::ftString:
      case TFieldType::ftMemo:
      case TFieldType::ftFmtMemo:
        if (!quoted) return bad("quoted text");
        return Value::Text(lit.text);
      case TFieldType::ftSmallint:
      case TFieldType::ftInteger:
      case TFieldType::ftWord:
      case TFieldType::ftAutoInc:
      case TFieldType::ftFloat:
      case TFieldType::ftCurrency:
      case TFieldType::ftBCD: {
        std::string t = lit.text;
        if (quoted) {
          for (char& ch : t)
            if (ch == fs_.decimal_separator) ch = '.';
        } else if (bare_word) {
          return bad("a number");
        }
        char* end = nullptr;
        const double d = std::strtod(t.c_str(), &end);
        // strtod must consume the whole text and give a finite value, so "12abc", "" and "1e999"
        // all fail.
        if (t.empty() || *end != 0 || !std::isfinite(d)) return bad("a number");
        return Value::Double(d);
      }
      case TFieldType::ftBoolean:
        if (EqNoCase(lit.text, "true")) return Value::Bool(true);
        if (EqNoCase(lit.text, "false")) return Value::Bool(false);
        return bad("true or false");
      case TFieldType::ftDate: {
        int32_t day;
        if (!quoted || !ParseDateInFormat(lit.text, fs_.short_date_format, &day))
          return bad("a quoted date");
        return Value::Date(day);
      }
      case TFieldType::ftTime: {
        int32_t ms;
        if (!quoted || !ParseTimeInFormat(lit.text, fs_.long_time_format, &ms))
          return bad("a quoted time");
        return Value::Time(ms);
      }
      case TFieldType::ftDateTime: {
        if (!quoted) return bad("a quoted date and time");
        const std::string& t = lit.text;
        size_t p = 0;
        int32_t day, ms = 0;
        // A date may be followed by spaces or 'T' and then a time. A date alone means midnight
        // because ms stays 0. Example: "2024-03-07T08:00" reads the ISO date, skips the T, and the
        // HH:mm fallback adds 28800000 ms.
        if (!ReadDate(t, &p, fs_.short_date_format, &day)) return bad("a quoted date and time");
        if (p < t.size() && (t[p] == ' ' || t[p] == 'T')) {
          while (p < t.size() && (t[p] == ' ' || t[p] == 'T')) ++p;
          if (!ReadTime(t, &p, fs_.long_time_format, &ms)) return bad("a quoted date and time");
        }
        if (p != t.size()) return bad("a quoted date and time");
        return Value::DateTime(double(day) * double(kMsPerDay) + ms);
      }
      // Any other type accepts only the blank and null tests, which are handled before ReadLiteral
      // is called.
      default:
        Fail("field " + f.name + " can only be tested for a blank", lit.pos);
    }
  }

  const std::string& s_;
  const std::vector<TFieldDef>& fields_;
  const FormatSettings& fs_;
  size_t i_ = 0;
  Token tok_{Token::Kind::kEnd, "", 0};
};

// -1, 0, 1; both values are of comparable kinds (the literal was read by the field's type).
int CompareValues(const Value& v, const Value& lit) {
  // Doubles and timestamps compare by as_double, and every other non-text kind compares by as_int.
  // Text compares bytewise, so it is case-sensitive.
  auto num = [](const Value& x) -> double {
    switch (x.kind()) {
      case Value::Kind::kDouble:
      case Value::Kind::kDateTime:
        return x.as_double();
      default:
        return double(x.as_int());
    }
  };
  if (lit.kind() == Value::Kind::kText) {
    const int c = v.as_string().compare(lit.as_string());
    return c < 0 ? -1 : c > 0;
  }
  // The row gives a day number but the literal is in milliseconds, so the day is scaled and the
  // date counts as its midnight.
  if (lit.kind() == Value::Kind::kDateTime && v.kind() == Value::Kind::kDate) {
    const double a = double(v.as_int()) * double(kMsPerDay), b = lit.as_double();
    return a < b ? -1 : a > b;
  }
  const double a = num(v), b = num(lit);
  return a < b ? -1 : a > b;
}

// and and or short-circuit, so the callback is not asked for the right side's field when the left
// side decides. A blank is a null, an empty text or empty bytes.
bool Eval(const Filter::Node& n, const std::function<Value(int)>& get) {
  using K = Filter::Node::Kind;
  switch (n.kind) {
    case K::kAnd:
      return Eval(*n.a, get) && Eval(*n.b, get);
    case K::kOr:
      return Eval(*n.a, get) || Eval(*n.b, get);
    case K::kNot:
      return !Eval(*n.a, get);
    case K::kBlank: {
      const Value v = get(n.field);
      const bool blank =
          v.is_null() || ((v.kind() == Value::Kind::kText || v.kind() == Value::Kind::kBytes) &&
                          v.as_string().empty());
      return blank != n.negate;
    }
    case K::kPrefix: {
      const Value v = get(n.field);
      const std::string& p = n.literal.as_string();
      // A null never matches a prefix, so under <> a null row passes.
      const bool match = !v.is_null() && v.as_string().compare(0, p.size(), p) == 0;
      return match != n.negate;
    }
    case K::kCompare: {
      const Value v = get(n.field);
      // A blank differs from every value and is neither less nor greater.
      if (v.is_null()) return n.op == Op::kNe;
      const int c = CompareValues(v, n.literal);
      switch (n.op) {
        case Op::kEq:
          return c == 0;
        case Op::kNe:
          return c != 0;
        case Op::kLt:
          return c < 0;
        case Op::kGt:
          return c > 0;
        case Op::kLe:
          return c <= 0;
        case Op::kGe:
          return c >= 0;
      }
    }
  }
  return false;
}

}  // namespace

Filter::~Filter() = default;

std::unique_ptr<Filter> Filter::Parse(const std::string& expression,
                                      const std::vector<TFieldDef>& fields,
                                      const FormatSettings& settings) {
  // The parser keeps a reference to the Filter's own copy of the expression. A parse error throws
  // before the Filter is returned, and the unique_ptr deletes it.
  std::unique_ptr<Filter> f(new Filter());
  f->expression_ = expression;
  f->root_ = Parser(f->expression_, fields, settings).Run();
  return f;
}

bool Filter::Matches(const std::function<Value(int)>& value) const { return Eval(*root_, value); }

}  // namespace tablorix
