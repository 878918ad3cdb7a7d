// CREATE TABLE scripts from a table's field and index definitions.
#include "scripts/core/create_table_script.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "common/core/Seged.h"

namespace tablorix::scripts {

namespace {

// An index's field list as the statements write it: "A;B" becomes "a,b"; in the MySQL
// flavour each name as MySqlName gives it.
std::string IndexFieldList(const std::string& fields, SqlFlavour flavour) {
  // The MySQL flavour's definition list, primary key and index statements all take their field
  // lists from here, so a field name is written the same way in each. Example: "Name;Key" becomes
  // "name,key" in the engine flavour and "name,`key`" in MySQL's, since KEY is reserved.
  std::string list = fields;
  std::replace(list.begin(), list.end(), ';', ',');
  // Lower-casing comes before quoting so that MySqlName sees the same spelling that CREATE TABLE
  // wrote for each field.
  list = common::LowerCase(list);
  // The engine flavour needs no per-name quoting, so it stops after the separator swap.
  if (flavour != SqlFlavour::kMySql) return list;
  std::string out;
  size_t start = 0;
  // `<=` rather than `<` lets the last piece, which has no comma after it, run once more. With
  // "a,b" the pieces are "a" at 0 and "b" at 2; then start becomes 4 and the loop ends.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    // No further comma means the piece runs to the end of the list.
    if (end == std::string::npos) end = list.size();
    // The separator goes in before every piece but the first, so the output has no trailing comma.
    // MySqlName never returns an empty string, so out is non-empty after the first piece.
    if (!out.empty()) out += ',';
    out += MySqlName(list.substr(start, end - start));
    // Steps past the comma; after the last piece this moves start beyond size() and ends the loop.
    start = end + 1;
  }
  return out;
}

// Words MySQL and MariaDB reserve: as names they must be quoted.
const std::set<std::string>& MySqlReserved() {
  // A function-local static built by an immediately called lambda: the set is made on the first
  // call and reused afterwards, and C++ makes that first initialisation happen once even with
  // several threads.
  static const std::set<std::string> words = [] {
    // Every entry is upper case; MySqlName upper-cases a name before the lookup, so "case", "Case"
    // and "CASE" all match.
    static const char* const kWords[] = {"ACCESSIBLE",
                                         "ADD",
                                         "ALL",
                                         "ALTER",
                                         "ANALYZE",
                                         "AND",
                                         "AS",
                                         "ASC",
                                         "ASENSITIVE",
                                         "BEFORE",
                                         "BETWEEN",
                                         "BIGINT",
                                         "BINARY",
                                         "BLOB",
                                         "BOTH",
                                         "BY",
                                         "CALL",
                                         "CASCADE",
                                         "CASE",
                                         "CHANGE",
                                         "CHAR",
                                         "CHARACTER",
                                         "CHECK",
                                         "COLLATE",
                                         "COLUMN",
                                         "CONDITION",
                                         "CONSTRAINT",
                                         "CONTINUE",
                                         "CONVERT",
                                         "CREATE",
                                         "CROSS",
                                         "CUBE",
                                         "CUME_DIST",
                                         "CURRENT_DATE",
                                         "CURRENT_ROLE",
                                         "CURRENT_TIME",
                                         "CURRENT_TIMESTAMP",
                                         "CURRENT_USER",
                                         "CURSOR",
                                         "DATABASE",
                                         "DATABASES",
                                         "DAY_HOUR",
                                         "DAY_MICROSECOND",
                                         "DAY_MINUTE",
                                         "DAY_SECOND",
                                         "DEC",
                                         "DECIMAL",
                                         "DECLARE",
                                         "DEFAULT",
                                         "DELAYED",
                                         "DELETE",
                                         "DENSE_RANK",
                                         "DESC",
                                         "DESCRIBE",
                                         "DETERMINISTIC",
                                         "DISTINCT",
                                         "DISTINCTROW",
                                         "DIV",
                                         "DO_DOMAIN_IDS",
                                         "DOUBLE",
                                         "DROP",
                                         "DUAL",
                                         "EACH",
                                         "ELSE",
                                         "ELSEIF",
                                         "EMPTY",
                                         "ENCLOSED",
                                         "ESCAPED",
                                         "EXCEPT",
                                         "EXISTS",
                                         "EXIT",
                                         "EXPLAIN",
                                         "FALSE",
                                         "FETCH",
                                         "FIRST_VALUE",
                                         "FLOAT",
                                         "FLOAT4",
                                         "FLOAT8",
                                         "FOR",
                                         "FORCE",
                                         "FOREIGN",
                                         "FROM",
                                         "FULLTEXT",
                                         "FUNCTION",
                                         "GENERAL",
                                         "GENERATED",
                                         "GET",
                                         "GRANT",
                                         "GROUP",
                                         "GROUPING",
                                         "GROUPS",
                                         "HAVING",
                                         "HIGH_PRIORITY",
                                         "HOUR_MICROSECOND",
                                         "HOUR_MINUTE",
                                         "HOUR_SECOND",
                                         "IF",
                                         "IGNORE",
                                         "IGNORE_DOMAIN_IDS",
                                         "IGNORE_SERVER_IDS",
                                         "IN",
                                         "INDEX",
                                         "INFILE",
                                         "INNER",
                                         "INOUT",
                                         "INSENSITIVE",
                                         "INSERT",
                                         "INT",
                                         "INT1",
                                         "INT2",
                                         "INT3",
                                         "INT4",
                                         "INT8",
                                         "INTEGER",
                                         "INTERSECT",
                                         "INTERVAL",
                                         "INTO",
                                         "IO_AFTER_GTIDS",
                                         "IO_BEFORE_GTIDS",
                                         "IS",
                                         "ITERATE",
                                         "JOIN",
                                         "JSON_TABLE",
                                         "KEY",
                                         "KEYS",
                                         "KILL",
                                         "LAG",
                                         "LAST_VALUE",
                                         "LATERAL",
                                         "LEAD",
                                         "LEADING",
                                         "LEAVE",
                                         "LEFT",
                                         "LIKE",
                                         "LIMIT",
                                         "LINEAR",
                                         "LINES",
                                         "LOAD",
                                         "LOCALTIME",
                                         "LOCALTIMESTAMP",
                                         "LOCK",
                                         "LONG",
                                         "LONGBLOB",
                                         "LONGTEXT",
                                         "LOOP",
                                         "LOW_PRIORITY",
                                         "MASTER_BIND",
                                         "MASTER_HEARTBEAT_PERIOD",
                                         "MASTER_SSL_VERIFY_SERVER_CERT",
                                         "MATCH",
                                         "MAXVALUE",
                                         "MEDIUMBLOB",
                                         "MEDIUMINT",
                                         "MEDIUMTEXT",
                                         "MIDDLEINT",
                                         "MINUTE_MICROSECOND",
                                         "MINUTE_SECOND",
                                         "MOD",
                                         "MODIFIES",
                                         "NATURAL",
                                         "NOT",
                                         "NO_WRITE_TO_BINLOG",
                                         "NTH_VALUE",
                                         "NTILE",
                                         "NULL",
                                         "NUMERIC",
                                         "OF",
                                         "OFFSET",
                                         "ON",
                                         "OPTIMIZE",
                                         "OPTIMIZER_COSTS",
                                         "OPTION",
                                         "OPTIONALLY",
                                         "OR",
                                         "ORDER",
                                         "OUT",
                                         "OUTER",
                                         "OUTFILE",
                                         "OVER",
                                         "PAGE_CHECKSUM",
                                         "PARSE_VCOL_EXPR",
                                         "PARTITION",
                                         "PERCENT_RANK",
                                         "POSITION",
                                         "PRECISION",
                                         "PRIMARY",
                                         "PROCEDURE",
                                         "PURGE",
                                         "RANGE",
                                         "RANK",
                                         "READ",
                                         "READS",
                                         "READ_WRITE",
                                         "REAL",
                                         "RECURSIVE",
                                         "REF_SYSTEM_ID",
                                         "REFERENCES",
                                         "REGEXP",
                                         "RELEASE",
                                         "RENAME",
                                         "REPEAT",
                                         "REPLACE",
                                         "REQUIRE",
                                         "RESIGNAL",
                                         "RESTRICT",
                                         "RETURN",
                                         "RETURNING",
                                         "REVOKE",
                                         "RIGHT",
                                         "RLIKE",
                                         "ROW",
                                         "ROW_NUMBER",
                                         "ROWS",
                                         "SCHEMA",
                                         "SCHEMAS",
                                         "SECOND_MICROSECOND",
                                         "SELECT",
                                         "SENSITIVE",
                                         "SEPARATOR",
                                         "SET",
                                         "SHOW",
                                         "SIGNAL",
                                         "SLOW",
                                         "SMALLINT",
                                         "SPATIAL",
                                         "SPECIFIC",
                                         "SQL",
                                         "SQL_BIG_RESULT",
                                         "SQL_CALC_FOUND_ROWS",
                                         "SQL_SMALL_RESULT",
                                         "SQLEXCEPTION",
                                         "SQLSTATE",
                                         "SQLWARNING",
                                         "SSL",
                                         "STARTING",
                                         "STATS_AUTO_RECALC",
                                         "STATS_PERSISTENT",
                                         "STATS_SAMPLE_PAGES",
                                         "STORED",
                                         "STRAIGHT_JOIN",
                                         "SYSTEM",
                                         "TABLE",
                                         "TERMINATED",
                                         "THEN",
                                         "TINYBLOB",
                                         "TINYINT",
                                         "TINYTEXT",
                                         "TO",
                                         "TRAILING",
                                         "TRIGGER",
                                         "TRUE",
                                         "UNDO",
                                         "UNION",
                                         "UNIQUE",
                                         "UNLOCK",
                                         "UNSIGNED",
                                         "UPDATE",
                                         "USAGE",
                                         "USE",
                                         "USING",
                                         "UTC_DATE",
                                         "UTC_TIME",
                                         "UTC_TIMESTAMP",
                                         "VALUES",
                                         "VARBINARY",
                                         "VARCHAR",
                                         "VARCHARACTER",
                                         "VARYING",
                                         "VIRTUAL",
                                         "WHEN",
                                         "WHERE",
                                         "WHILE",
                                         "WINDOW",
                                         "WITH",
                                         "WRITE",
                                         "XOR",
                                         "YEAR_MONTH",
                                         "ZEROFILL"};
    // A std::set gives an ordered lookup by exact string. A word listed twice would simply count
    // once.
    return std::set<std::string>(std::begin(kWords), std::end(kWords));
  }();
  return words;
}

}  // namespace

