// The shared text and number routines. Text is Windows-1250 throughout.
#include "common/core/Seged.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/core/ini_file.h"
#include "engine/session.h"
#include "engine/text_case.h"

namespace tablorix::common {
// Both delegate to the engine's Windows-1250 case mapping, one byte at a time.
char UpperChar(char c) { return UpperWin1250(c); }
char LowerChar(char c) { return LowerWin1250(c); }

// Maps byte by byte, so the result always has the length of `text`; ReplaceTextAll relies on this
// to reuse positions.
std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

// Texts of different byte length are never equal; otherwise each pair of bytes is compared after
// upper-casing both.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::string VarToStr(const Value& v) { return FormatValue(v); }

std::string VarToStrDef(const Value& v, std::string_view def) {
  // Only a null value gives `def`; a non-null value that formats as empty text stays empty.
  return v.is_null() ? std::string(def) : VarToStr(v);
}

// Walks token by token, each step finding the next delimiter and moving past it. For delimiters
// "," and text "a,,b": n=2 gives "", n=3 gives "b", and n=4 gives "" because token 3 has no
// delimiter after it.
std::string ExtractToken(std::string_view delimiters, std::string_view text, int n) {
  // n of 0 or below names no token.
  if (n < 1) return {};
  size_t start = 0;
  for (int token = 1;; ++token) {
    size_t end = text.find_first_of(delimiters, start);
    if (token == n) {
      return std::string(
          text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    }
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

std::string ReplaceCharInVar(const Value& v, char from, char to) {
  std::string out = VarToStr(v);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

// Each byte is looked at once, so the backslashes written for CR and LF are not doubled again.
// Every other byte, quotes included, passes through unchanged.
std::string EscapeSqlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string EscapeSqlText(const Value& v) { return EscapeSqlText(VarToStr(v)); }

std::string FoldToIdentifier(std::string_view text) {
  // Upper-cased first, so lower-case accented vowels reach the switch as the capitals it lists:
  // "ő" becomes "Ő" and then "O".
  std::string out = UpperCase(text);
  for (char& ch : out) {
    switch (static_cast<unsigned char>(ch)) {
      case '"':
      case '\'':
        ch = ' ';
        break;
      case 0xC1:  // Á
        ch = 'A';
        break;
      case 0xC9:  // É
        ch = 'E';
        break;
      case 0xCD:  // Í
        ch = 'I';
        break;
      case 0xD3:  // Ó
      case 0xD5:  // Ő
      case 0xD6:  // Ö
        ch = 'O';
        break;
      case 0xDA:  // Ú
      case 0xDB:  // Ű
      case 0xDC:  // Ü
        ch = 'U';
        break;
      default:
        // Only bytes above 128 become "#"; byte 128 itself and all ASCII stay.
        if (static_cast<unsigned char>(ch) > 128) ch = '#';
    }
  }
  return out;
}

// CR LF is skipped as one break, and the loop ends at the end of the text, so a final break opens
// no empty line. With separator "|", "a\r\nb" becomes "a|b|" and then "a|b"; empty text gives
// empty.
std::string JoinLines(std::string_view text, std::string_view separator) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(i, end - i));
    out.append(separator);
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  // Exactly one character is removed, whatever the separator's length.
  if (!out.empty()) out.pop_back();
  return out;
}

namespace {

// Everything else is dropped, including spaces and letters inside the number: "1 234 Ft" gives
// "1234".
std::string KeepOnly(std::string_view text, std::string_view allowed_marks) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || allowed_marks.find(c) != std::string_view::npos) out += c;
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  // Blanks here are the control characters and the space, as the conversions' callers typed them.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string KeepNumberChars(std::string_view text) { return KeepOnly(text, ",-."); }

// No '-' is kept, which is why StrToIntLoose reads "-5" as 5.
std::string DigitsOnly(std::string_view text) { return KeepOnly(text, ",."); }

double StrToFloatLoose(std::string_view text, const FormatSettings& settings) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  std::string s = KeepNumberChars(text);
  const char sep = settings.decimal_separator;
  for (char& c : s) {
    // Both '.' and ',' become the settings' separator, so the separator typed never matters. With
    // ',' as the separator, "12.5" becomes "12,5" and reads as 12.5; "1.234,5" becomes "1,234,5",
    // whose second separator gives 0.
    if (sep == '.' ? c == ',' : c == '.') c = sep;
  }
  // Reads [-]digits[sep digits] with at least one digit; anything else (a second separator, a
  // sign inside the number) is not a number.
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  // `plain` is rebuilt with '.' as the separator because from_chars reads only '.', whatever the
  // settings say.
  std::string plain = i ? "-" : "";
  bool digits = false, separator = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      plain += c;
    } else if (c == sep && !separator) {
      separator = true;
      plain += '.';
    } else {
      return 0;
    }
  }
  // A lone "-" or separator has no digit and gives 0.
  if (!digits) return 0;
  if (plain.back() == '.') plain += '0';  // "5," is five
  double value = 0;
  auto r = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A value out of double's range fails here and also gives 0.
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) return 0;
  return value;
}

