// Message boxes over QMessageBox, or over the installed sink.
#include "common/ui/message_boxes.h"
#include "common/core/project.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

namespace tablorix::ui {
namespace {

// While a sink is set, Show and ShowYesNoCancel hand every box to it and show nothing. g_recorder
// is the MessageRecorder that is alive now; each recorder keeps the one before it, so they can be
// stacked and unwound.
MessageSink g_sink = nullptr;
MessageRecorder* g_recorder = nullptr;

// The sink a MessageRecorder installs: it appends the box to the current recorder and answers with
// that recorder's `answer`. With no recorder it returns false, which a question takes as No.
bool RecordToCurrent(const ShownMessage& message) {
  if (g_recorder == nullptr) return false;
  g_recorder->messages.push_back(message);
  return g_recorder->answer;
}

// What a window manager's title bar takes besides the caption: the window's icon and its
// buttons, with some room around them.
constexpr int kTitleBarAllowance = 160;

// A box at least as wide as its caption needs in the title bar, so that a short message does not
// cut its caption.
void FitCaption(QMessageBox& box, const QString& caption) {
  const QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
  const int width = QFontMetrics(title_font).horizontalAdvance(caption) + kTitleBarAllowance;
  // The box changes only when its layout is a QGridLayout. A zero-height spacer in a new bottom
  // row, spanning every column, sets only a minimum width. For example, a caption 100 px wide
  // gives a spacer 260 px wide.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

QMessageBox::StandardButton Show(MessageKind kind, const QString& caption, const QString& text,
                                 QWidget* owner, bool restore_active) {
  if (g_sink != nullptr) {
    // Under a sink, every kind of box returns Yes or No from the sink's bool, even error and info
    // boxes that would only have OK.
    return g_sink({kind, caption, text, owner}) ? QMessageBox::Yes : QMessageBox::No;
  }
  // QPointer becomes null if the window is destroyed while the box is open, so the window is not
  // reactivated then.
  QPointer<QWidget> active = restore_active ? QApplication::activeWindow() : nullptr;
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (kind) {
    case MessageKind::kQuestion:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // The questions ask before something is destroyed: Return must not say Yes.
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
    case MessageKind::kInfo:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::kError:
    case MessageKind::kReport:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  FitCaption(box, caption);
  // With standard buttons set, exec() returns the StandardButton that was pressed.
  auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
  if (active) active->activateWindow();
  return answer;
}

}  // namespace

// Returns the old sink so the caller can put it back; MessageRecorder's destructor does this.
MessageSink SetMessageSink(MessageSink sink) {
  MessageSink previous = g_sink;
  g_sink = sink;
  return previous;
}

void ShowError(const QString& message, QWidget* owner) {
  Show(MessageKind::kError, QStringLiteral("Hiba"), message, owner, true);
}

void ShowInfo(const QString& message, QWidget* owner) {
  // Unlike the other boxes, an info box does not reactivate the window that was active before it.
  Show(MessageKind::kInfo, QStringLiteral("Üzenet"), message, owner, false);
}

bool ShowQuestion(const QString& message, const QString& caption, QWidget* owner) {
  return Show(MessageKind::kQuestion, caption, message, owner, true) == QMessageBox::Yes;
}

void ShowReport(const QString& message, QWidget* owner) {
  Show(MessageKind::kReport, QString::fromLatin1(project::kApplicationTitle), message, owner, true);
}

Answer ShowYesNoCancel(const QString& message, const QString& caption, QWidget* owner) {
  // The sink is called first, so a recorder keeps the question even when `cancel` then turns the
  // answer into Cancel.
  if (g_sink != nullptr) {
    const bool yes = g_sink({MessageKind::kQuestion, caption, message, owner});
    if (g_recorder != nullptr && g_recorder->cancel) return Answer::kCancel;
    return yes ? Answer::kYes : Answer::kNo;
  }
  QPointer<QWidget> active = QApplication::activeWindow();
  QMessageBox box(owner);
  box.setWindowTitle(caption);
  box.setText(message);
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Unlike ShowQuestion, Return here means Yes, and Escape means Cancel.
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  FitCaption(box, caption);
  const int button = box.exec();
  if (active) active->activateWindow();
  if (button == QMessageBox::Yes) return Answer::kYes;
  if (button == QMessageBox::No) return Answer::kNo;
  // Any result that is neither Yes nor No counts as Cancel.
  return Answer::kCancel;
}

// `previous_` installs the recording sink and keeps the old sink. `previous_recorder_` keeps the
// outer recorder before the body replaces g_recorder, so the innermost recorder gets the boxes.
MessageRecorder::MessageRecorder(bool answer)
    : answer(answer), previous_(SetMessageSink(&RecordToCurrent)), previous_recorder_(g_recorder) {
  g_recorder = this;
}

// Undoes the constructor in reverse order, giving the outer recorder and sink back their place.
MessageRecorder::~MessageRecorder() {
  g_recorder = previous_recorder_;
  SetMessageSink(previous_);
}

}  // namespace tablorix::ui
