// The index designer dialog.
#include "maintenance/ui/AddIndex.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/form_placement.h"
#include "common/ui/message_boxes.h"

namespace tablorix::maintenance {
namespace {

// Builds a check box at a fixed 105 by 17 size. It is a child of `parent`, so Qt deletes it
// together with the dialog.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* text, int left, int top) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(name);
  box->setLayoutDirection(Qt::RightToLeft);  // the text stands left of the box
  box->setGeometry(left, top, 105, 17);
  return box;
}

// Every button is 25 high. Auto-default is turned off, so a focused button never becomes the
// dialog's default and Return does not press it on its own.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top,
                        int width) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(left, top, width, 25);
  button->setAutoDefault(false);
  return button;
}

// Replaces every item, converting each from Win1250 bytes. An empty `sel` sets the current row to
// -1, which leaves the list with no current row.
void Fill(QListWidget* list, const std::vector<std::string>& items, std::optional<size_t> sel) {
  list->clear();
  for (const std::string& item : items) list->addItem(ui::FromWin1250(item));
  list->setCurrentRow(sel ? int(*sel) : -1);
}

// A current row only counts when its item is also selected. For example, row 2 that is current but
// has been deselected returns nullopt, just like an empty list.
std::optional<size_t> Selected(const QListWidget* list) {
  const int row = list->currentRow();
  if (row < 0 || list->currentItem() == nullptr || !list->currentItem()->isSelected())
    return std::nullopt;
  return size_t(row);
}

}  // namespace

// The designer is taken by value and moved in, so the dialog edits its own copy, which designer()
// exposes. Widgets are built first, then filled from that copy, and only then wired.
Tfrm_AddIndex::Tfrm_AddIndex(QWidget* owner, Session& session, AddIndexDesigner designer)
    : QDialog(owner), session_(session), designer_(std::move(designer)) {
  setObjectName("frm_AddIndex");
  setWindowTitle(ui::FromWin1250(designer_.caption()));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(343, 316);

  CheckBox2 = MakeCheckBox(this, "CheckBox2", "Elsődleges", 12, 8);
  CheckBox4 = MakeCheckBox(this, "CheckBox4", "Csökkenő", 128, 8);
  CheckBox1 = MakeCheckBox(this, "CheckBox1", "Egyedi", 12, 32);
  Label1 = new QLabel(QStringLiteral("Index neve"), this);
  Label1->setObjectName("Label1");
  Label1->move(12, 56);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(12, 72, 225, 21);
  Label1->setBuddy(Edit1);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setGeometry(12, 108, 133, 197);
  Button1 = MakeButton(this, "Button1", QStringLiteral(">"), 156, 116, 33);
  Button4 = MakeButton(this, "Button4", QStringLiteral("<"), 156, 148, 33);
  ListBox2 = new QListWidget(this);
  ListBox2->setObjectName("ListBox2");
  ListBox2->setGeometry(196, 108, 133, 197);
  Button5 = MakeButton(this, "Button5", ui::FromWin1250(designer_.button_caption()), 256, 8, 75);
  // QDialog closes with cancel on Esc by itself.
  Button6 = MakeButton(this, "Button6", QString::fromUtf8("Bezár"), 256, 40, 75);

  Edit1->setText(ui::FromWin1250(designer_.name));
  // The designer decides whether the name may be edited. ReadBoxes still copies the edit's text
  // back into the designer either way.
  Edit1->setReadOnly(designer_.name_read_only());
  CheckBox2->setChecked(designer_.primary);
  CheckBox1->setChecked(designer_.unique);
  CheckBox4->setChecked(designer_.descending);
  // Fills both field lists and restores each list's selection from the designer.
  ShowDesigner();

  // Every field move goes through Move. A double click in the available list runs its own step,
  // while a double click in the index list does the same as "<".
  connect(Button1, &QPushButton::clicked, this, [this] { Move(&AddIndexDesigner::MoveToIndex); });
  connect(Button4, &QPushButton::clicked, this, [this] { Move(&AddIndexDesigner::MoveBack); });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this,
          [this] { Move(&AddIndexDesigner::AvailableDoubleClick); });
  connect(ListBox2, &QListWidget::itemDoubleClicked, this,
          [this] { Move(&AddIndexDesigner::MoveBack); });
  connect(Button5, &QPushButton::clicked, this, &Tfrm_AddIndex::Button5Click);
  // Closing goes through reject, and from there through done, which stores the window position.
  connect(Button6, &QPushButton::clicked, this, &QDialog::reject);
  // Placed before it is shown, while its position is still its frame's.
  ui::RestoreFormPos(this, "frm_AddIndex");
}

