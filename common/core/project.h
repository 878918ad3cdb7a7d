// What the program says about itself: name, version, the maker's notice and where the project's
// page is. The build fills in the version and the page; the About box, the printed report's
// footer, the command line's --version and the package all take them from here.
#pragma once

#include <string>

namespace tablorix::project {

inline constexpr char kName[] = "Tablorix";
// The application's title, as the windows, the error report's box and the printed report show it
// (the program's name among its users for years; the settings file is named after it too).
inline constexpr char kApplicationTitle[] = "Vintrel";
// The desktop files' name: the .desktop file, the icon and the AppStream component.
inline constexpr char kAppId[] = "org.tablorix.tablorix";
// The maker's notice line, UTF-8.
inline constexpr char kNotice[] =
    "\xC2\xA9 2026 a Tablorix fejleszt\xC5\x91i \xC2\xB7 GPL-3.0-or-later";

// The release, "MAJOR.MINOR.PATCH", and its date, "YYYY-MM-DD".
const char* Version();
const char* ReleaseDate();

// The project's page as a URL: its web address when the build was given one, else the README
// installed with the program (share/doc/tablorix beside the executable's bin folder), or the
// source tree's README for a program run from its build folder.
std::string PageUrl();
// The same page as the user reads it: the web address, or the README's path.
std::string PageText();

}  // namespace tablorix::project