// Both separators survive DigitsOnly, so "12.5" stops from_chars at '.' and gives 0. "1 234" gives
// 1234, and a value above INT_MAX gives 0.
int StrToIntLoose(std::string_view text) {
  std::string s = DigitsOnly(text);
  std::string_view t = TrimBlanks(s);
  if (t.empty()) return 0;
  int value = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
  return value;
}

// Matches in upper-cased copies but copies text from the original at the same positions, so
// unmatched text keeps its case. The search resumes after each match, so a replacement that
// contains the pattern is not replaced again: "aXa" with "x" → "yy" gives "ayya".
std::string ReplaceTextAll(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
  // An empty pattern would match at the same place forever, since `i` would never advance.
  if (pattern.empty()) return std::string(text);
  const std::string upper_text = UpperCase(text);
  const std::string upper_pattern = UpperCase(pattern);
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t hit = upper_text.find(upper_pattern, i);
    if (hit == std::string::npos) break;
    out.append(text.substr(i, hit - i));
    out.append(replacement);
    i = hit + pattern.size();
  }
  out.append(text.substr(i));
  return out;
}

std::string InputBoxText(std::string_view typed, bool keep_case) {
  return keep_case ? std::string(typed) : FoldToIdentifier(typed);
}

// --- Places ---------------------------------------------------------------------------------

