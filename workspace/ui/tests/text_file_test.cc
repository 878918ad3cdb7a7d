// SQL files as users have them, through the SQL window: UTF-8 (with or without a BOM) and
// Windows-1250 files with Hungarian letters open with their letters and are saved back byte for
// byte; a letter Windows-1250 cannot hold is named before a save, never written as "?" unasked.
#include <Qsci/qsciscintilla.h>

#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "common/core/settings.h"
#include "common/ui/message_boxes.h"
#include "workspace/ui/ChildWin.h"

using namespace tablorix;
using namespace tablorix::workspace;

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// "SELECT * FROM VEVOK WHERE VAROS = 'Győr' -- Árvíztűrő" in the program's text.
const std::string kQueryWin =
    "SELECT * FROM VEVOK WHERE VAROS = 'Gy\xF5r' -- \xC1rv\xEDzt\xFBr\xF5";
const QByteArray kQueryUtf8 =
    "SELECT * FROM VEVOK WHERE VAROS = 'Gy\xC5\x91r' -- \xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91";

}  // namespace

class TextFileTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QMdiArea> area_;

 private slots:
  void init() {
    area_ = std::make_unique<QMdiArea>();
    common::SetNewFileEncoding(common::TextEncoding::kWin1250);
  }
  void cleanup() { area_.reset(); }

  void openedAndSavedUnchanged_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    const QByteArray win = QByteArray::fromStdString(kQueryWin);
    const int kWin = int(common::TextEncoding::kWin1250), kUtf8 = int(common::TextEncoding::kUtf8),
              kBom = int(common::TextEncoding::kUtf8Bom);
    QTest::newRow("UTF-8, CR LF") << kQueryUtf8 + "\r\nORDER BY 1;\r\n" << kUtf8;
    QTest::newRow("UTF-8, LF, no last line end") << kQueryUtf8 + "\nORDER BY 1;" << kUtf8;
    QTest::newRow("UTF-8 with a BOM") << "\xEF\xBB\xBF" + kQueryUtf8 + "\r\n" << kBom;
    QTest::newRow("Windows-1250, CR LF") << win + "\r\nORDER BY 1;\r\n" << kWin;
    QTest::newRow("Windows-1250, LF") << win + "\n\nORDER BY 1;\n" << kWin;
    QTest::newRow("ASCII") << QByteArray("SELECT 1;\r\n") << kWin;
  }
  void openedAndSavedUnchanged() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    const QString path = dir_.filePath(QStringLiteral("query.sql"));
    WriteBytes(path, bytes);
    TMDIChild* w = OpenSqlWindow(area_.get(), path);
    QCOMPARE(int(w->FileEncoding()), encoding);
    // The letters reach the editor and the run as they are: the query finds its rows.
    if (bytes.size() > 20) QCOMPARE(w->SqlText().substr(0, kQueryWin.size()), kQueryWin);
    WriteBytes(path, "changed on disk");
    ui::MessageRecorder boxes;
    QVERIFY(w->SaveToFile(path));
    QCOMPARE(ReadBytes(path), bytes);
    QVERIFY(boxes.messages.empty());
  }

  // A letter Windows-1250 lacks, typed into a Windows-1250 file: the window names it and asks.
  // Cancel saves nothing, No writes "?" for it, Yes saves the file in UTF-8 from then on.
  void letterTheFileCannotHoldAsks() {
    const QString path = dir_.filePath(QStringLiteral("win.sql"));
    const QByteArray before = QByteArray::fromStdString(kQueryWin) + "\r\n";
    WriteBytes(path, before);
    TMDIChild* w = OpenSqlWindow(area_.get(), path);
    w->Memo1->append(QString::fromUtf8("\r\n-- \xD0\x96uk \xE2\x98\x83"));  // "Жuk ☃"
    {
      ui::MessageRecorder boxes;
      boxes.cancel = true;
      QVERIFY(!w->SaveToFile(path));
      QCOMPARE(ReadBytes(path), before);
      QCOMPARE(int(boxes.messages.size()), 1);
      QVERIFY2(boxes.messages[0].text.contains(QString::fromUtf8("\xD0\x96 (U+0416) (2. sor, "
                                                                 "és még 1 ilyen)")),
               qPrintable(boxes.messages[0].text));
      QVERIFY(w->IsModified());
    }
    {
      ui::MessageRecorder boxes(false);  // No
      QVERIFY(w->SaveToFile(path));
      QCOMPARE(ReadBytes(path), before + "-- ?uk ?\r\n");
      QCOMPARE(int(w->FileEncoding()), int(common::TextEncoding::kWin1250));
    }
    {
      ui::MessageRecorder boxes(true);  // Yes
      w->Memo1->setModified(true);
      QVERIFY(w->SaveToFile(path));
      QCOMPARE(int(boxes.messages.size()), 1);
    }
    // The file is UTF-8 now: another such letter is saved without a question.
    w->Memo1->append(QString::fromUtf8("\r\n-- \xD0\x96"));
    ui::MessageRecorder none;
    QVERIFY(w->SaveToFile(path));
    QVERIFY(none.messages.empty());
    QCOMPARE(int(w->FileEncoding()), int(common::TextEncoding::kUtf8));
    QVERIFY(ReadBytes(path).endsWith("-- \xD0\x96\r\n"));
    QVERIFY(ReadBytes(path).startsWith(kQueryUtf8));
  }

  // New windows are saved as the settings file says: Windows-1250 unless UTF-8 was chosen.
  void newFilesFollowTheSetting() {
    for (auto encoding : {common::TextEncoding::kWin1250, common::TextEncoding::kUtf8Bom}) {
      common::SetNewFileEncoding(encoding);
      TMDIChild* w = OpenSqlWindow(area_.get(), QStringLiteral("Noname1.sql"), kQueryWin);
      const QString path = dir_.filePath(QStringLiteral("new.sql"));
      ui::MessageRecorder boxes;
      QVERIFY(w->SaveToFile(path));
      QVERIFY(boxes.messages.empty());
      QCOMPARE(ReadBytes(path), encoding == common::TextEncoding::kWin1250
                                    ? QByteArray::fromStdString(kQueryWin) + "\r\n"
                                    : "\xEF\xBB\xBF" + kQueryUtf8 + "\r\n");
    }
  }
};

QTEST_MAIN(TextFileTest)
#include "text_file_test.moc"
