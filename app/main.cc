// The desktop program's entry: the shared paths first, then the main window.
#include <QApplication>

#include "app/Main.h"
#include "app/PrgConst.h"
#include "app/about.h"
#include "common/core/Seged.h"
#include "common/core/project.h"
#include "common/ui/translations.h"

int main(int argc, char** argv) {
  tablorix::common::InitSharedPaths();
  QApplication app(argc, argv);
  // The application's title; not its display name, which Qt would add to every caption.
  QApplication::setApplicationName(QString::fromLatin1(tablorix::project::kApplicationTitle));
  tablorix::ui::InstallQtTranslations();
  QApplication::setWindowIcon(tablorix::app::ApplicationIcon());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(tablorix::project::kAppId));
  tablorix::app::TfrmMain main_window;
  main_window.SetCommandLine(QApplication::arguments().mid(1));
  main_window.show();
  return QApplication::exec();
}
