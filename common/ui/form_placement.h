// Window placement and the screen font for Qt windows: the settings-file routines of Seged applied
// to a QWidget, the work area from the screen, and the ScreenFontSize the main window read.
#pragma once

#include <QWidget>
#include <optional>
#include <string_view>

#include "common/core/Seged.h"

namespace tablorix::ui {

// The available geometry of the primary screen (right and bottom edges), or the override.
common::WorkAreaRect WorkArea();
// Tests fix the work area with this; std::nullopt goes back to the screen's.
void SetWorkAreaOverride(std::optional<common::WorkAreaRect> area);

// Over common::IniFileName(). A place is the window's frame, title bar and borders included:
// left and top are the frame's corner, width and height the frame's size, so a window put back
// where it was stored lands exactly there, whatever decoration the window manager draws.
//
// The Restore functions are called before the window is first shown, while its position still
// counts as the frame's. With no place stored, a dialog is left to open over its owner (Qt
// centres it there); `default_top_left` instead puts the window at 10, 10 as a saved place would.
void RestoreFormPos(QWidget* window, std::string_view section);
// Missing width and height keep the window's current size; the frame is clamped to WorkArea().
void RestoreFormBounds(QWidget* window, std::string_view section, bool default_top_left = false);
// A place that cannot be stored costs only the place: the first failure of a run is reported
// (with the file and the reason), later ones are not. False when it was not stored.
bool StoreFormPos(const QWidget* window, std::string_view section);
bool StoreFormBounds(const QWidget* window, std::string_view section);
// The frame rectangle of a window as the settings file keeps it.
common::FormBounds FrameBounds(const QWidget* window);
// For tests: forget that a failure was reported.
void ResetPlacementFailureReport();

// The font size of the SQL windows, table browsers and dialogs (TBeall::ScreenFontSize); set by
// the main window when it reads its settings.
int ScreenFontSize();
void SetScreenFontSize(int points);
// Gives the window the screen font size, keeping its family.
void ApplyScreenFont(QWidget* window);

}  // namespace tablorix::ui
