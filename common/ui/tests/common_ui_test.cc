// The shared Qt layer: the encoding boundary, the action factory, the error report and the
// one-line input dialog, over a settings file in a temporary folder.
#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "common/core/Seged.h"
#include "common/core/ini_file.h"
#include "common/ui/InpStr.h"
#include "common/ui/actions.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/message_boxes.h"
#include "common/ui/translations.h"

using namespace tablorix;
using namespace tablorix::ui;

// Runs against a settings file that initTestCase creates in a temporary folder. The input dialog
// tests read positions saved to that file.
class CommonUiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // A Vintrel.ini beside the "executable" makes it the settings file.
    QString exe = dir_.path() + "/tablorix";
    // An empty settings file is written before InitSharedPaths. The comparison below checks that
    // this file is the one chosen.
    common::IniFile().Save((dir_.path() + "/Vintrel.ini").toStdString());
    common::InitSharedPaths(exe.toStdString());
    QCOMPARE(QString::fromStdString(common::IniFileName()), dir_.path() + "/Vintrel.ini");
  }

  void encodingRoundTrip() {
    // "Árvíztűrő tükörfúrógép" in Windows-1250 bytes.
    std::string win = "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p";
    // Decoding and encoding again must give back exactly the same bytes.
    QString q = FromWin1250(win);
    QCOMPARE(q, QStringLiteral("Árvíztűrő tükörfúrógép"));
    QCOMPARE(ToWin1250(q), win);
  }

  void actionsCarryNameTextAndShortcut() {
    QObject owner;
    // The action is found through findChild on its owner, and its status tip repeats its text.
    QAction* a = MakeAction(&owner, "aRun", QStringLiteral("Futtat"), QKeySequence(Qt::Key_F5));
    QCOMPARE(owner.findChild<QAction*>("aRun"), a);
    QCOMPARE(a->text(), QStringLiteral("Futtat"));
    QCOMPARE(a->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(a->statusTip(), QStringLiteral("Futtat"));
  }

  void errorReportShowsTheMessageAndCarriesOn() {
    // With a recorder in place, RunReported's report is caught as a message instead of blocking
    // the test on a box.
    MessageRecorder rec;
    bool after = false;
    // The narrow exception text arrives decoded in the report, as the expected text below shows.
    QVERIFY(!RunReported(nullptr, [&] {
      throw std::runtime_error(
          "T\xE1"
          "bla nem tal\xE1lhat\xF3");
      after = true;
    }));
    // The body stops at the throw, so `after` stays false.
    QVERIFY(!after);
    QCOMPARE(rec.messages.size(), size_t{1});
    QCOMPARE(rec.messages[0].caption, QStringLiteral("Vintrel"));
    QCOMPARE(rec.messages[0].text, QStringLiteral("Tábla nem található"));

    // A thrown value that is not a std::exception is reported too, and RunReported returns false.
    // A body that finishes returns true and adds no message.
    QVERIFY(!RunReported(nullptr, [] { throw 42; }));
    QCOMPARE(rec.messages.size(), size_t{2});
    QVERIFY(RunReported(nullptr, [] {}));
    QCOMPARE(rec.messages.size(), size_t{2});
  }

  void messageBoxCaptions() {
    // With the answer false, ShowQuestion returns false. The messages are kept in the order the
    // boxes were asked for.
    MessageRecorder rec(false);
    ShowError("e", nullptr);
    ShowInfo("i", nullptr);
    QVERIFY(!ShowQuestion("q", "Törlés", nullptr));
    QCOMPARE(rec.messages.size(), size_t{3});
    QCOMPARE(rec.messages[0].caption, QStringLiteral("Hiba"));
    QCOMPARE(rec.messages[0].kind, MessageKind::kError);
    QCOMPARE(rec.messages[1].caption, QStringLiteral("Üzenet"));
    QCOMPARE(rec.messages[1].kind, MessageKind::kInfo);
    QCOMPARE(rec.messages[2].caption, QStringLiteral("Törlés"));
  }

  // The real boxes: Return and Escape answer a question No, and a short message leaves room for
  // the whole caption in the title bar.
  void questionsDefaultToNoAndBoxesFitTheirCaption_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }
  void questionsDefaultToNoAndBoxesFitTheirCaption() {
    QFETCH(int, key);
    const QString caption = QStringLiteral("Megerősítés");
    int width = 0;
    QString default_text;
    // The zero timer fires inside the modal box's own event loop. It reads the width and the
    // default button, then presses the key: both Return and Escape must answer No.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      width = box->width();
      default_text = box->defaultButton() ? box->defaultButton()->text() : QString();
      QTest::keyClick(box, Qt::Key(key));
    });
    QVERIFY(!ShowQuestion(QStringLiteral("Törli?"), caption, nullptr));
    // The expected text is taken from a fresh box's No button, so the check holds in whatever
    // language Qt's buttons speak.
    QCOMPARE(default_text, QMessageBox(QMessageBox::Question, "", "", QMessageBox::No)
                               .button(QMessageBox::No)
                               ->text());
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    // 160 is kTitleBarAllowance in message_boxes.cc: the spacer added by FitCaption makes the box
    // at least this wide.
    QVERIFY2(width >= title.horizontalAdvance(caption) + 160, qPrintable(QString::number(width)));

    // A second box, an info box: Return presses its OK, and its width must also leave room for its
    // caption.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      QVERIFY(box != nullptr);
      width = box->width();
      QTest::keyClick(box, Qt::Key_Return);
    });
    ShowInfo(QStringLiteral("Kész"), nullptr);
    QVERIFY(width >= title.horizontalAdvance(QStringLiteral("Üzenet")) + 160);
  }

  // Qt's own buttons speak Hungarian, whatever the system's language.
  void qtTextsAreHungarian() {
    // Fails with the package name when Qt's Hungarian translations cannot be installed.
    // remove('&') drops the mnemonic marker before comparing.
    QVERIFY2(InstallQtTranslations(), "Qt's Hungarian translations (qt6-translations-l10n)");
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Igen"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nem"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'),
             QString::fromUtf8("Mégse"));
  }

  // What the user types, with and without keep-case, and what InputText returns.
  void inputTextFoldsUnlessKeepCase_data() {
    QTest::addColumn<bool>("keep_case");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // As the rows show, folding turns text to capitals, drops accents and makes each quote a
    // space, while '=' stays. Keep-case leaves the typed text as it is.
    QTest::newRow("folded") << false << "='abc'"
                            << "= ABC ";
    QTest::newRow("accents folded") << false << "öt 'x'"
                                    << "OT  X ";
    QTest::newRow("kept") << true << "='abc'"
                          << "='abc'";
  }
  void inputTextFoldsUnlessKeepCase() {
    QFETCH(bool, keep_case);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // The driver runs instead of the user, and its bool is the dialog's answer: true accepts,
    // false cancels. Here it accepts only when the caret ends after the folded text.
    SetInpStrDriver([&](Tfrm_InpStr& d) {
      d.Edit1->clear();
      // One character at a time, as typing changes the box (keyClicks knows only ASCII).
      for (QChar c : typed) d.Edit1->insert(QString(c));
      // The caret follows the folded text.
      return d.Edit1->cursorPosition() == d.Edit1->text().size();
    });
    std::string value = "start";
    QVERIFY(InputText(nullptr, "Param", "Value:", &value, keep_case));
    // The driver is cleared before QCOMPARE, whose failure returns at once, so later dialogs are
    // not left driven.
    SetInpStrDriver({});
    // InputText stores the value as Windows-1250 bytes, so it is decoded before the comparison.
    QCOMPARE(FromWin1250(value), expected);
  }

  void inputTextCancelKeepsValueAndPositionIsStored() {
    QString title, label;
    SetInpStrDriver([&](Tfrm_InpStr& d) {
      title = d.windowTitle();
      label = d.Label1->text();
      // The text is changed and the dialog moved, then cancelled. The value stays the same, but
      // the position is still saved under "frm_InpStr".
      d.Edit1->setText("other");
      d.move(123, 45);
      return false;
    });
    std::string value = "kept";
    QVERIFY(!InputText(nullptr, "Cím", "Kérdés", &value, true));
    SetInpStrDriver({});
    QCOMPARE(title, QStringLiteral("Cím"));
    QCOMPARE(label, QStringLiteral("Kérdés"));
    QCOMPARE(value, std::string("kept"));
    int left = 0, top = 0;
    common::LoadFormPos(common::IniFileName(), "frm_InpStr", &left, &top);
    QCOMPARE(left, 123);
    QCOMPARE(top, 45);

    // The next dialog opens where the last one was closed.
    SetInpStrDriver([](Tfrm_InpStr& d) { return d.pos() == QPoint(123, 45); });
    // InputText returns true only when the driver finds the new dialog at the saved position.
    QVERIFY(InputText(nullptr, "Cím", "Kérdés", &value, true));
    SetInpStrDriver({});
  }

 private:
  QTemporaryDir dir_;
};

QTEST_MAIN(CommonUiTest)
#include "common_ui_test.moc"
