// The table and index commands and the index designer over a small table made here: their
// questions and messages (answered and read through the message recorder), the refusal while
// another session holds the table, and the indexes the designer creates and redefines.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "common/core/Seged.h"
#include "common/ui/message_boxes.h"
#include "engine/paradox/format.h"
#include "maintenance/ui/AddIndex.h"
#include "maintenance/ui/TableActions.h"

using namespace tablorix;
using namespace tablorix::maintenance;
using ui::MessageKind;
using ui::MessageRecorder;

namespace {

// Schedules drive for the next event-loop turn, which runs inside the modal dialog's exec. If the
// active modal widget is not a D, or there is none, nothing happens. A dialog that drive leaves
// open is rejected, so the Show call returns and the test goes on.
template <class D>
void WhenShown(std::function<void(D&)> drive) {
  QTimer::singleShot(0, [drive] {
    auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
    if (d == nullptr) return;
    drive(*d);
    if (d->isVisible()) d->reject();
  });
}

void DoubleClick(QListWidget* list, const QString& text) {
  // Fails the test when no item has exactly this text. Otherwise it clicks the centre of the first
  // match, in viewport coordinates.
  const auto items = list->findItems(text, Qt::MatchExactly);
  QVERIFY(!items.isEmpty());
  const QRect r = list->visualItemRect(items.first());
  // A real double-click starts with a press on the item.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Item texts in row order, for comparing whole lists.
QStringList Items(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Exact-name match. The pointer points into defs, so it is only valid while that vector lives.
// Returns nullptr when no definition has the name.
const TIndexDef* FindIndex(const std::vector<TIndexDef>& defs, const std::string& name) {
  for (const auto& d : defs)
    if (d.name == name) return &d;
  return nullptr;
}

}  // namespace

class MaintenanceUiTest : public QObject {
  Q_OBJECT

 private:
  // Temporary root for the ini file, the shared paths and the database directory.
  QTemporaryDir dir_;
  // The database directory, opened once by session_ for every test.
  std::string db_;
  Session session_;
  QWidget main_;  // stands for the main window, the owner of every box
  int refreshed_ = 0;
  // Counts calls, so tests can see whether a command asked the main window to refresh its lists.
  RefreshListsFn refresh_ = [this] { ++refreshed_; };
  const std::string fields_ = "ID\r\nNEV\r\nVAROS\r\n";

  // Opens with default options and closes again, so counting rows does not keep the table held for
  // the next command.
  int64_t Rows(const std::string& table) {
    auto c = session_.DbOpenTable(table);
    const int64_t n = c->RowCount();
    session_.DbCloseTable(*c);
    return n;
  }
  // Packs Vevo; `shown` sees the progress dialog as it shows, before the pack begins.
  void PackWatchingItsDialog(const std::function<void(QProgressDialog&)>& shown) {
    // An application-wide event filter sees every object's Show event. The callback runs only for
    // a progress dialog, and returning false lets the event go on. The filter is removed once the
    // command returns, so later dialogs are not watched.
    struct Watch : QObject {
      std::function<void(QProgressDialog&)> shown;
      bool eventFilter(QObject* o, QEvent* e) override {
        if (auto* d = qobject_cast<QProgressDialog*>(o); d && e->type() == QEvent::Show) shown(*d);
        return false;
      }
    } watch;
    watch.shown = shown;
    qApp->installEventFilter(&watch);
    PackTableCommand(&main_, session_, "Vevo");
    qApp->removeEventFilter(&watch);
  }
  std::vector<TIndexDef> Indexes(const std::string& table) {
    auto c = session_.DbOpenTable(table);
    auto defs = c->DbIndexDefs();
    session_.DbCloseTable(*c);
    return defs;
  }

 private slots:
  void initTestCase() {
    // Creates an empty ini file in the temporary directory before InitSharedPaths points the
    // shared paths there. The tables live in the db subdirectory.
    QVERIFY(dir_.isValid());
    QFile ini(dir_.filePath("Vintrel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.close();
    common::InitSharedPaths(dir_.path().toStdString() + "/tablorix");
    db_ = dir_.path().toStdString() + "/db";
    QVERIFY(QDir().mkpath(QString::fromStdString(db_)));
    session_.DbOpenDatabase(db_);
  }

  // A fresh table for every test: ID key, NEV, VAROS, three rows, a secondary index idx_NEV.
  void init() {
    refreshed_ = 0;
    // Deletes every table, including the ones earlier tests made such as Jegyzet and Nokey, before
    // Vevo is made again.
    for (const auto& t : session_.DbListTables()) session_.DbDeleteTable(t);
    // The final 1 makes ID the single key field, so Vevo also has a primary index.
    session_.DbCreateTable(
        "Vevo",
        {{"ID", paradox::kLong, 0}, {"NEV", paradox::kAlpha, 20}, {"VAROS", paradox::kAlpha, 20}},
        1);
    OpenOptions o;
    o.read_only = false;
    auto c = session_.DbOpenTable("Vevo", o);
    for (int i = 1; i <= 3; ++i) {
      c->Insert();
      // Values are set by column position: 0 is ID and 1 is NEV. VAROS stays empty.
      c->SetValue(0, Value::Int(i));
      c->SetValue(1, Value::Text("nev" + std::to_string(i)));
      c->Post();
    }
    // The cursor is closed before the index is added, so no handle of session_ is open when a test
    // starts.
    session_.DbCloseTable(*c);
    session_.DbAddIndex("Vevo", "idx_NEV", "NEV", ixCaseInsensitive);
  }

  void refusedWhileTheTableIsHeldElsewhere_data() {
    // The action number picks the command in the switch below. The message column is the error
    // text that command shows.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("message");
    QTest::newRow("pack") << 0 << QString::fromUtf8("Sikertelen megnyitás");
    QTest::newRow("empty") << 1 << QString("Error on open table exclusively");
    QTest::newRow("delete table") << 2 << QString::fromUtf8("Sikertelen megnyitás");
    QTest::newRow("delete index") << 3 << QString::fromUtf8("Tábla exkluzív megnyitás sikertelen");
  }
  void refusedWhileTheTableIsHeldElsewhere() {
    QFETCH(int, action);
    QFETCH(QString, message);
    // Another session (a browser window, another program) holds the table exclusively.
    Session other;
    other.DbOpenDatabase(db_);
    OpenOptions exclusive;
    exclusive.exclusive = true;
    // The other session's exclusive open is what every command below must fail against.
    auto held = other.DbOpenTable("Vevo", exclusive);

    // Answers yes to any question, so the commands that ask first go on to their exclusive open
    // and fail there.
    MessageRecorder yes(true);
    switch (action) {
      case 0:
        PackTableCommand(&main_, session_, "Vevo");
        break;
      case 1:
        EmptyTableCommand(&main_, session_, "Vevo");
        break;
      case 2:
        DeleteTableCommand(&main_, session_, "Vevo", refresh_);
        break;
      case 3:
        DeleteIndexCommand(&main_, session_, "Vevo", "idx_NEV", refresh_);
        break;
    }
    QVERIFY(!yes.messages.empty());
    // The last message is the one checked, since some commands show a question before the error.
    const ui::ShownMessage& last = yes.messages.back();
    QCOMPARE(last.kind, MessageKind::kError);
    QCOMPARE(last.text, message);
    QCOMPARE(last.owner, &main_);
    // A refused command must not ask the main window to refresh.
    QCOMPARE(refreshed_, 0);

    // Nothing changed, and the holder keeps working.
    QCOMPARE(held->RowCount(), int64_t(3));
    held->First();
    QCOMPARE(held->AsText("NEV"), std::string("nev1"));
    // The other session's handle is closed first, so Rows and Indexes can open the table.
    other.DbCloseTable(*held);
    QCOMPARE(Rows("Vevo"), int64_t(3));
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") != nullptr);
  }

  void packKeepsRowsAndReports() {
    MessageRecorder rec;
    PackTableCommand(&main_, session_, "Vevo");
    QCOMPARE(rec.messages.size(), size_t(1));  // no question first
    QCOMPARE(rec.messages[0].kind, MessageKind::kInfo);
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("Tábla tömörítés kész"));
    QCOMPARE(rec.messages[0].owner, &main_);
    QCOMPARE(Rows("Vevo"), int64_t(3));
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") != nullptr);
  }

  // The pack runs behind a modal progress dialog with a stop button that is gone when the
  // message comes; the table keeps its live rows and its index.
  void packShowsProgressUntilDone() {
    {
      OpenOptions o;
      o.read_only = false;
      auto c = session_.DbOpenTable("Vevo", o);
      // Deletes the first row, nev1, so the pack has a deleted record to drop.
      c->First();
      c->Delete();
      session_.DbCloseTable(*c);
    }
    int shown = 0;
    bool modal = false, stop_button = false;
    MessageRecorder rec;
    // The callback records what the dialog looked like when it appeared: modal, with a stop button
    // of this caption.
    PackWatchingItsDialog([&](QProgressDialog& d) {
      ++shown;
      modal = d.isModal();
      auto* b = d.findChild<QPushButton*>();
      stop_button = b != nullptr && b->text() == QString::fromUtf8("Leállítás");
    });
    QCOMPARE(shown, 1);
    QVERIFY(modal);
    QVERIFY(stop_button);
    // After the command returns, no progress dialog is still visible.
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY(!(qobject_cast<QProgressDialog*>(w) && w->isVisible()));
    QCOMPARE(rec.messages.size(), size_t(1));
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("Tábla tömörítés kész"));
    QCOMPARE(Rows("Vevo"), int64_t(2));
    auto c = session_.DbOpenTable("Vevo");
    c->First();
    // nev1 was deleted, so the first row left is nev2.
    QCOMPARE(c->AsText("NEV"), std::string("nev2"));
    session_.DbCloseTable(*c);
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") != nullptr);
  }

  // Stopping a pack leaves every file of the table as it was, and says so.
  void stoppedPackLeavesTheTable() {
    {
      OpenOptions o;
      o.read_only = false;
      o.exclusive = true;
      auto c = session_.DbOpenTable("Vevo", o);
      c->BeginBatch();
      // Adds rows 4 to 5000 in one batch, making 5000. Deleting the first row leaves 4999.
      for (int i = 4; i <= 5000; ++i) {
        c->Insert();
        c->SetValue(0, Value::Int(i));
        c->SetValue(1, Value::Text("nev" + std::to_string(i)));
        c->Post();
      }
      c->EndBatch();
      c->First();
      c->Delete();
      session_.DbCloseTable(*c);
    }
    // Reads every file of the database directory by name, so the whole table can be compared byte
    // for byte.
    auto files = [this] {
      QMap<QString, QByteArray> out;
      for (const QFileInfo& f : QDir(QString::fromStdString(db_)).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly)) out[f.fileName()] = file.readAll();
      }
      return out;
    };
    const auto before = files();
    // The stop button is pressed as soon as the dialog shows, before the pack has begun.
    MessageRecorder rec;
    PackWatchingItsDialog([](QProgressDialog& d) {
      // Presses the stop button the moment the dialog shows.
      if (auto* b = d.findChild<QPushButton*>()) b->click();
    });
    QCOMPARE(rec.messages.size(), size_t(1));
    QCOMPARE(rec.messages[0].kind, MessageKind::kInfo);
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("A tömörítés leállt, a tábla változatlan."));
    // Every file is unchanged, not just the row count.
    QCOMPARE(files(), before);
    QCOMPARE(Rows("Vevo"), int64_t(4999));

