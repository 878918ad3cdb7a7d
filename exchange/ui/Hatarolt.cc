// The export dialog: its controls, the text export's live loop and the worksheet branch.
#include "exchange/ui/Hatarolt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

#include "common/core/Seged.h"
#include "common/core/settings.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/form_placement.h"
#include "common/ui/grid/dataset_model.h"
#include "common/ui/message_boxes.h"
#include "exchange/ui/Tabla.h"
#include "workspace/ui/ChildWin.h"

namespace tablorix::exchange {
namespace {

// The dialog's object name, and also the section under which StoreFormPos and RestoreFormPos keep
// the dialog's place.
constexpr char kSection[] = "frm_Hatarolt";
// How long the export may keep the event loop waiting, and the progress bar unpainted.
constexpr int64_t kBreathMs = 10;
// Breathe runs the event loop at most once per kBreathMs. Progress repaints at most once per
// kPaintMs, except that the last step (done equal to total) always paints.
constexpr int64_t kPaintMs = 50;

// Test hooks set by the Set... functions at the end. While they are empty, the real save dialog,
// the desktop's file opening and the modal exec are used.
std::function<QString(const QString&)> g_save_hook;
std::function<void(const QString&)> g_open_hook;
std::function<void(Tfrm_Hatarolt&)> g_driver;

// Milliseconds of the steady clock, which is monotonic, so the throttling differences in Breathe
// and Progress are not upset by changes to the wall clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns the chosen path, or an empty string when the dialog is cancelled or gives no file. With
// g_save_hook set, the hook's answer is returned and no dialog is shown.
QString AskSaveName(QWidget* owner, const QString& suggested) {
  if (g_save_hook) return g_save_hook(suggested);
  QFileDialog dialog(owner, QString(), suggested);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets ".csv".
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  // An existing file is replaced without a question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(
      {QStringLiteral("CSV állományok (*.csv)"), QStringLiteral("Text állományok (*.txt)"),
       QStringLiteral("Excel munkalap (*.xls)"), QStringLiteral("Excel munkafüzet (*.xlsx)"),
       QStringLiteral("Minden állomány (*.*)")});
  // Preselects the current name, so accepting at once keeps it.
  dialog.selectFile(suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

Tfrm_Hatarolt::Tfrm_Hatarolt(QWidget* owner, Dataset& dataset, const QString& default_name)
    : QDialog(owner),
      FExportSet(&dataset),
      export_(std::make_unique<exchange::TextExport>(dataset)) {
  setObjectName(QString::fromLatin1(kSection));
  setWindowTitle(ui::FromWin1250(kExportCaption));
  setFont(QFont(QStringLiteral("Tahoma"), 8));

  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setFixedWidth(121);
  // One checkable item per export item, in the same order. SyncItems pairs list rows with
  // export_->items() by index, so the order must match. Every field starts checked.
  for (const auto& item : export_->items()) {
    auto* i = new QListWidgetItem(ui::FromWin1250(item.name), CheckListBox1);
    i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
    i->setCheckState(Qt::Checked);
  }
  Button4 = new QPushButton(QStringLiteral("összes"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button5 = new QPushButton(QStringLiteral("egyik sem"), this);
  Button5->setObjectName(QStringLiteral("Button5"));
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(72, 72);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(64, 64));

  RadioGroup2 = new QGroupBox(QStringLiteral("Határoló karakter"), this);
  RadioGroup2->setObjectName(QStringLiteral("RadioGroup2"));
  auto* sep_layout = new QVBoxLayout(RadioGroup2);
  const char* separators[] = {"Pontosvessző (;)", "Tabulátor", "Vessző (,)", "Cső (|)"};
  for (int i = 0; i < 4; ++i) {
    // Separators[i] is the button for SeparatorOfItem(i); RunTextExport maps the checked one back
    // by the same index.
    Separators[i] = new QRadioButton(QString::fromUtf8(separators[i]), RadioGroup2);
    sep_layout->addWidget(Separators[i]);
  }
  // Semicolon is the default separator, and "Semmi" (no text marker) is the default quote below.
  Separators[0]->setChecked(true);
  RadioGroup1 = new QGroupBox(QStringLiteral("Szövegjelölő"), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  auto* quote_layout = new QVBoxLayout(RadioGroup1);
  const char* quotes[] = {"Idézőjel (\")", "Aposztróf (')", "Semmi"};
  for (int i = 0; i < 3; ++i) {
    Quotes[i] = new QRadioButton(QString::fromUtf8(quotes[i]), RadioGroup1);
    quote_layout->addWidget(Quotes[i]);
  }
  Quotes[2]->setChecked(true);

  auto check = [this](const char* name, const char* text) {
    auto* box = new QCheckBox(QString::fromUtf8(text), this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  CheckBox1 =
      check("CheckBox1", "Többsoros mezőket is kiírja (egy sorba cső karakter választással)");
  CheckBox2 = check("CheckBox2", "Eredeti mezőneveket használja (nem a megjelenített neveket)");
  CheckBox3 = check("CheckBox3", "Fejléc nem kell (az első sorban)");
  CheckBox4 = check("CheckBox4", "Export után megnyitás");
  // The text file's encoding; new files follow the setting of the settings file.
  EncodingLabel = new QLabel(QStringLiteral("Kódolás"), this);
  EncodingBox = new QComboBox(this);
  EncodingBox->setObjectName(QStringLiteral("EncodingBox"));
  EncodingBox->addItem(QStringLiteral("Windows-1250"),
                       static_cast<int>(common::TextEncoding::kWin1250));
  EncodingBox->addItem(QStringLiteral("UTF-8"), static_cast<int>(common::TextEncoding::kUtf8));
  EncodingBox->addItem(QStringLiteral("UTF-8 (BOM-mal)"),
                       static_cast<int>(common::TextEncoding::kUtf8Bom));
  // Preselects the item whose data matches NewFileEncoding(). RunTextExport reads the choice back
  // from the item's data, not from its index.
  EncodingBox->setCurrentIndex(EncodingBox->findData(static_cast<int>(common::NewFileEncoding())));
  EncodingLabel->setBuddy(EncodingBox);

  Label1 = new QLabel(QStringLiteral("Filenév"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // eventFilter colours Edit1's background while it has the focus.
  Edit1->installEventFilter(this);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  Button1 = new QPushButton(QStringLiteral("Export indítás"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button3 = new QPushButton(QStringLiteral("Megállít"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setEnabled(false);
  Button2 = new QPushButton(QStringLiteral("Bezár"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  // Left: the field list with its two buttons and the picture; right: the options, the file
  // name and the three buttons; the progress bar along the bottom.
  auto* left = new QVBoxLayout;
  left->addWidget(CheckListBox1, 1);
  auto* list_buttons = new QHBoxLayout;
  list_buttons->addWidget(Button4);
  list_buttons->addWidget(Button5);
  left->addLayout(list_buttons);
  left->addWidget(Image1, 0, Qt::AlignHCenter);
  auto* right = new QVBoxLayout;
  auto* groups = new QHBoxLayout;
  groups->addWidget(RadioGroup2);
  groups->addWidget(RadioGroup1);
  right->addLayout(groups);
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4}) right->addWidget(box);
  auto* encoding_row = new QHBoxLayout;
  encoding_row->addWidget(EncodingLabel);
  encoding_row->addWidget(EncodingBox);
  encoding_row->addStretch(1);
  right->addLayout(encoding_row);
  right->addStretch(1);
  right->addWidget(Label1);
  auto* name_row = new QHBoxLayout;
  name_row->addWidget(Edit1, 1);
  name_row->addWidget(SpeedButton1);
  right->addLayout(name_row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {Button1, Button3, Button2}) buttons->addWidget(b);
  right->addLayout(buttons);
  auto* middle = new QHBoxLayout;
  middle->addLayout(left);
  middle->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(middle, 1);
  layout->addWidget(ProgressBar1);
  setFixedSize(635, 387);

  const std::string name = ui::ToLocalPath(default_name);
  Edit1->setText(ui::FromLocalPath(
      name.empty() ? DefaultExportFileName("", common::DocumentsFolder()) : name));

  connect(Button1, &QPushButton::clicked, this,
          [this] { ui::RunReported(this, [this] { Button1Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  // Bezár goes through the reject override. During a text export it stops the export, and the
  // close happens once Run returns.
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
}

Tfrm_Hatarolt::~Tfrm_Hatarolt() = default;

bool Tfrm_Hatarolt::Running() const { return export_->running(); }

// Copies the check states into export_'s items, pairing list rows with items by index and stopping
// at the shorter of the two. The export paths and IsFieldChecked call it first, so the items match
// what the list shows.
void Tfrm_Hatarolt::SyncItems() {
  auto& items = export_->items();
  for (int i = 0; i < CheckListBox1->count() && i < int(items.size()); ++i)
    items[size_t(i)].checked = CheckListBox1->item(i)->checkState() == Qt::Checked;
}

bool Tfrm_Hatarolt::IsFieldChecked(const QString& name) const {
  // The list holds the check states, so they are synced before export_ answers. The name is
  // converted to Windows-1250 to compare with the items' names.
  const_cast<Tfrm_Hatarolt*>(this)->SyncItems();
  return export_->IsFieldChecked(ui::ToWin1250(name));
}

void Tfrm_Hatarolt::Button4Click() {
  for (int i = 0; i < CheckListBox1->count(); ++i)
    CheckListBox1->item(i)->setCheckState(Qt::Checked);
}

void Tfrm_Hatarolt::Button5Click() {
  for (int i = 0; i < CheckListBox1->count(); ++i)
    CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
}

// Only asks the running export to stop. RunTextExport restores the buttons after Run returns.
void Tfrm_Hatarolt::Button3Click() { export_->Stop(); }

void Tfrm_Hatarolt::SpeedButton1Click() {
  const QString name = AskSaveName(this, Edit1->text());
  // A cancelled dialog leaves the old name in place.
  if (!name.isEmpty()) Edit1->setText(name);
}

void Tfrm_Hatarolt::Breathe(bool user_input) {
  const int64_t now = NowMs();
  // Calls closer together than kBreathMs return at once; for example, two calls 4 ms apart run the
  // event loop only once. With user_input false, clicks and keys are held back while painting and
  // other events go through.
  if (now - last_paint_ms_ < kBreathMs) return;
  last_paint_ms_ = now;
  QApplication::processEvents(user_input ? QEventLoop::AllEvents
                                         : QEventLoop::ExcludeUserInputEvents);
}

void Tfrm_Hatarolt::Button1Click() {
  // An empty name box opens the save dialog first; cancelling it ends the export before anything
  // is written.
  if (Edit1->text().isEmpty()) {
    const QString name = AskSaveName(this, Edit1->text());
    if (name.isEmpty()) return;
    Edit1->setText(name);
  }
  SyncItems();
  // The file name decides the branch: anything ExportKindOf does not class as text goes to the
  // worksheet export, which has no live loop and no stop.
  if (ExportKindOf(ui::ToLocalPath(Edit1->text())) != ExportFileKind::kText) {
    ExportToWorksheet();  // its errors reach the error report, and nothing follows
    AfterExport();
    return;
  }
  RunTextExport();
}

void Tfrm_Hatarolt::RunTextExport() {
  TextExportOptions options;
  // The options come from the checked radio buttons by index. If none is checked, the option keeps
  // its TextExportOptions default.
  for (int i = 0; i < 4; ++i)
    if (Separators[i]->isChecked()) options.separator = SeparatorOfItem(i);
  for (int i = 0; i < 3; ++i)
    if (Quotes[i]->isChecked()) options.quote = QuoteOfItem(i);
  options.memo_as_text = CheckBox1->isChecked();
  options.field_names = CheckBox2->isChecked();
  options.no_header = CheckBox3->isChecked();
  options.encoding = static_cast<common::TextEncoding>(EncodingBox->currentData().toInt());

  // Only Megállít is usable while Run works, so a second start cannot begin inside the first one's
  // event processing.
  Button3->setEnabled(true);
  Button1->setEnabled(false);
  // The loop lets the event loop run every few milliseconds: the stop button, the other
  // controls and the painting stay live.
  export_->on_idle = [this] { Breathe(true); };
  export_->on_progress = [this](int64_t done, int64_t total) { Progress(done, total); };
  bool ok = false;
  try {
    export_->Run(ui::ToLocalPath(Edit1->text()), options,
                 ui::FormatSettingsFromLocale(QLocale::system()));
    ok = true;
  } catch (const std::exception& e) {
    ui::ShowError(ui::FromWin1250(kExportErrorPrefix) + ui::FromWin1250(e.what()), this);
  }
  // The callbacks capture this, so they are cleared before anything else, whether Run succeeded or
  // threw.
  export_->on_idle = nullptr;
  export_->on_progress = nullptr;
  ProgressBar1->setValue(0);
  Button3->setEnabled(false);
  Button1->setEnabled(true);
  if (ok) {
    ui::ShowInfo(Edit1->text() + ui::FromWin1250(kExportDoneSuffix), this);
    // Opening a file the failed export did not write would show the old one.
    AfterExport();
  }
  // Set by reject during the run. The close that was asked for happens now, through
  // QDialog::reject, so the running check is not repeated.
  if (close_when_done_) {
    close_when_done_ = false;
    QDialog::reject();
  }
}

bool Tfrm_Hatarolt::Progress(int64_t done, int64_t total) {
  // QProgressBar takes int, so both numbers are capped at INT32_MAX; the maximum is set only when
  // it changed.
  const int maximum = int(std::min<int64_t>(total, INT32_MAX));
  if (ProgressBar1->maximum() != maximum) ProgressBar1->setMaximum(maximum);
  const int64_t now = NowMs();
  // Skips painting within kPaintMs of the last paint unless this is the final step. For example,
  // done 500 of 1000 at 20 ms after the last paint returns false, while done 1000 of 1000 always
  // paints and returns true.
  if (now - last_progress_ms_ < kPaintMs && done != total) return false;
  last_progress_ms_ = now;
  ProgressBar1->setValue(int(std::min<int64_t>(done, INT32_MAX)));
  return true;
}

void Tfrm_Hatarolt::ExportToWorksheet() {
  export_->on_progress = [this](int64_t done, int64_t total) {
    // Painted, but no input: the worksheet branch has no stop.
    if (Progress(done, total)) Breathe(false);
  };
  // The destructor clears the callback and the bar on a normal return and also when
  // ExportToWorksheet throws, so no callback into this dialog stays set on export_.
  struct Reset {
    Tfrm_Hatarolt* d;
    ~Reset() {
      d->export_->on_progress = nullptr;
      d->ProgressBar1->setValue(0);
    }
  } reset{this};
  export_->ExportToWorksheet(ui::ToLocalPath(Edit1->text()),
                             ui::FormatSettingsFromLocale(QLocale::system()));
}

// Runs only when "Export után megnyitás" is checked. It opens the file with the desktop's handler,
// or with g_open_hook, and then closes the dialog with accept.
void Tfrm_Hatarolt::AfterExport() {
  if (!CheckBox4->isChecked()) return;
  const QString name = Edit1->text();
  if (g_open_hook)
    g_open_hook(name);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
  accept();
}

void Tfrm_Hatarolt::reject() {
  if (export_->running()) {
    export_->Stop();
    close_when_done_ = true;
    return;
  }
  QDialog::reject();
}

void Tfrm_Hatarolt::done(int result) {
  // Every close, by accept or by reject, passes here, so the dialog's place is stored once per
  // close. A failure to store is reported and does not keep the dialog open.
  ui::RunReported(this, [this] { ui::StoreFormPos(this, kSection); });
  QDialog::done(result);
}

void Tfrm_Hatarolt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The place is restored after the base showEvent, on the window as it is shown.
  ui::RunReported(this, [this] { ui::RestoreFormPos(this, kSection); });
  ui::ApplyScreenFont(this);
}

bool Tfrm_Hatarolt::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1) {
    if (event->type() == QEvent::FocusIn) {
      // 0xF0CAA6 as 0x00BBGGRR: a light sky blue.
      QPalette p = Edit1->palette();
      p.setColor(QPalette::Base, QColor(0xA6, 0xCA, 0xF0));
      Edit1->setPalette(p);
    } else if (event->type() == QEvent::FocusOut) {
      // A default-constructed palette puts the usual colours back.
      Edit1->setPalette(QPalette());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ShowExportDialog(QWidget* owner, Dataset& dataset, const QString& default_name) {
  // The dialog lives on the stack. With a driver it is shown without a modal loop and is destroyed
  // as soon as the driver returns.
  Tfrm_Hatarolt dialog(owner, dataset, default_name);
  if (g_driver) {
    dialog.show();
    g_driver(dialog);
    return;
  }
  dialog.exec();
}

void ExportActiveChild(QMdiArea* area) {
  if (!area) return;
  const std::string documents = common::DocumentsFolder();
  // An SQL window is tried before a browser; a window that is neither does nothing.
  if (workspace::TMDIChild* w = workspace::SqlWindowOf(area->currentSubWindow())) {
    if (!w->Dataset()) {
      ui::ShowError(ui::FromWin1250(kNoExportData), w);
      return;
    }
    // The suggested file name comes from the window's caption, converted to the local path
    // encoding.
    const std::string name = DefaultExportFileName(ui::ToLocalPath(w->windowTitle()), documents);
    ShowExportDialog(area->window(), *w->Dataset(), ui::FromLocalPath(name));
    return;
  }
  if (Tfrm_Tabla* b = ActiveBrowser(area)) {
    b->CheckBrowseMode();  // a changed row goes in before its table is written out
    if (!b->ExportSet()) {
      ui::ShowError(ui::FromWin1250(kNoExportData), b);
      return;
    }
    const std::string name =
        DefaultExportFileName(ui::ToLocalPath(ui::FromWin1250(b->TableName())), documents);
    ShowExportDialog(area->window(), *b->ExportSet(), ui::FromLocalPath(name));
  }
}

void SetExportSaveHook(std::function<QString(const QString&)> hook) {
  g_save_hook = std::move(hook);
}
void SetExportOpenHook(std::function<void(const QString&)> hook) { g_open_hook = std::move(hook); }
void SetExportDriver(std::function<void(Tfrm_Hatarolt&)> driver) { g_driver = std::move(driver); }

}  // namespace tablorix::exchange
