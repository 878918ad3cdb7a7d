// Where the project's page is: the README installed beside the program wins over the source
// tree's, and its URL survives spaces and accented letters in the install folder.
#include "common/core/project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/core/Seged.h"
#include "engine/tests/writer_check.h"

namespace tablorix {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPage, InstalledReadmeThenSourceReadme) {
  writer_check::TempDir dir;
  // A prefix whose name needs escaping in a URL: a space, "ő" (UTF-8) and "#".
  const fs::path prefix = fs::path(dir.path()) / "opt/T\xC5\x91 x#1";
  fs::create_directories(prefix / "bin");
  common::InitSharedPaths((prefix / "bin/tablorix").string());

  // Nothing installed there: the build's own README stands for the page.
  const std::string source = project::PageText();
  EXPECT_TRUE(fs::is_regular_file(source)) << source;
  EXPECT_EQ(fs::path(source).filename(), "README.md");
  EXPECT_EQ(project::PageUrl(), "file://" + source);  // the source tree's path needs no escapes

  fs::create_directories(prefix / "share/doc/tablorix");
  std::ofstream(prefix / "share/doc/tablorix/README.md") << "# Tablorix\n";
  EXPECT_EQ(project::PageText(), (prefix / "share/doc/tablorix/README.md").string());
  EXPECT_EQ(project::PageUrl(),
            "file://" + dir.path() + "/opt/T%C5%91%20x%231/share/doc/tablorix/README.md");
  common::InitSharedPaths();
}

TEST(ProjectPage, VersionIsTheRelease) {
  const std::string v = project::Version();
  ASSERT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
  EXPECT_NE(v.find_first_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace tablorix