namespace {

// An unset variable and an empty one both give "".
std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// $HOME first, then the password database for the current user; empty when both fail.
std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string ConfigHome() {
  std::string dir = EnvText("XDG_CONFIG_HOME");
  if (!dir.empty() && dir.front() == '/') return dir;  // a relative value is ignored, as XDG says
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

// Adds a '/' only when `dir` does not already end with one.
std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// XDG_DOCUMENTS_DIR="$HOME/..." in the user-dirs file of the config folder.
std::string DocumentsFromUserDirs(const std::string& config_home, const std::string& home) {
  // A missing file reads no line, so the caller falls back to ~/Documents.
  std::ifstream in(JoinPath(config_home, "user-dirs.dirs"));
  std::string line;
  while (std::getline(in, line)) {
    std::string_view t = line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    if (t.substr(0, kKey.size()) != kKey) continue;
    t.remove_prefix(kKey.size());
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    // The "$HOME" prefix is replaced by the real home folder: "$HOME/Docs" gives home + "/Docs".
    // Forms other than this and an absolute path are skipped, and later lines are tried.
    if (t.substr(0, 5) == "$HOME") return home + std::string(t.substr(5));
    if (!t.empty() && t.front() == '/') return std::string(t);
  }
  return {};
}

}  // namespace

std::string SpecialFolderPath(int folder) {
  switch (folder) {
    case kCommonAppDataFolderId:
    case 26:  // the roaming application data of the user
      return ConfigHome();
    case kDocumentsFolderId: {
      std::string home = HomeFolder();
      if (home.empty()) return {};
      std::string config = ConfigHome();
      // Without a config folder, or with no usable entry, the documents folder is home/Documents.
      std::string docs = config.empty() ? std::string() : DocumentsFromUserDirs(config, home);
      return docs.empty() ? JoinPath(home, "Documents") : docs;
    }
    default:
      return {};
  }
}

std::string CommonAppDataFolder() { return SpecialFolderPath(kCommonAppDataFolderId); }
std::string DocumentsFolder() { return SpecialFolderPath(kDocumentsFolderId); }

SharedPaths ComputeSharedPaths(std::string_view executable, std::string_view common_app_data) {
  SharedPaths p;
  const size_t slash = executable.rfind('/');
  // AppDir is everything before the last '/', so "/opt/app/tlx" gives "/opt/app". An executable in
  // "/" keeps "/" because the size check leaves one character, and a path with no slash gives ".".
  p.AppDir = slash == std::string_view::npos ? std::string(".")
                                             : std::string(executable.substr(0, slash + 1));
  if (p.AppDir.size() > 1 && p.AppDir.back() == '/') p.AppDir.pop_back();
  const std::string ini_name = std::string(kSettingsName) + kIniExtension;
  p.UserSettingsDir = common_app_data.empty() ? p.AppDir : JoinPath(common_app_data, kSettingsName);
  // One file serves the whole run, for reading and for writing: the one beside the executable
  // while that can be written (the file itself, and its folder for the safe replace), else the
  // per-user one. A first start (no file anywhere) settles beside a writable executable.
  const std::string beside = JoinPath(p.AppDir, ini_name);
  const std::string user = JoinPath(p.UserSettingsDir, ini_name);
  std::error_code ec;
  const bool beside_exists = std::filesystem::exists(beside, ec);
  // Creating the replacement file in the folder needs both write and search permission on it.
  const bool folder_writable = access(p.AppDir.c_str(), W_OK | X_OK) == 0;
  bool use_beside;
  if (beside_exists) {
    use_beside = folder_writable && access(beside.c_str(), W_OK) == 0;
  } else {
    // With no file beside the executable, AppDir is chosen only when no per-user file exists
    // either, so an existing per-user file keeps being used. Errors in `exists` read as "does not
    // exist".
    use_beside = folder_writable && !std::filesystem::exists(user, ec);
  }
  p.SettingsDir = use_beside ? p.AppDir : p.UserSettingsDir;
  p.IniFileName = JoinPath(p.SettingsDir, ini_name);
  return p;
}

namespace {
SharedPaths& PathsStore() {
  // Empty until InitSharedPaths runs; Paths() called earlier returns empty strings.
  static SharedPaths paths;
  return paths;
}
}  // namespace

void InitSharedPaths(std::string_view executable) {
  std::string exe(executable);
  if (exe.empty()) {
    std::error_code ec;
    // If the link cannot be read, `exe` stays empty and AppDir becomes ".".
    exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  PathsStore() = ComputeSharedPaths(exe, CommonAppDataFolder());
}

const SharedPaths& Paths() { return PathsStore(); }

// --- Window placement -----------------------------------------------------------------------

FormBounds ClampToWorkArea(FormBounds b, WorkAreaRect area) {
  // 64-bit sums: the values come from a file and may be anything an int holds.
  const int64_t w = area.right, h = area.bottom;
  // A left or top beyond the far edge starts again at 0. In a 1920×1080 area, left 1800 with width
  // 400 becomes left 1520, and width 2500 becomes left 0 with width 1920.
  if (b.left > w) b.left = 0;
  if (b.top > h) b.top = 0;
  if (int64_t(b.left) + b.width > w) {
    if (b.width < w) {
      b.left = int(w - b.width);
    } else {
      b.left = 0;
      b.width = int(w);
    }
  }
  if (int64_t(b.top) + b.height > h) {
    if (b.height < h) {
      b.top = int(h - b.height);
    } else {
      b.top = 0;
      b.height = int(h);
    }
  }
  return b;
}

void LoadFormPos(const IniFile& ini, std::string_view section, int* left, int* top) {
  *left = ini.ReadInteger(section, "Left", kDefaultFormLeft);
  *top = ini.ReadInteger(section, "Top", kDefaultFormTop);
}

FormBounds LoadFormBounds(const IniFile& ini, std::string_view section, FormBounds current,
                          WorkAreaRect area) {
  FormBounds b;
  LoadFormPos(ini, section, &b.left, &b.top);
  // The size defaults to the window's current size, and the loaded values are clamped to the work
  // area before they are returned.
  b.width = ini.ReadInteger(section, "Width", current.width);
  b.height = ini.ReadInteger(section, "Height", current.height);
  return ClampToWorkArea(b, area);
}

void SaveFormPos(IniFile* ini, std::string_view section, int left, int top) {
  ini->WriteInteger(section, "Left", left);
  ini->WriteInteger(section, "Top", top);
}

void SaveFormBounds(IniFile* ini, std::string_view section, FormBounds b) {
  SaveFormPos(ini, section, b.left, b.top);
  ini->WriteInteger(section, "Width", b.width);
  ini->WriteInteger(section, "Height", b.height);
}

namespace {
// Placement is a convenience: a settings file that cannot be read places windows by default.
IniFile LoadForReading(const std::string& path) {
  try {
    // Only SettingsFileError is caught; any other exception still reaches the caller.
    return IniFile::Load(path);
  } catch (const SettingsFileError&) {
    return IniFile();
  }
}
}  // namespace

void LoadFormPos(const std::string& ini_path, std::string_view section, int* left, int* top) {
  LoadFormPos(LoadForReading(ini_path), section, left, top);
}

FormBounds LoadFormBounds(const std::string& ini_path, std::string_view section, FormBounds current,
                          WorkAreaRect area) {
  return LoadFormBounds(LoadForReading(ini_path), section, current, area);
}

void SaveFormPos(const std::string& ini_path, std::string_view section, int left, int top) {
  // Load, change and save, so the file's other sections and keys are kept. Unlike loading, errors
  // from Load and Save are not caught and reach the caller.
  IniFile ini = IniFile::Load(ini_path);
  SaveFormPos(&ini, section, left, top);
  ini.Save(ini_path, /*create_folders=*/true);
}

void SaveFormBounds(const std::string& ini_path, std::string_view section, FormBounds b) {
  IniFile ini = IniFile::Load(ini_path);
  SaveFormBounds(&ini, section, b);
  ini.Save(ini_path, /*create_folders=*/true);
}

}  // namespace tablorix::common
