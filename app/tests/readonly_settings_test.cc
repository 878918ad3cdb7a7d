// Settings of a program installed in a folder its user cannot write (as under /usr/bin): run by
// readonly_settings.sh from such a folder, once per start. Nothing may show an error box, the
// settings go to the per-user file, and the second start finds what the first one left.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QtTest>
#include <memory>

#include "app/AdatbazisNyit.h"
#include "app/Main.h"
#include "cli/demo_database.h"
#include "common/core/Seged.h"
#include "common/core/ini_file.h"
#include "common/ui/InpStr.h"
#include "common/ui/message_boxes.h"

using namespace tablorix;

class ReadOnlySettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    common::InitSharedPaths();
    QVERIFY2(!QFileInfo(QString::fromStdString(common::AppDir())).isWritable(),
             "the test must run from a folder it cannot write");
    user_file_ = QDir::homePath() + "/.config/Vintrel/Vintrel.ini";
    demo_ = QDir::homePath() + "/demo";
    QCOMPARE(QString::fromStdString(common::IniFileName()), user_file_);
  }

  void firstStart() {
    QVERIFY(!QFile::exists(user_file_));
    demo::WriteDemoDatabase(demo_.toStdString(), false);
    ui::MessageRecorder boxes;
    {
      app::TfrmMain w;
      w.SetSplashEnabled(false);
      w.show();
      w.OpenDatabasePath(demo_.toStdString());
      w.resize(600, 450);
      w.move(123, 77);
      // Two dialogs are moved and closed: each stores its place on closing.
      app::SetAdatbazisNyitDriver([](app::Tfrm_AdatbazisNyit& d) {
        d.move(321, 222);
        return false;
      });
      w.findChild<QAction*>("aOpenDB")->trigger();
      ui::SetInpStrDriver([](ui::Tfrm_InpStr& d) {
        d.move(55, 66);
        return false;
      });
      std::string value;
      ui::InputText(&w, "T", "P", &value, false);
      QVERIFY(w.close());
    }
    for (const ui::ShownMessage& m : boxes.messages) qWarning() << m.caption << m.text;
    QCOMPARE(boxes.messages.size(), size_t(0));
    const common::IniFile ini = common::IniFile::Load(user_file_.toStdString());
    QCOMPARE(ini.ReadString("Database", "Path", ""), demo_.toStdString());
    QCOMPARE(ini.ReadInteger("frm_AdatbazisNyit", "Left", 0), 321);
    QCOMPARE(ini.ReadInteger("frm_InpStr", "Top", 0), 66);
    QCOMPARE(ini.ReadInteger("frm_Main", "Left", 0), 123);
  }

  void secondStart() {
    QVERIFY(QFile::exists(user_file_));
    ui::MessageRecorder boxes;
    {
      app::TfrmMain w;
      w.SetSplashEnabled(false);
      w.show();
      QCOMPARE(w.Beall().DatabasePath, demo_.toStdString());
      QCOMPARE(w.Beall().RecentDatabases, std::vector<std::string>{demo_.toStdString()});
      QVERIFY(w.ListBox1->count() > 0);
      QCOMPARE(w.frameGeometry().topLeft(), QPoint(123, 77));
      QPoint dialog_at;
      app::SetAdatbazisNyitDriver([&](app::Tfrm_AdatbazisNyit& d) {
        dialog_at = d.pos();
        return false;
      });
      w.findChild<QAction*>("aOpenDB")->trigger();
      QCOMPARE(dialog_at, QPoint(321, 222));
      QVERIFY(w.close());
    }
    QCOMPARE(boxes.messages.size(), size_t(0));
  }

 private:
  QString user_file_;
  QString demo_;
};

QTEST_MAIN(ReadOnlySettingsTest)
#include "readonly_settings_test.moc"