    // Without a stop the engine reports its way through the records.
    std::vector<std::pair<int64_t, int64_t>> reports;
    // The callback returns true to let the pack go on. Each call records the pair (done, total).
    QVERIFY(session_.DbPackTable("Vevo.DB", "PARADOX", [&](int64_t done, int64_t total) {
      reports.push_back({done, total});
      return true;
    }));
    QVERIFY(reports.size() >= 3);
    // Reports start at 0 of 4999 and end at 4999 of 4999.
    QCOMPARE(reports.front(), (std::pair<int64_t, int64_t>{0, 4999}));
    QCOMPARE(reports.back(), (std::pair<int64_t, int64_t>{4999, 4999}));
    QCOMPARE(Rows("Vevo"), int64_t(4999));
  }

  void emptyAsksFirst() {
    {
      // Answers no, so the rows stay.
      MessageRecorder no(false);
      EmptyTableCommand(&main_, session_, "Vevo");
      QCOMPARE(no.messages.size(), size_t(1));
      QCOMPARE(no.messages[0].kind, MessageKind::kQuestion);
      QCOMPARE(no.messages[0].caption, QString::fromUtf8("Megerősítés"));
      QCOMPARE(no.messages[0].text,
               QString::fromUtf8("Valóban töröljem az összes rekordot?\n\nTábla: Vevo"));
      QCOMPARE(no.messages[0].owner, &main_);
      QCOMPARE(Rows("Vevo"), int64_t(3));
    }
    MessageRecorder yes(true);
    EmptyTableCommand(&main_, session_, "Vevo");
    // The question comes first, then the information message.
    QCOMPARE(yes.messages.size(), size_t(2));
    QCOMPARE(yes.messages[1].kind, MessageKind::kInfo);
    QCOMPARE(yes.messages[1].text, QString::fromUtf8("Tábla üres"));
    QCOMPARE(Rows("Vevo"), int64_t(0));
    // Emptying keeps the table's secondary index.
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") != nullptr);
  }

  void deleteTableAsksFirstAndRefreshes() {
    {
      MessageRecorder no(false);
      DeleteTableCommand(&main_, session_, "Vevo", refresh_);
      QCOMPARE(no.messages.size(), size_t(1));
      QCOMPARE(no.messages[0].text, QString::fromUtf8("Valóban töröljem a táblát?\n\nTábla: Vevo"));
      QCOMPARE(no.messages[0].caption, QString::fromUtf8("Megerősítés"));
      QCOMPARE(refreshed_, 0);
      // After a no, the table list still holds Vevo alone.
      QCOMPARE(session_.DbListTables(), std::vector<std::string>{"Vevo"});
    }
    MessageRecorder yes(true);
    DeleteTableCommand(&main_, session_, "Vevo", refresh_);
    QCOMPARE(yes.messages.size(), size_t(2));
    QCOMPARE(yes.messages[1].text, QString::fromUtf8("Tábla törölve"));
    // Exactly one refresh after the delete.
    QCOMPARE(refreshed_, 1);
    QVERIFY(session_.DbListTables().empty());
  }

  // "Index törlése" asks first, naming the index and its table; No leaves it.
  void deleteIndexAsksNamingItAndRefreshes() {
    {
      MessageRecorder no(false);
      DeleteIndexCommand(&main_, session_, "Vevo", "idx_NEV", refresh_);
      QCOMPARE(no.messages.size(), size_t(1));
      QCOMPARE(no.messages[0].kind, MessageKind::kQuestion);
      QCOMPARE(no.messages[0].caption, QString::fromUtf8("Megerősítés"));
      QCOMPARE(no.messages[0].text,
               QString::fromUtf8("Valóban töröljem az indexet?\n\nIndex: idx_NEV\nTábla: Vevo"));
      QCOMPARE(no.messages[0].owner, &main_);
      QCOMPARE(refreshed_, 0);
      QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") != nullptr);
    }
    MessageRecorder rec;
    // With the default recorder the command goes past its question to the delete, as the two
    // messages and the missing index show.
    DeleteIndexCommand(&main_, session_, "Vevo", "idx_NEV", refresh_);
    QCOMPARE(rec.messages.size(), size_t(2));
    QCOMPARE(rec.messages[1].kind, MessageKind::kInfo);
    QCOMPARE(rec.messages[1].text, QString::fromUtf8("Index törölve: idx_NEV"));
    QCOMPARE(refreshed_, 1);
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_NEV") == nullptr);
    QCOMPARE(Rows("Vevo"), int64_t(3));
  }

  // The primary index has no name: the commands take it as the empty name, and the texts call
  // it by its label. Deleting it leaves the rows and unkeys the table.
  void primaryIndexCanBeDeletedAndRedefined() {
    MessageRecorder rec;
    // The title shows the primary index's fields and Primary is ticked. NEV is added after ID
    // before the button redefines the key.
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      QCOMPARE(d.windowTitle(), QString("Index: ID"));
      QVERIFY(d.CheckBox2->isChecked());
      QCOMPARE(Items(d.ListBox2), QStringList{"ID"});
      DoubleClick(d.ListBox1, "NEV");
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      QVERIFY(!d.isVisible());
    });
    ShowModifyIndexDialog(&main_, session_, fields_, "Vevo", "");
    QCOMPARE(rec.messages.size(), size_t(1));
    auto defs = Indexes("Vevo");
    QVERIFY(!defs.empty());
    // The first definition listed is the primary one.
    QCOMPARE(defs[0].options, TIndexOptions(ixPrimary));
    QCOMPARE(defs[0].fields, std::string("ID;NEV"));

    rec.messages.clear();
    // The empty name stands for the primary index.
    DeleteIndexCommand(&main_, session_, "Vevo", "", refresh_);
    QCOMPARE(rec.messages.size(), size_t(2));
    QVERIFY(rec.messages[0].text.contains(QString::fromUtf8("Index: (elsődleges kulcs)")));
    QCOMPARE(rec.messages[1].text, QString::fromUtf8("Index törölve: (elsődleges kulcs)"));
    defs = Indexes("Vevo");
    // No primary definition remains after the delete.
    for (const TIndexDef& d : defs) QVERIFY((d.options & ixPrimary) == 0);
    QCOMPARE(Rows("Vevo"), int64_t(3));
    QCOMPARE(IndexCaption(""), QString::fromUtf8("(elsődleges kulcs)"));
    QCOMPARE(IndexCaption("idx_NEV"), QString("idx_NEV"));
  }

  void laterEngineErrorsReachTheCaller() {
    // The exclusive open succeeds; the delete of a missing index then fails: no message of the
    // command's own after the question and no refresh, the error goes on to the error report.
    MessageRecorder rec;
    QVERIFY_THROWS_EXCEPTION(EngineError,
                             DeleteIndexCommand(&main_, session_, "Vevo", "idx_NONE", refresh_));
    // Only the question was shown, and no refresh happened.
    QCOMPARE(rec.messages.size(), size_t(1));
    QCOMPARE(rec.messages[0].kind, MessageKind::kQuestion);
    QCOMPARE(refreshed_, 0);
  }

  void withoutSelectionNothingHappens() {
    MessageRecorder rec;
    // An empty table name makes every command and both dialogs return without a message, a refresh
    // or a change.
    PackTableCommand(&main_, session_, "");
    EmptyTableCommand(&main_, session_, "");
    DeleteTableCommand(&main_, session_, "", refresh_);
    DeleteIndexCommand(&main_, session_, "", "idx_NEV", refresh_);
    ShowAddIndexDialog(&main_, session_, fields_, "");
    ShowModifyIndexDialog(&main_, session_, fields_, "", "idx_NEV");
    QVERIFY(rec.messages.empty());
    QCOMPARE(refreshed_, 0);
    QCOMPARE(Rows("Vevo"), int64_t(3));
  }

  // --- the index designer -------------------------------------------------------------------

  void designerCreatesAnIndex() {
    MessageRecorder rec;
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      QCOMPARE(d.windowTitle(), QString::fromUtf8("Index hozzáadás"));
      QCOMPARE(d.Button5->text(), QString::fromUtf8("Létrehoz"));
      QCOMPARE(d.size(), QSize(343, 316));
      // The first row is selected when the dialog opens.
      QCOMPARE(d.ListBox1->currentRow(), 0);
      DoubleClick(d.ListBox1, "VAROS");
      QCOMPARE(d.Edit1->text(), QString("idx_VAROS"));
      // Each double-click proposes a name after its field; ">" leaves the name alone.
      d.ListBox1->setCurrentRow(int(Items(d.ListBox1).indexOf("NEV")));
      QTest::mouseClick(d.Button1, Qt::LeftButton);
      QCOMPARE(Items(d.ListBox2), (QStringList{"VAROS", "NEV"}));
      QCOMPARE(Items(d.ListBox1), QStringList{"ID"});
      QCOMPARE(d.Edit1->text(), QString("idx_VAROS"));
      // CheckBox1 is the Unique box, giving ixUnique.
      d.CheckBox1->setChecked(true);
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      QVERIFY(!d.isVisible());
    });
    ShowAddIndexDialog(&main_, session_, fields_, "Vevo");
    QCOMPARE(rec.messages.size(), size_t(1));
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("Index kész: idx_VAROS"));
    const TIndexDef* def = FindIndex(Indexes("Vevo"), "idx_VAROS");
    QVERIFY(def != nullptr);
    QCOMPARE(def->fields, std::string("VAROS;NEV"));
    QCOMPARE(def->options, TIndexOptions(ixCaseInsensitive | ixUnique));
  }

  // Only fields that can be indexed are offered (no memo, no graphic), in both modes, and the
  // dialog's texts are Hungarian.
  void designerOffersOnlyIndexableFields() {
    // MEGJ is a memo and KEP a graphic, so neither should be offered.
    session_.DbCreateTable("Jegyzet",
                           {{"ID", paradox::kLong, 0},
                            {"MEGJ", paradox::kMemo, 20},
                            {"NEV", paradox::kAlpha, 20},
                            {"KEP", paradox::kGraphic, 10}},
                           1);
    const std::string fields = "ID\r\nMEGJ\r\nNEV\r\nKEP\r\n";
    QStringList offered, captions;
    WhenShown<Tfrm_AddIndex>([&](Tfrm_AddIndex& d) {
      offered = Items(d.ListBox1);
      // Captions are read in the order Primary box, Unique box, Descending box, then the action
      // button.
      captions << d.CheckBox2->text() << d.CheckBox1->text() << d.CheckBox4->text()
               << d.Button5->text();
    });
    ShowAddIndexDialog(&main_, session_, fields, "Jegyzet");
    QCOMPARE(offered, (QStringList{"ID", "NEV"}));
    QCOMPARE(captions, (QStringList{QString::fromUtf8("Elsődleges"), QString::fromUtf8("Egyedi"),
                                    QString::fromUtf8("Csökkenő"), QString::fromUtf8("Létrehoz")}));
    WhenShown<Tfrm_AddIndex>([&](Tfrm_AddIndex& d) {
      offered = Items(d.ListBox1) + QStringList{"|"} + Items(d.ListBox2);
    });
    ShowModifyIndexDialog(&main_, session_, fields, "Jegyzet", "");
    // Modifying the primary index moves ID to the index list and leaves NEV available. Memo and
    // graphic appear in neither list.
    QCOMPARE(offered, (QStringList{"NEV", "|", "ID"}));
  }

  void designerPrimaryIsPrimaryOnly() {
    // Zero key fields, so Nokey has no primary index yet.
    session_.DbCreateTable("Nokey", {{"ID", paradox::kLong, 0}, {"NEV", paradox::kAlpha, 20}}, 0);
    MessageRecorder rec;
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      DoubleClick(d.ListBox1, "ID");
      d.CheckBox2->setChecked(true);
      d.CheckBox1->setChecked(true);
      d.CheckBox4->setChecked(true);
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      // Primary empties the name and unticks the other two before the index is made.
      QCOMPARE(d.Edit1->text(), QString());
      QVERIFY(!d.CheckBox1->isChecked());
      QVERIFY(!d.CheckBox4->isChecked());
      QVERIFY(!d.isVisible());
    });
    ShowAddIndexDialog(&main_, session_, "ID\r\nNEV\r\n", "Nokey");
    QCOMPARE(rec.messages.size(), size_t(1));
    // Primary empties the name, so the message carries only its prefix.
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("Index kész: "));
    const auto defs = Indexes("Nokey");
    QCOMPARE(defs.size(), size_t(1));
    QCOMPARE(defs[0].fields, std::string("ID"));
    QCOMPARE(defs[0].options, TIndexOptions(ixPrimary));
  }

  void designerKeepsItsContentsAfterAnEngineError() {
    MessageRecorder rec;
    // rec is captured so the error can be checked while the dialog is still open.
    WhenShown<Tfrm_AddIndex>([&rec](Tfrm_AddIndex& d) {
      // No field chosen: the engine refuses, the dialog stays with its name.
      d.Edit1->setText("idx_X");
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      QVERIFY(d.isVisible());
      QCOMPARE(rec.messages.size(), size_t(1));
      // The engine error is shown as a report, and the dialog stays open.
      QCOMPARE(rec.messages[0].kind, MessageKind::kReport);
      QCOMPARE(d.Edit1->text(), QString("idx_X"));
      // Corrected, the same press succeeds.
      DoubleClick(d.ListBox1, "NEV");
      // The name is set again because the double-click replaced it with idx_NEV.
      d.Edit1->setText("idx_X");
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      QVERIFY(!d.isVisible());
    });
    ShowAddIndexDialog(&main_, session_, fields_, "Vevo");
    QCOMPARE(rec.messages.back().text, QString::fromUtf8("Index kész: idx_X"));
    QVERIFY(FindIndex(Indexes("Vevo"), "idx_X") != nullptr);
  }

  void designerCloseChangesNothing() {
    MessageRecorder rec;
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      DoubleClick(d.ListBox1, "NEV");
      // Button6 closes the dialog without building anything.
      QTest::mouseClick(d.Button6, Qt::LeftButton);
    });
    ShowAddIndexDialog(&main_, session_, fields_, "Vevo");
    QVERIFY(rec.messages.empty());
    // Still only the primary index and idx_NEV.
    QCOMPARE(Indexes("Vevo").size(), size_t(2));
  }

  void designerModifiesAnIndex() {
    MessageRecorder rec;
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      QCOMPARE(d.windowTitle(), QString("Index: NEV"));
      QCOMPARE(d.Button5->text(), QString::fromUtf8("Módosít"));
      QCOMPARE(d.Edit1->text(), QString("idx_NEV"));
      // In modify mode the name box is read-only.
      QVERIFY(d.Edit1->isReadOnly());
      QCOMPARE(Items(d.ListBox2), QStringList{"NEV"});
      QCOMPARE(Items(d.ListBox1), (QStringList{"ID", "VAROS"}));
      // In modify mode a double-click keeps the name.
      DoubleClick(d.ListBox1, "VAROS");
      QCOMPARE(d.Edit1->text(), QString("idx_NEV"));
      // CheckBox4 is the Descending box.
      d.CheckBox4->setChecked(true);
      QTest::mouseClick(d.Button5, Qt::LeftButton);
      QVERIFY(!d.isVisible());
    });
    ShowModifyIndexDialog(&main_, session_, fields_, "Vevo", "idx_NEV");
    QCOMPARE(rec.messages.size(), size_t(1));
    QCOMPARE(rec.messages[0].text, QString::fromUtf8("Index módosítva: idx_NEV"));
    const auto defs = Indexes("Vevo");
    // Still two indexes: idx_NEV was replaced, not added alongside the old one.
    QCOMPARE(defs.size(), size_t(2));
    const TIndexDef* def = FindIndex(defs, "idx_NEV");
    QVERIFY(def != nullptr);
    QCOMPARE(def->fields, std::string("NEV;VAROS"));
    QCOMPARE(def->options, TIndexOptions(ixCaseInsensitive | ixDescending));
  }

  void modifyRefusedWhileTheTableIsHeld() {
    Session other;
    other.DbOpenDatabase(db_);
    auto held = other.DbOpenTable("Vevo");  // a shared open is enough to refuse exclusive use
    bool shown = false;
    WhenShown<Tfrm_AddIndex>([&shown](Tfrm_AddIndex&) { shown = true; });
    QVERIFY_THROWS_EXCEPTION(EngineError,
                             ShowModifyIndexDialog(&main_, session_, fields_, "Vevo", "idx_NEV"));
    // Lets the pending single-shot run. It finds no modal dialog, because the throw came before
    // any was shown.
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    other.DbCloseTable(*held);
  }

  void designerReopensWhereItWasClosed() {
    WhenShown<Tfrm_AddIndex>([](Tfrm_AddIndex& d) {
      // Moves the dialog, then closes it with Escape.
      d.move(140, 60);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    ShowAddIndexDialog(&main_, session_, fields_, "Vevo");
    QPoint seen;
    WhenShown<Tfrm_AddIndex>([&seen](Tfrm_AddIndex& d) { seen = d.pos(); });
    ShowAddIndexDialog(&main_, session_, fields_, "Vevo");
    // The second dialog opens where the first was closed.
    QCOMPARE(seen, QPoint(140, 60));
  }
};

QTEST_MAIN(MaintenanceUiTest)
#include "maintenance_ui_test.moc"