// A name is written bare only if it passes three checks: it is not empty, every byte is allowed,
// and it is not purely digits or a reserved word. Anything else is wrapped in backquotes.
// Examples: "name" stays name, "order" becomes `order`, "123" becomes `123`, "1abc" stays bare,
// and "my col" becomes `my col`.
std::string MySqlName(const std::string& name) {
  // An empty name can never be bare, so "" comes back as a pair of backquotes.
  bool bare = !name.empty();
  // This starts true and is cleared by the first non-digit. The empty name keeps it true, but that
  // name is already quoted because it is not bare.
  bool digits_only = true;
  std::string upper;
  for (char ch : name) {
    // The byte goes through unsigned char so that isalnum, isdigit and toupper get a non-negative
    // value. A plain char above 0x7F would be negative wherever char is signed.
    const unsigned char c = uint8_t(ch);
    // Bytes from 0x80 up (letters of UTF-8 or a code page) are accepted as they stand, like
    // letters, digits, '_' and '$'. Any other byte, such as a blank or '-', forces quotes.
    if (!(std::isalnum(c) || c == '_' || c == '$' || c >= 0x80)) bare = false;
    if (!std::isdigit(c)) digits_only = false;
    // The upper-case copy exists only for the reserved-word lookup; the name that is returned
    // keeps its own letter case.
    upper += char(std::toupper(c));
  }
  // Only a name that passes all three checks is returned unchanged.
  if (bare && !digits_only && !MySqlReserved().count(upper)) return name;
  std::string q = "`";
  for (char ch : name) {
    // A backquote inside the name is doubled: "a`b" becomes `a``b`.
    if (ch == '`') q += '`';
    q += ch;
  }
  return q + "`";
}

