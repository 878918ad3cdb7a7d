// The version label of the About box and the splash (the program's name, title, notice and page
// are common/core/project.h's).
#pragma once

namespace tablorix::app {

inline constexpr char kVersionLabel[] = "V3.0.0.59";

}  // namespace tablorix::app
