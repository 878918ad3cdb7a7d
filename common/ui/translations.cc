// Loading Qt's Hungarian translations.
#include "common/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tablorix::ui {

// Loads the qtbase catalogue for Hungarian from Qt's translations directory. On failure the
// translator is deleted and false is returned, so nothing is installed.
bool InstallQtTranslations() {
  // Parented to the application object, which deletes it.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (!qt->load(QLocale(QLocale::Hungarian, QLocale::Hungary), QStringLiteral("qtbase"),
                QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  QCoreApplication::installTranslator(qt);
  return true;
}

}  // namespace tablorix::ui
