// The CSV import window: its editors, the column list and the load.
#include "exchange/ui/Betolt.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "common/ui/actions.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/grid/dataset_model.h"

namespace tablorix::exchange {
namespace {

// When set, aMegnyitExecute takes the file name from this function instead of showing a file
// dialog; an empty name cancels the open as a cancelled dialog would.
std::function<QString()> g_file_hook;
// When set, ShowImportDialog shows the dialog without a modal loop and hands it to this function,
// then destroys the dialog once the function returns.
std::function<void(Tfrm_Betolt&)> g_driver;

// Both editors: Courier New 12 pixels high, the line holding the cursor pale yellow (0xD5FFFF as
// 0x00BBGGRR), and line numbers in the gutter counting from 0, as the log counts the lines.
void SetUpEditor(QsciScintilla* e) {
  e->setUtf8(true);
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(12);
  e->setFont(font);
  e->setMarginsFont(font);
  e->setCaretLineVisible(true);
  // QColor takes red, green, blue, so 0xD5FFFF read as BBGGRR becomes red FF, green FF, blue D5.
  e->setCaretLineBackgroundColor(QColor(0xFF, 0xFF, 0xD5));
  // Margin 0 shows texts rather than Scintilla's own numbers and is sized for seven digits; margin
  // 1 is hidden with a width of 0.
  e->setMarginType(0, QsciScintilla::TextMarginRightJustified);
  e->setMarginWidth(0, QStringLiteral("0000000"));
  e->setMarginWidth(1, 0);
  // Scintilla counts from 1, so the numbers are margin texts, set for the lines in view.
  auto number = [e] {
    const int first = e->firstVisibleLine();
    const int on_screen = int(e->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    const int last = std::min(e->lines() - 1, first + on_screen + 1);
    for (int line = first; line <= last; ++line)
      e->setMarginText(line, QString::number(line), QsciScintillaBase::STYLE_LINENUMBER);
  };
  // Refreshed on every UI update (scrolling, editing) and whenever the line count changes, because
  // a new line starts with no margin text.
  QObject::connect(e, &QsciScintillaBase::SCN_UPDATEUI, e, number);
  QObject::connect(e, &QsciScintilla::linesChanged, e, number);
}

// The import file's text: UTF-8 when its bytes are (a byte-order mark, or valid multi-byte
// sequences), else Windows-1250.
QString DecodeFile(const QByteArray& bytes, bool* utf8, bool* bom) {
  *bom = bytes.startsWith("\xEF\xBB\xBF");
  // The mark is cut off before decoding so it never reaches the text, and *bom lets aMentExecute
  // write it back.
  const QByteArray body = *bom ? bytes.mid(3) : bytes;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  bool multi_byte = false;
  // A body of plain ASCII leaves multi_byte false, so it counts as Windows-1250 and is saved that
  // way. "\xC3\xA1" decodes cleanly and counts as UTF-8, while a lone "\xE1" sets hasError and
  // falls back to Windows-1250.
  for (char ch : body)
    if (uchar(ch) >= 0x80) {
      multi_byte = true;
      break;
    }
  *utf8 = *bom || (multi_byte && !decoder.hasError());
  return *utf8 ? text : ui::FromWin1250(std::string_view(body.constData(), size_t(body.size())));
}

// Builds the message as what, the quoted name, then Qt's error text for f, and converts it to
// Windows-1250 bytes.
std::runtime_error FileError(const char* what, const QString& name, const QFile& f) {
  return std::runtime_error(ui::ToWin1250(QString::fromLatin1(what) + QStringLiteral(" \"") + name +
                                          QStringLiteral("\". ") + f.errorString()));
}

}  // namespace

// Only the address of session is kept, so the session must outlive the dialog; FTargetTable is the
// table that aBetoltExecute loads into.
Tfrm_Betolt::Tfrm_Betolt(QWidget* owner, Session& session, const std::string& table)
    : QDialog(owner), FTargetTable(table), session_(&session) {
  setObjectName(QStringLiteral("frm_Betolt"));
  setWindowTitle(ui::FromWin1250(kImportCaption));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setSizeGripEnabled(true);
  resize(714, 598);

  // WidgetWithChildrenShortcut limits each shortcut to this window, and addAction registers it on
  // the dialog, so the key works even without a button.
  auto make = [this](const char* name, const char* caption, const QKeySequence& key) {
    QAction* a = ui::MakeAction(this, name, QString::fromUtf8(caption), key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    return a;
  };
  aMegnyit = make("aMegnyit", "Megnyitás", QKeySequence(Qt::CTRL | Qt::Key_O));
  aMent = make("aMent", "Mentés", QKeySequence(Qt::CTRL | Qt::Key_S));
  aBetolt = make("aBetolt", "Betöltés", QKeySequence(Qt::Key_F3));
  aBezar = make("aBezar", "Bezár", QKeySequence(Qt::Key_Escape));
  connect(aMegnyit, &QAction::triggered, this, [this] { aMegnyitExecute(); });
  // Saving and loading can throw, so both run under RunReported. aMegnyit wraps only OpenFile,
  // after the dialog has closed.
  connect(aMent, &QAction::triggered, this,
          [this] { ui::RunReported(this, [this] { aMentExecute(); }); });
  connect(aBetolt, &QAction::triggered, this,
          [this] { ui::RunReported(this, [this] { aBetoltExecute(); }); });
  connect(aBezar, &QAction::triggered, this, [this] { aBezarExecute(); });
  // Enabled only while aBetoltExecute runs a load.
  aMegallit = make("aMegallit", "Megállít", QKeySequence());
  aMegallit->setEnabled(false);
  connect(aMegallit, &QAction::triggered, this, [this] { aMegallitExecute(); });

  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto button = [this](QAction* a, QStyle::StandardPixmap icon) {
    a->setIcon(style()->standardIcon(icon));
    auto* b = new QToolButton(ToolBar1);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumSize(56, 36);
    ToolBar1->addWidget(b);
  };
  button(aMegnyit, QStyle::SP_DialogOpenButton);
  button(aMent, QStyle::SP_DialogSaveButton);
  ToolBar1->addSeparator();
  button(aBetolt, QStyle::SP_ArrowDown);
  button(aMegallit, QStyle::SP_BrowserStop);
  ToolBar1->addSeparator();
  button(aBezar, QStyle::SP_DialogCloseButton);

  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  CheckListBox1->setFixedWidth(121);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Both editors are created without a parent; addTab below makes PageControl1 their parent.
  // SynEdit2 shows the log and is read-only.
  SynEdit1 = new QsciScintilla;
  SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
  SynEdit2 = new QsciScintilla;
  SynEdit2->setObjectName(QStringLiteral("SynEdit2"));
  SynEdit2->setReadOnly(true);
  SetUpEditor(SynEdit1);
  SetUpEditor(SynEdit2);
  // Tab 0 holds the text to load and tab 1 the log; aBetoltExecute switches to tab 1 after a load
  // that ends without an error.
  PageControl1->addTab(SynEdit1, QStringLiteral("Betöltendő"));
  PageControl1->addTab(SynEdit2, QStringLiteral("Napló"));
  PageControl1->setCurrentIndex(0);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar1);
  auto* middle = new QHBoxLayout;
  middle->setSpacing(0);
  middle->addWidget(CheckListBox1);
  middle->addWidget(PageControl1, 1);
  layout->addLayout(middle, 1);
  layout->addWidget(ProgressBar1);
}

void Tfrm_Betolt::aMegnyitExecute() {
  QString name;
  if (g_file_hook) {
    name = g_file_hook();
  } else {
    QFileDialog dialog(this, ui::FromWin1250(kImportCaption));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("CSV állományok (*.csv)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      name = dialog.selectedFiles().front();
  }
  if (name.isEmpty()) return;
  ui::RunReported(this, [&] { OpenFile(name); });
}

void Tfrm_Betolt::OpenFile(const QString& file_name) {
  QFile f(file_name);
  // The open fails before FSourceFile or the editor changes, so the previous file and text stay.
  if (!f.open(QIODevice::ReadOnly)) throw FileError("Cannot open file", file_name, f);
  const QByteArray bytes = f.readAll();
  FSourceFile = file_name;
  SynEdit1->setText(DecodeFile(bytes, &utf8_, &bom_));
  // The column list is read from the file on disk, not from the editor text.
  FillColumnList();
}

void Tfrm_Betolt::FillColumnList() {
  std::vector<ImportColumn> columns;
  // When reading the columns fails, the list keeps its old items.
  if (!exchange::FillColumnList(ui::ToLocalPath(FSourceFile), &columns)) return;
  CheckListBox1->clear();
  for (const ImportColumn& c : columns) {
    // Every column starts out checkable and checked.
    auto* item = new QListWidgetItem(ui::FromWin1250(c.ItemText()), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// Drops the first and last character of each item's text and keeps the list's order; the check
// state becomes the flag.
std::vector<ImportColumn> Tfrm_Betolt::Columns() const {
  std::vector<ImportColumn> columns;
  for (int i = 0; i < CheckListBox1->count(); ++i) {
    const QListWidgetItem* item = CheckListBox1->item(i);
    const QString text = item->text();
    columns.push_back(
        {ui::ToWin1250(text.mid(1, text.size() - 2)), item->checkState() == Qt::Checked});
  }
  return columns;
}

void Tfrm_Betolt::aMentExecute() {
  QFile f(FSourceFile);
  // With no file opened yet, FSourceFile is empty and this throws the create error.
  if (FSourceFile.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw FileError("Cannot create file", FSourceFile, f);
  // Saved in the encoding it was read in.
  QByteArray bytes;
  if (utf8_) {
    // The byte-order mark is written back only if the file had one.
    if (bom_) bytes = "\xEF\xBB\xBF";
    bytes += SynEdit1->text().toUtf8();
  } else {
    const std::string text = ui::ToWin1250(SynEdit1->text());
    bytes = QByteArray(text.data(), qsizetype(text.size()));
  }
  // A short write or a failed flush throws, and the editor counts as modified until a save
  // succeeds.
  if (f.write(bytes) != bytes.size() || !f.flush())
    throw FileError("Cannot write file", FSourceFile, f);
  SynEdit1->setModified(false);
}

void Tfrm_Betolt::aBetoltExecute() {
  ImportOutcome outcome;
  auto show_log = [&] {
    QStringList lines;
    for (const std::string& line : outcome.log) lines.push_back(ui::FromWin1250(line));
    SynEdit2->setText(lines.join(QLatin1Char('\n')));
  };
  SynEdit2->setText(ui::FromWin1250(kLoadStarts));
  // The editor's text is loaded, unsaved edits included, not the file on disk.
  const std::string text = ui::ToWin1250(SynEdit1->text());
  // The window stays live while a long load runs: it paints, and "Megállít" (or closing the
  // window) ends the load before its next line. The other commands wait for the end.
  QElapsedTimer since_paint;
  since_paint.start();
  // Qt bars take int, so totals are clamped; with 3,000,000,000 lines the maximum stays at
  // 2,147,483,647. Painting happens at most every 50 ms, except that the final call, where done
  // equals total, always paints.
  auto progress = [&](int64_t done, int64_t total) {
    ProgressBar1->setMaximum(int(std::min<int64_t>(total, INT32_MAX)));
    if (since_paint.elapsed() < 50 && done != total) return;
    ProgressBar1->setValue(int(std::min<int64_t>(done, INT32_MAX)));
    // Processing events here lets Megállít and closing the window reach aMegallitExecute while the
    // load runs.
    QApplication::processEvents();
    since_paint.restart();
  };
  const std::vector<ImportColumn> columns = Columns();
  QAction* const others[] = {aMegnyit, aMent, aBetolt, aBezar};
  // Disabling the other commands keeps processEvents from starting a second load, an open or a
  // save in the middle of this one.
  for (QAction* a : others) a->setEnabled(false);
  CheckListBox1->setEnabled(false);
  SynEdit1->setReadOnly(true);
  aMegallit->setEnabled(true);
  // outcome_ points at this local object and is reset to null by idle on every path out, so
  // aMegallitExecute never writes to it after this call has returned.
  outcome_ = &outcome;
  auto idle = [&] {
    outcome_ = nullptr;
    aMegallit->setEnabled(false);
    for (QAction* a : others) a->setEnabled(true);
    CheckListBox1->setEnabled(true);
    SynEdit1->setReadOnly(false);
    ProgressBar1->setValue(0);
  };
  // Whether the load succeeds or throws, the controls come back and the log is shown; only the
  // exception is passed on.
  try {
    LoadImportText(*session_, FTargetTable, text, columns,
                   ui::FormatSettingsFromLocale(QLocale::system()), &outcome, progress);
  } catch (...) {
    // The lines logged up to the failure stay; the failure itself goes to the error report.
    idle();
    show_log();
    throw;
  }
  idle();
  show_log();
  PageControl1->setCurrentIndex(1);
}

void Tfrm_Betolt::aMegallitExecute() {
  // With no load running, outcome_ is null and this does nothing.
  if (outcome_) outcome_->stop = true;
}

void Tfrm_Betolt::reject() {
  // Escape or closing the window during a load only stops the load.
  if (Running()) {
    aMegallitExecute();  // the load ends first; the window stays open to show its log
    return;
  }
  QDialog::reject();
}

void ShowImportDialog(QWidget* owner, Session& session, const std::string& table) {
  Tfrm_Betolt dialog(owner, session, table);
  if (g_driver) {
    dialog.show();
    g_driver(dialog);
    return;
  }
  dialog.exec();
}

// Passing an empty function brings back the file dialog, or for the driver, exec.
void SetImportFileHook(std::function<QString()> hook) { g_file_hook = std::move(hook); }
void SetImportDriver(std::function<void(Tfrm_Betolt&)> driver) { g_driver = std::move(driver); }

}  // namespace tablorix::exchange
