// Reading and writing the main window's settings record.
#include "common/core/settings.h"

#include <charconv>

namespace tablorix::common {
namespace {

// RecentKey(3) is kPathKey followed by "3".
std::string RecentKey(int i) { return kPathKey + std::to_string(i); }

// The number n of a key "Path<n>" written the way RecentKey writes it; -1 for other keys.
long long RecentKeyNumber(std::string_view key) {
  const std::string_view prefix = kPathKey;
  // The bare kPathKey, which holds the database path itself, is no recent key: the key must be
  // longer than the prefix.
  if (key.size() <= prefix.size() || !SameText(key.substr(0, prefix.size()), prefix)) return -1;
  std::string_view digits = key.substr(prefix.size());
  // "Path07" gives -1 because RecentKey never writes a leading zero, so such keys are left alone;
  // "Path0" passes.
  if (digits.size() > 1 && digits.front() == '0') return -1;
  long long n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A minus sign, trailing characters or an overflow give -1, as for "Path-1" and "Path1x".
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n < 0) return -1;
  return n;
}

// Joins dir and the file name with exactly one '/' between them.
std::string SettingsFileIn(const std::string& dir) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + kSettingsName + kIniExtension;
}

}  // namespace

namespace {
// One value for the whole process, set up on first use and shared by SetNewFileEncoding and
// NewFileEncoding.
TextEncoding& NewFileEncodingStore() {
  static TextEncoding encoding = TextEncoding::kWin1250;
  return encoding;
}
}  // namespace

void SetNewFileEncoding(TextEncoding encoding) { NewFileEncodingStore() = encoding; }
TextEncoding NewFileEncoding() { return NewFileEncodingStore(); }

bool IsRecentDatabase(const TBeall& settings, std::string_view dir) {
  for (const std::string& d : settings.RecentDatabases) {
    if (SameText(d, dir)) return true;
  }
  return false;
}

// An entry that is already in the list stays where it is; it is not moved to the front.
void AddRecentDatabase(TBeall* settings, std::string_view dir) {
  if (!IsRecentDatabase(*settings, dir))
    settings->RecentDatabases.insert(settings->RecentDatabases.begin(), std::string(dir));
}

TBeall ReadSettings(const IniFile& ini) {
  TBeall s;
  s.ScreenFontSize = ini.ReadInteger(kScreenSection, kFontSizeKey, kDefaultScreenFontSize);
  s.DatabasePath = ini.ReadString(kDatabaseSection, kPathKey, "");
  // A missing or unknown name gives kWin1250.
  s.NewFileEncoding = ParseEncodingName(ini.ReadString(kFilesSection, kEncodingKey, ""))
                          .value_or(TextEncoding::kWin1250);
  // Missing and empty keys are skipped and duplicates are dropped, so gaps close: Path0=a, no
  // Path1 and Path2=a give the one-entry list a.
  for (int i = 0; i < kRecentKeysRead; ++i) {
    std::string dir = ini.ReadString(kDatabaseSection, RecentKey(i), "");
    if (!dir.empty() && !IsRecentDatabase(s, dir)) s.RecentDatabases.push_back(std::move(dir));
  }
  return s;
}

TBeall LoadSettings(const std::string& ini_path) {
  try {
    return ReadSettings(IniFile::Load(ini_path));
  } catch (const SettingsFileError&) {
    // Only SettingsFileError is caught; any other exception still propagates.
    return TBeall{};  // start with the defaults rather than not at all
  }
}

void WriteSettings(const TBeall& settings, IniFile* ini) {
  ini->WriteString(kDatabaseSection, kPathKey, settings.DatabasePath);
  ini->WriteInteger(kScreenSection, kFontSizeKey, settings.ScreenFontSize);
  ini->WriteString(kFilesSection, kEncodingKey, EncodingName(settings.NewFileEncoding));
  const long long n = static_cast<long long>(settings.RecentDatabases.size());
  // Keys returns a copy, so deleting keys inside the loop is sound. With two recent entries and
  // Path0 to Path4 in the file, Path2 to Path4 are deleted and Path0 and Path1 are rewritten;
  // Database/Path and "Path07" give -1 and stay.
  for (const std::string& key : ini->Keys(kDatabaseSection)) {
    if (RecentKeyNumber(key) >= n) ini->DeleteKey(kDatabaseSection, key);
  }
  for (size_t i = 0; i < settings.RecentDatabases.size(); ++i)
    ini->WriteString(kDatabaseSection, RecentKey(int(i)), settings.RecentDatabases[i]);
}

std::string SaveSettings(const TBeall& settings, const SharedPaths& paths) {
  // Loading first keeps the file's other sections and keys; a failure to read or to write throws
  // SettingsFileError.
  auto write_into = [&settings](const std::string& path, bool create_folders) {
    IniFile ini = IniFile::Load(path);
    WriteSettings(settings, &ini);
    ini.Save(path, create_folders);
  };
  const std::string user = SettingsFileIn(paths.UserSettingsDir);
  try {
    write_into(paths.IniFileName, true);
    return paths.IniFileName;
  } catch (const SettingsFileError&) {
    // When the fallback is the same path string, a retry would fail the same way, so the first
    // error is rethrown.
    if (user == paths.IniFileName) throw;
  }
  // A failure here propagates to the caller.
  write_into(user, true);
  return user;
}

}  // namespace tablorix::common
