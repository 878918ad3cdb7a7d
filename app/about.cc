// The About box (AboutBox).
#include "app/about.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "app/PrgConst.h"
#include "common/core/project.h"

namespace tablorix::app {

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Névjegy"));
  auto* grid = new QGridLayout(this);

  ProgramIcon = new QLabel(this);
  // The icon is scaled to 48 pixels here and sits in column 0, spanning the name and version rows,
  // with the text labels stacked in column 1.
  ProgramIcon->setPixmap(ApplicationIcon().pixmap(48, 48));
  ProductName = new QLabel(QString::fromLatin1(project::kName), this);
  QFont big = ProductName->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  ProductName->setFont(big);
  Version = new QLabel(QString::fromLatin1(kVersionLabel), this);
  Version->setObjectName(QStringLiteral("Version"));
  Copyright = new QLabel(QString::fromUtf8(project::kNotice), this);
  const QString url = QString::fromStdString(project::PageUrl());
  // The page text is HTML-escaped because it goes inside rich text, so characters such as & or <
  // show as written within the anchor.
  const QString text = QString::fromStdString(project::PageText()).toHtmlEscaped();
  Link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#0000FF\">%2</a>").arg(url, text),
                    this);
  Link->setObjectName(QStringLiteral("Link"));
  Link->setCursor(Qt::PointingHandCursor);
  // Only mouse interaction is enabled, and the label does not open links itself; a click emits
  // linkActivated, and the lambda passes the address to the desktop's default opener.
  Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(Link, &QLabel::linkActivated, this,
          [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  // As the default button, OK is also pressed by Enter.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  grid->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(ProductName, 0, 1);
  grid->addWidget(Version, 1, 1);
  grid->addWidget(Copyright, 2, 1);
  grid->addWidget(Link, 3, 1);
  grid->addWidget(OKButton, 4, 0, 1, 2, Qt::AlignHCenter);
}

// The box is centred on the primary screen, not on its owner. For example, on a 1920x1080 screen
// (centre 959,539) a 300x200 box (rect centre 149,99) moves to 810,440.
void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
}

void ShowAboutBox(QWidget* owner) {
  // The box lives on the stack, so exec blocks until it is closed and the box is destroyed on
  // return.
  TAboutBox box(owner);
  box.exec();
}

QIcon ApplicationIcon() {
  // The icon is built once, on the first call, and later calls return that same value.
  static const QIcon icon = [] {
    // The build renders the drawing into one folder per size ("16x16" ...).
    QIcon i;
    const QDir sizes(QStringLiteral(":/icons"));
    // Each size folder under :/icons adds one file with no size given, so the icon's sizes are the
    // sizes of those PNG files.
    for (const QString& size : sizes.entryList(QDir::Dirs))
      i.addFile(sizes.filePath(size) + QStringLiteral("/org.tablorix.tablorix.png"));
    return i;
  }();
  return icon;
}

}  // namespace tablorix::app
