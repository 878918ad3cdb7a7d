/*
 * Makes and parses the file names of a table family and converts names between UTF-8 disk bytes
 * and Windows-1250 engine text. ParseMember strips a ".new" suffix, matches the base with
 * SameFileName and maps the upper-cased extension through ParseExtension, while MemberExtension
 * spells a MemberName back. FamilyFiles and FamilyTemporaries are ListEntries filtered through
 * ParseMember, and the companion helpers use FindFileNoCase to reuse a spelling already on disk.
 * SameFileName folds names through Windows-1250 only after ASCII comparison fails and both names
 * convert without loss.
 */
#include "engine/paradox/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/paradox/codepage.h"
#include "engine/paradox/file.h"
#include "engine/paradox/table_store.h"
#include "engine/types.h"

namespace tablorix::paradox {

namespace {

constexpr std::string_view kTemporarySuffix = ".new";

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a character IsHex accepted: digits map directly, and letters of either case map to
// 10..15, so 'a' and 'A' both give 10.
int HexValue(char c) {
  return c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The extension of a member (upper case) as parsed.
std::optional<MemberName> ParseExtension(const std::string& ext) {
  // Matched exactly, so the caller must upper-case the extension first, as ParseMember does.
  static const std::pair<const char*, Member> kFixed[] = {
      {"DB", Member::kTable},    {"PX", Member::kPrimaryIndex}, {"MB", Member::kBlobs},
      {"VAL", Member::kChecks},  {"TV", Member::kView},         {"FAM", Member::kFamilyLink},
      {"JNL", Member::kJournal}, {"SWP", Member::kSwap},
  };
  for (const auto& [e, kind] : kFixed)
    if (ext == e) return MemberName{kind};
  // Three-letter X/Y extensions: 'G' plus one hex digit is a composite index, and two hex digits
  // are a single-field one. "X0A" gives kIndexData number 10, and "YG2" gives kIndexTree composite
  // number 2.
  if (ext.size() == 3 && (ext[0] == 'X' || ext[0] == 'Y')) {
    MemberName m;
    m.kind = ext[0] == 'X' ? Member::kIndexData : Member::kIndexTree;
    if (ext[1] == 'G' && IsHex(ext[2])) {
      m.composite = true;
      m.number = HexValue(ext[2]);
      return m;
    }
    if (IsHex(ext[1]) && IsHex(ext[2])) {
      m.number = HexValue(ext[1]) * 16 + HexValue(ext[2]);
      return m;
    }
  }
  return std::nullopt;
}

// Names in `dir` that are regular files or symbolic links (to anything or nothing).
std::vector<std::string> ListEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    throw EngineError(PathText(dir) + ": cannot read the directory (" + std::strerror(errno) + ")");
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems leave d_type unset. lstat then classifies the entry itself rather than its
    // target, so dangling links stay listed, and an entry gone since readdir is skipped.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(JoinPath(dir, name).c_str(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_REG || type == DT_LNK) names.push_back(name);
  }
  ::closedir(d);
  // Sorting makes the order independent of readdir, as FamilyFiles promises.
  std::sort(names.begin(), names.end());
  return names;
}

// Windows-1250 text upper-cased, as names compare.
std::string FoldName(std::string_view name) {
  // Converted to Windows-1250 first so that UpperWin1250 sees single-byte letters; the
  // upper-casing happens in place in the copy.
  std::string p = ProgramName(name);
  TableStore::UpperWin1250(reinterpret_cast<uint8_t*>(p.data()), p.size());
  return p;
}

}  // namespace

std::optional<MemberName> ParseMember(std::string_view base, std::string_view file_name) {
  if (base.empty() || file_name.size() <= base.size() + 1) return std::nullopt;
  if (file_name.find('/') != std::string_view::npos ||
      file_name.find('\0') != std::string_view::npos)
    return std::nullopt;
  bool temporary = false;
  // Stripped before the rest is parsed, so "t.X0a.new" with base "T" yields kIndexData number 10
  // marked temporary.
  if (IsTemporaryName(file_name)) {
    temporary = true;
    file_name.remove_suffix(kTemporarySuffix.size());
  }
  // The extension is the text after the base's own length and a dot: bases may contain dots.
  if (file_name.size() <= base.size() + 1 || file_name[base.size()] != '.') return std::nullopt;
  if (!SameFileName(file_name.substr(0, base.size()), base)) return std::nullopt;
  auto m = ParseExtension(Upper(file_name.substr(base.size() + 1)));
  if (!m) return std::nullopt;
  m->temporary = temporary;
  return m;
}

std::string MemberExtension(const MemberName& m) {
  switch (m.kind) {
    case Member::kTable:
      return "DB";
    case Member::kPrimaryIndex:
      return "PX";
    case Member::kBlobs:
      return "MB";
    case Member::kChecks:
      return "VAL";
    case Member::kView:
      return "TV";
    case Member::kFamilyLink:
      return "FAM";
    case Member::kJournal:
      return "JNL";
    case Member::kSwap:
      return "SWP";
    case Member::kIndexData:
    case Member::kIndexTree: {
      // A single-field number is the 1-based field position, while SingleIndexExtension takes a
      // 0-based one and adds one, hence the minus one: number 10 becomes position 9 and then
      // "X0A".
      std::string ext =
          m.composite ? CompositeIndexExtension(m.number) : SingleIndexExtension(m.number - 1);
      if (m.kind == Member::kIndexTree) ext[0] = 'Y';
      return ext;
    }
  }
  return {};
}

