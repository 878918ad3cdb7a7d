// The About box and the program's icon: every rendered size is built in, the box shows the icon,
// the maker's notice and a link to a page that exists.
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QtTest>

#include "app/about.h"
#include "common/core/project.h"

using tablorix::app::ApplicationIcon;
using tablorix::app::TAboutBox;

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void iconHasEveryThemeSize() {
    const QIcon icon = ApplicationIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) {
      QVERIFY2(sizes.contains(QSize(s, s)), qPrintable(QString::number(s)));
      const QImage image = icon.pixmap(QSize(s, s)).toImage();
      QCOMPARE(image.size(), QSize(s, s));
      // Drawn, not empty: the tile's blue fills the middle, the corners stay transparent.
      QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
      QVERIFY(qAlpha(image.pixel(s / 2, s / 2)) == 255);
    }
  }

  void boxShowsIconNoticeAndPage() {
    TAboutBox box(nullptr);
    QCOMPARE(box.windowTitle(), QStringLiteral("Névjegy"));
    QCOMPARE(box.ProgramIcon->pixmap().toImage(), ApplicationIcon().pixmap(48, 48).toImage());
    QCOMPARE(box.Copyright->text(), QString::fromUtf8(tablorix::project::kNotice));
    QVERIFY(box.Copyright->text().contains(QStringLiteral("GPL-3.0-or-later")));

    // The link opens the project's page: with no web address given to the build, the README,
    // which exists for a program run from its build folder as for an installed one.
    const QString html = box.Link->text();
    QVERIFY2(!html.contains(QStringLiteral("example")), qPrintable(html));
    const QString url = QString::fromStdString(tablorix::project::PageUrl());
    QVERIFY2(html.contains(QStringLiteral("href=\"%1\"").arg(url)), qPrintable(html));
    QUrl page(url);
    if (page.isLocalFile()) {
      QVERIFY2(QFileInfo(page.toLocalFile()).isFile(), qPrintable(url));
      QCOMPARE(page.toLocalFile(), QString::fromStdString(tablorix::project::PageText()));
    } else {
      QCOMPARE(page.scheme(), QStringLiteral("https"));
    }

    // A click hands the page to the desktop's opener.
    QUrl opened;
    QDesktopServices::setUrlHandler(page.scheme(), this, "Open");
    connect(this, &AboutTest::opened, [&](const QUrl& u) { opened = u; });
    emit box.Link->linkActivated(url);
    QDesktopServices::unsetUrlHandler(page.scheme());
    QCOMPARE(opened, page);
  }

 signals:
  void opened(const QUrl& url);

 public slots:
  void Open(const QUrl& url) { emit opened(url); }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
