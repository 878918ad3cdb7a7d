// Fixed texts of the program: its title, the main window's caption and the version label (the
// maker's notice and page are common/core/project.h's).
#pragma once

namespace tablorix::app {

inline constexpr char kAppTitle[] = "Vintrel";
inline constexpr char kMainCaption[] = "Tablorix";
inline constexpr char kProductName[] = "Tablorix";
inline constexpr char kVersionLabel[] = "V3.0.0.59";

}  // namespace tablorix::app
