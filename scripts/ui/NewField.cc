// The new-field dialog.
#include "scripts/ui/NewField.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "common/ui/encoding.h"
#include "common/ui/form_placement.h"
#include "scripts/core/NewField.h"

namespace tablorix::scripts {
namespace {

// The background of the box that has the focus.
const QColor kFocusColour(166, 202, 240);

}  // namespace

// Builds a fixed-size dialog with hand-placed geometry. Every widget is created with the dialog as
// parent, so Qt deletes them along with it.
Tfrm_NewField::Tfrm_NewField(QWidget* owner) : QDialog(owner) {
  setObjectName("frm_NewField");
  setWindowTitle(QString::fromUtf8("Új mező létrehozás"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(315, 179);
  setFont(QFont("Tahoma", 8));

  auto* label1 = new QLabel(QString::fromUtf8("Mezőnév"), this);
  label1->setGeometry(16, 8, 277, 16);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(16, 24, 277, 21);
  label1->setBuddy(Edit1);

  auto* label2 = new QLabel(QString::fromUtf8("Típus"), this);
  label2->setGeometry(16, 56, 189, 16);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(false);
  ComboBox1->setGeometry(16, 72, 189, 21);
  // The names are held as Windows-1250 bytes and are converted to QString for display. The box
  // keeps the list's order, so the box's index is the list index that Statement passes on.
  for (const std::string& entry : NewFieldTypeList()) ComboBox1->addItem(ui::FromWin1250(entry));
  // Starts with no type chosen, so Statement hands over index -1 unless the user picks an entry.
  ComboBox1->setCurrentIndex(-1);
  label2->setBuddy(ComboBox1);

  auto* label3 = new QLabel(QString::fromUtf8("Méret"), this);
  label3->setGeometry(216, 56, 77, 16);
  Edit2 = new QLineEdit(QStringLiteral("0"), this);
  Edit2->setObjectName("Edit2");
  Edit2->setAlignment(Qt::AlignRight);
  Edit2->setGeometry(216, 72, 77, 21);
  label3->setBuddy(Edit2);

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(136, 136, 75, 25);
  // As the default button, OK is pressed by Enter in any of the three boxes.
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  // QDialog closes with Cancel on Esc by itself.
  Button2 = new QPushButton(QString::fromUtf8("Mégsem"), this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(218, 136, 75, 25);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  // Tab runs name, type, size, OK, Cancel, matching the top-to-bottom, left-to-right layout.
  setTabOrder(Edit1, ComboBox1);
  setTabOrder(ComboBox1, Edit2);
  setTabOrder(Edit2, Button1);
  setTabOrder(Button1, Button2);
  for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(ComboBox1),
                     static_cast<QWidget*>(Edit2)}) {
    // Without auto-fill the widget would not paint the Base colour that the focus filter sets.
    w->setAutoFillBackground(true);
    w->installEventFilter(this);
  }
}

// Recolours the box that gains focus and restores the application's Base colour on the one that
// loses it. Button is set as well, because a non-editable combo box paints its face with that
// role. The event is still passed to QDialog's own filter, so the focus change goes on as usual.
bool Tfrm_NewField::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    // The filter is installed only on the three widgets in the constructor, so the cast meets only
    // widgets.
    auto* w = static_cast<QWidget*>(watched);
    QPalette p = w->palette();
    const QColor colour = event->type() == QEvent::FocusIn
                              ? kFocusColour
                              : QApplication::palette().color(QPalette::Base);
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
  }
  return QDialog::eventFilter(watched, event);
}

// Reads the boxes as they stand, converting text to Windows-1250. The core NewFieldStatement
// builds the text from the table name and these raw values, and it handles an unpicked type (-1)
// or a non-numeric size.
std::string Tfrm_NewField::Statement(const std::string& table) const {
  NewFieldInput input;
  input.field_name = ui::ToWin1250(Edit1->text());
  input.type_index = ComboBox1->currentIndex();
  input.size = ui::ToWin1250(Edit2->text());
  return tablorix::scripts::NewFieldStatement(table, input);
}

// Runs the dialog modally between restoring and storing its saved position. The position is stored
// whether the user accepts or cancels. A cancel yields an empty string, which the callers treat as
// nothing to open. The statement is read before the dialog goes out of scope.
std::string NewFieldStatement(QWidget* owner, const std::string& table) {
  Tfrm_NewField dialog(owner);
  ui::RestoreFormPos(&dialog, "frm_NewField");
  ui::ApplyScreenFont(&dialog);
  const bool ok = dialog.exec() == QDialog::Accepted;
  const std::string statement = ok ? dialog.Statement(table) : std::string();
  ui::StoreFormPos(&dialog, "frm_NewField");
  return statement;
}

}  // namespace tablorix::scripts
