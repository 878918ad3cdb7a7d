// The build's facts about the program, handed in as definitions of this file only.
#include "common/core/project.h"

#include <filesystem>
#include <system_error>

#include "common/core/Seged.h"

#ifndef TABLORIX_VERSION
#error "the build defines TABLORIX_VERSION, TABLORIX_HOMEPAGE and the README locations"
#endif

namespace tablorix::project {
namespace {

std::string ExecutableDir() {
  if (!common::AppDir().empty()) return common::AppDir();
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// The README a user of this program has: the installed one first, the source tree's when the
// program runs from its build folder.
std::string Readme() {
  std::error_code ec;
  const std::filesystem::path installed =
      (std::filesystem::path(ExecutableDir()) / TABLORIX_README_FROM_BINDIR).lexically_normal();
  if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
  if (std::filesystem::is_regular_file(TABLORIX_SOURCE_README, ec)) return TABLORIX_SOURCE_README;
  return installed.string();
}

// A local path as a file URL: bytes other than unreserved characters and "/" percent-encoded.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace

const char* Version() { return TABLORIX_VERSION; }
const char* ReleaseDate() { return TABLORIX_RELEASE_DATE; }

std::string PageUrl() {
  if (*TABLORIX_HOMEPAGE) return TABLORIX_HOMEPAGE;
  return FileUrl(Readme());
}

std::string PageText() {
  if (*TABLORIX_HOMEPAGE) return TABLORIX_HOMEPAGE;
  return Readme();
}

}  // namespace tablorix::project