// Copies the whole visible state into the designer, including both list selections and the name
// converted to Win1250. A designer step therefore acts on exactly what the user sees.
void Tfrm_AddIndex::ReadBoxes() {
  designer_.name = ui::ToWin1250(Edit1->text());
  designer_.primary = CheckBox2->isChecked();
  designer_.unique = CheckBox1->isChecked();
  designer_.descending = CheckBox4->isChecked();
  designer_.available_selected = Selected(ListBox1);
  designer_.index_selected = Selected(ListBox2);
}

// The inverse of ReadBoxes: rebuilds both lists from scratch, so after a step the selections
// follow available_selected and index_selected.
void Tfrm_AddIndex::ShowDesigner() {
  Edit1->setText(ui::FromWin1250(designer_.name));
  CheckBox2->setChecked(designer_.primary);
  CheckBox1->setChecked(designer_.unique);
  CheckBox4->setChecked(designer_.descending);
  Fill(ListBox1, designer_.available(), designer_.available_selected);
  Fill(ListBox2, designer_.index_fields(), designer_.index_selected);
}

// `step` is any no-argument member of AddIndexDesigner. The order matters: without ReadBoxes the
// step would act on stale selections, and without ShowDesigner the lists would not show its
// result.
void Tfrm_AddIndex::Move(void (AddIndexDesigner::*step)()) {
  ReadBoxes();
  (designer_.*step)();
  ShowDesigner();
}

// Reads the boxes first, so Apply sees the current name, flags and lists.
void Tfrm_AddIndex::Button5Click() {
  ReadBoxes();
  // An engine error keeps the dialog open with everything in it, so the user can correct it and
  // press the button again.
  ui::RunReported(this, [this] {
    const std::string message = designer_.Apply(session_);
    ShowDesigner();
    ui::ShowInfo(ui::FromWin1250(message), this);
    // The dialog closes only after Apply has returned and its message has been shown.
    accept();
  });
  // After accept() the dialog is hidden and nothing is redrawn. After an error it is still
  // visible, and the boxes are redrawn from whatever state Apply left in the designer.
  if (isVisible()) ShowDesigner();
}

// The screen font is applied each time the dialog is shown, before the base class shows it.
void Tfrm_AddIndex::showEvent(QShowEvent* event) {
  ui::ApplyScreenFont(this);
  QDialog::showEvent(event);
}

// Accept, reject, Esc and the close box all end in done(), so the position is stored on every way
// out.
void Tfrm_AddIndex::done(int result) {
  ui::StoreFormPos(this, "frm_AddIndex");
  QDialog::done(result);
}

// An empty table name returns with no dialog. exec() blocks until the dialog has closed.
void ShowAddIndexDialog(QWidget* owner, Session& session, const std::string& fields_text,
                        const std::string& table) {
  if (table.empty()) return;
  Tfrm_AddIndex dialog(
      owner, session,
      AddIndexDesigner::ForNew(IndexableFields(session, table, fields_text), table));
  dialog.exec();
}

void ShowModifyIndexDialog(QWidget* owner, Session& session, const std::string& fields_text,
                           const std::string& table, const std::string& index) {
  if (table.empty()) return;
  Tfrm_AddIndex dialog(owner, session,
                       AddIndexDesigner::ForModify(
                           session, IndexableFields(session, table, fields_text), table, index));
  dialog.exec();
}

}  // namespace tablorix::maintenance