std::string SingleIndexExtension(int position) {
  char buf[16];
  // The 1-based number is written as two upper-case hex digits, masked to one byte: position 0
  // gives "X01", and position 9 gives "X0A".
  std::snprintf(buf, sizeof buf, "X%02X", (position + 1) & 0xFF);
  return buf;
}

std::string CompositeIndexExtension(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "XG%X", n & 0xF);
  return buf;
}

std::string IndexTreeName(const std::string& x_name) {
  std::string y = x_name;
  const size_t dot = y.rfind('.');
  if (dot == std::string::npos || dot + 1 >= y.size()) return y;
  // Only the first letter after the last dot changes: a lower-case 'x' becomes 'y', and anything
  // else becomes 'Y'. A name without an extension comes back unchanged.
  y[dot + 1] = y[dot + 1] == 'x' ? 'y' : 'Y';
  return y;
}

std::string JournalName(const std::string& base) { return base + ".JNL"; }
std::string SwapName(const std::string& base) { return base + ".SWP"; }

std::string TemporaryName(const std::string& name) { return name + std::string(kTemporarySuffix); }

bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporarySuffix.size() &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

std::vector<std::string> FamilyFiles(const std::string& dir, const std::string& base) {
  std::vector<std::string> out;
  // Both family listings go through ListEntries, so they come sorted and include symbolic links.
  for (const std::string& f : ListEntries(dir)) {
    auto m = ParseMember(base, f);
    if (m && !m->temporary) out.push_back(f);
  }
  return out;
}

std::vector<std::string> FamilyTemporaries(const std::string& dir, const std::string& base) {
  std::vector<std::string> out;
  for (const std::string& f : ListEntries(dir)) {
    auto m = ParseMember(base, f);
    if (m && m->temporary) out.push_back(f);
  }
  return out;
}

std::string CompanionName(const std::string& dir, const std::string& base,
                          const std::string& db_name, std::string ext) {
  const std::string found = FindFileNoCase(dir, base + "." + ext);
  if (!found.empty()) return NameOf(found);
  // The extension follows the case of the table file's last character. A lower-case letter lowers
  // the whole extension; anything else, including an empty db_name, leaves ext as passed.
  const char c = db_name.empty() ? 'D' : db_name.back();
  if (std::islower(static_cast<unsigned char>(c)))
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return base + "." + ext;
}

std::string CompanionName(const std::string& dir, const std::string& base,
                          const std::string& db_name, Member kind) {
  return CompanionName(dir, base, db_name, MemberExtension(MemberName{kind}));
}

std::string FindCompanion(const std::string& table_path, Member kind) {
  // Only the table file's last extension is dropped: "a/T.DB" with kBlobs searches "a" for "T.MB"
  // in any case.
  return FindFileNoCase(DirOf(table_path),
                        BaseOf(NameOf(table_path)) + "." + MemberExtension(MemberName{kind}));
}

std::optional<std::string> TableOfFile(std::string_view file_name) {
  // The length check keeps a bare ".db" from naming an empty table; the suffix compares ignoring
  // ASCII case.
  if (file_name.size() <= 3 || !EqualsNoCase(file_name.substr(file_name.size() - 3), ".db"))
    return std::nullopt;
  return std::string(file_name.substr(0, file_name.size() - 3));
}

std::string TableBase(const std::string& table) {
  if (table.size() > 3 && EqualsNoCase(std::string_view(table).substr(table.size() - 3), ".db"))
    return table.substr(0, table.size() - 3);
  return table;
}

std::string TableFileName(const std::string& table) {
  if (table.size() > 3 && EqualsNoCase(std::string_view(table).substr(table.size() - 3), ".db"))
    return table;
  return table + ".DB";
}

bool IsPlainTableName(std::string_view table) {
  return !table.empty() && table != "." && table != ".." &&
         table.find('/') == std::string_view::npos && table.find('\0') == std::string_view::npos;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseOf(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  // Cuts at the last dot only: "a.b.db" gives "a.b".
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = uint8_t(s[i]);
    size_t n;
    char32_t u;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      u = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      u = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      u = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = uint8_t(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      u = (u << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)) ||
        (u >= 0xD800 && u <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

std::string ProgramName(std::string_view disk_name) {
  // Bytes that are not UTF-8 are taken as Windows-1250 already and copied unchanged.
  if (!IsValidUtf8(disk_name)) return std::string(disk_name);
  return Utf8ToWin1250(disk_name);
}

bool ProgramNameIsExact(std::string_view disk_name) {
  if (!IsValidUtf8(disk_name)) return true;
  // A round trip through Windows-1250 differs from the original whenever a character was replaced
  // by '?'.
  return Win1250ToUtf8(Utf8ToWin1250(disk_name)) == disk_name;
}

std::string DiskName(std::string_view program_name) { return Win1250ToUtf8(program_name); }

bool SameFileName(std::string_view a, std::string_view b) {
  if (EqualsNoCase(a, b)) return true;
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
  };
  // Pure ASCII names that differ ignoring case cannot match after conversion either, so the
  // conversions are skipped.
  if (ascii(a) && ascii(b)) return false;
  // Names Windows-1250 cannot hold compare as they are (their '?' would match anything).
  if (!ProgramNameIsExact(a) || !ProgramNameIsExact(b)) return false;
  // A UTF-8 spelling and a Windows-1250 byte spelling of one name fold to the same upper-case
  // Windows-1250 text.
  return FoldName(a) == FoldName(b);
}

}  // namespace tablorix::paradox