// Maps a field type to its SQL type text, with a leading space so the caller can append it
// straight after the column name. `size` matters only for strings and byte fields; every other
// type ignores it.
std::string SqlTypeText(TFieldType type, int size, SqlFlavour flavour) {
  const bool my = flavour == SqlFlavour::kMySql;
  // Built once, though only the string and bytes cases use it. A size of 30 gives "30".
  const std::string n = std::to_string(size);
  switch (type) {
    case TFieldType::ftString:
      // Example: a string of size 30 becomes " VARCHAR(30)" in MySQL and " CHAR(30)" in the engine
      // flavour.
      return (my ? " VARCHAR(" : " CHAR(") + n + ")";
    case TFieldType::ftSmallint:
      return " SMALLINT";
    case TFieldType::ftInteger:
    // Word fields share the integer column type in both flavours.
    case TFieldType::ftWord:
      return " INT";
    case TFieldType::ftBoolean:
      return " BOOLEAN";
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
      // MySQL's FLOAT is single precision: the values would not come back.
      return my ? " DOUBLE" : " FLOAT";
    case TFieldType::ftCurrency:
      // The MySQL flavour uses a fixed-point column with four decimals in place of the engine's
      // MONEY type.
      return my ? " DECIMAL(19,4)" : " MONEY";
    case TFieldType::ftDate:
      return " DATE";
    case TFieldType::ftTime:
      return " TIME";
    case TFieldType::ftDateTime:
      return my ? " DATETIME" : " TIMESTAMP";
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      // Both byte kinds carry their width, so a 16-byte field becomes " VARBINARY(16)" or "
      // BYTES(16)".
      return (my ? " VARBINARY(" : " BYTES(") + n + ")";
    case TFieldType::ftAutoInc:
      // The MySQL column is written as a plain INT, with no other attribute added here.
      return my ? " INT" : " AUTOINC";
    case TFieldType::ftBlob:
      return my ? " LONGBLOB" : " BLOB";
    case TFieldType::ftMemo:
      // In the engine flavour each large-object kind gets its own BLOB(0,n) form, with the second
      // number differing per kind. MySQL uses LONGTEXT for text kinds and LONGBLOB for the rest.
      return my ? " LONGTEXT" : " BLOB(0,1)";
    case TFieldType::ftFmtMemo:
      return my ? " LONGTEXT" : " BLOB(0,3)";
    case TFieldType::ftGraphic:
      return my ? " LONGBLOB" : " BLOB(0,5)";
    case TFieldType::ftParadoxOle:
      return my ? " LONGBLOB" : " BLOB(0,4)";
    case TFieldType::ftTypedBinary:
    case TFieldType::ftUnknown:
      // These two, and any enumerator not listed in the switch (it has no default), fall through
      // to the generic blob type below.
      break;
  }
  // Reached only through a break, never by a listed type that returned.
  return my ? " LONGBLOB" : " BLOB(0,2)";
}

