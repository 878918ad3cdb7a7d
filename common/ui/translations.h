// Qt's own texts (the buttons of message boxes, the file and folder dialogs, the editors' menus)
// in Hungarian, as the program's own are.
#pragma once

namespace tablorix::ui {

// Installs Qt's Hungarian translations into the running application, whatever the system's
// language; false when they are not installed (Debian: qt6-translations-l10n).
bool InstallQtTranslations();

}  // namespace tablorix::ui