// Builds one CREATE TABLE line per listed field, then closes the statement, with a PRIMARY KEY
// clause when the first index is primary. One CREATE INDEX follows for each named index. Every
// piece is added with AddLine. Field definitions are found by name, so `fields` chooses both which
// columns appear and their order.
std::string CreateTableScript(Session& session, const std::string& table,
                              const std::vector<std::string>& fields, SqlFlavour flavour) {
  auto cursor = session.DbOpenTable(table);  // closed when it goes out of scope, also on errors
  // A reference into the cursor's definitions, valid only while `cursor` lives. The cursor is held
  // to the end of the function.
  const auto& defs = cursor->DbFieldDefs();
  const bool my = flavour == SqlFlavour::kMySql;
  // The engine flavour writes names exactly as it gets them; only the MySQL flavour quotes.
  auto name = [&](const std::string& n) { return my ? MySqlName(n) : n; };
  std::string s;
  // The table name is lower-cased before any quoting. MySQL's CREATE INDEX lines below reuse this
  // exact spelling.
  AddLine(&s, "CREATE TABLE " + name(common::LowerCase(table)) + "(");
  for (size_t i = 0; i < fields.size(); ++i) {
    // FieldIndex turns the listed name into a position in the cursor's definitions, so the type
    // and size always come from the table and not from the list.
    const TFieldDef& f = defs[size_t(cursor->FieldIndex(fields[i]))];
    // Example: field "Name" of type string and size 30 gives " name CHAR(30)" in the engine
    // flavour.
    std::string line =
        " " + name(common::LowerCase(fields[i])) + SqlTypeText(f.type, f.size, flavour);
    // Only the last field line is left without a comma. If a primary key follows, the comma is
    // inserted afterwards.
    if (i + 1 < fields.size()) line += ",";
    AddLine(&s, line);
  }
  // Copied by value, so the index list does not depend on the cursor while the statements are
  // built.
  const std::vector<TIndexDef> indexes = cursor->DbIndexDefs();
  // MySQL tables say what they hold: any letter (utf8mb4), and keys that compare exactly, as
  // Paradox keys do, so that "abc" and "ABC" or "Ár" and "Ar" are two keys, not one.
  const std::string end = my ? ") " + std::string(kMySqlTableOptions) + ";" : ");";
  // Only the first index is checked for the primary flag; a primary index at any other position
  // gives no PRIMARY KEY clause.
  if (!indexes.empty() && (indexes[0].options & ixPrimary)) {
    // Puts the missing comma into the last field line just before its two-character line break, so
    // " id INT\r\n" becomes " id INT,\r\n". The statement end is then written on the same line as
    // PRIMARY KEY.
    s.insert(s.size() - 2, ",");  // after the last field line, before its CR LF
    AddLine(&s, "PRIMARY KEY (" + IndexFieldList(indexes[0].fields, flavour) + ")" + end);
  } else {
    // Without a primary key, the closing parenthesis and table options stand alone on the last
    // line.
    AddLine(&s, end);
  }
  // MySQL compares table names by letter case on Linux: the name stays the one CREATE TABLE gave.
  const std::string on_table = my ? name(common::LowerCase(table)) : table;
  // All indexes are walked, the primary one at position 0 included. It gets its own CREATE INDEX
  // if it carries a name.
  for (const TIndexDef& ix : indexes) {
    // An index with an empty name has nothing to put after CREATE INDEX, so it is skipped.
    if (ix.name.empty()) continue;
    // Index names are quoted for MySQL but keep their letter case, unlike table and field names.
    AddLine(&s, "CREATE INDEX " + name(ix.name) + " ON " + on_table + " (" +
                    IndexFieldList(ix.fields, flavour) + ");");
  }
  // Reached only when nothing above threw. The session is told to close the table before the
  // script is returned.
  session.DbCloseTable(*cursor);
  return s;
}

std::string CreateTableScript(Session& session, const std::string& table, SqlFlavour flavour) {
  // Lists every field in the order DbListFields gives for the table, then builds the script from
  // that list.
  return CreateTableScript(session, table, session.DbListFields(table), flavour);
}

}  // namespace tablorix::scripts
