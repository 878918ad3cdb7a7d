// The table and index maintenance commands.
#include "maintenance/ui/TableActions.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "common/ui/encoding.h"
#include "common/ui/message_boxes.h"

namespace tablorix::maintenance {
namespace {

const QString kConfirm = QString::fromUtf8("Megerősítés");

// A question before something is destroyed, with what it is on a line of its own.
bool Confirm(QWidget* owner, const char* question, const QString& what) {
  return ui::ShowQuestion(QString::fromUtf8(question) + QStringLiteral("\n\n") + what, kConfirm,
                          owner);
}

QString TableLine(const std::string& table) {
  return QString::fromUtf8("Tábla: ") + ui::FromWin1250(table);
}

// The table's file name as the engine receives it: the list item and ".DB".
std::string TableFile(const std::string& table) { return table + ".DB"; }

// Opens the table exclusively; on failure shows `failure` and returns null.
std::unique_ptr<Cursor> OpenExclusive(QWidget* owner, Session& session, const std::string& table,
                                      const char* failure) {
  OpenOptions options;
  options.exclusive = true;
  try {
    return session.DbOpenTable(TableFile(table), options);
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(failure), owner);
    return nullptr;
  }
}

// How far work on another thread has come, and whether the user asked it to stop. The worker
// writes the counts and reads the stop flag; the dialog does the opposite, on its own thread.
struct WorkProgress {
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<bool> stop{false};
  // The worker's report: false once the user asked to stop.
  bool Report(int64_t d, int64_t t) {
    done = d;
    total = t;
    return !stop;
  }
};

// The progress of the work behind it, with a stop button. Esc and the close box ask to stop as
// the button does; the dialog itself stays until the work has ended, since the work stops only
// where it can leave everything as it was.
class ProgressDialog : public QProgressDialog {
 public:
  ProgressDialog(const QString& label, WorkProgress* progress, QWidget* owner)
      : QProgressDialog(label, QString::fromUtf8("Leállítás"), 0, 0, owner),
        label_(label),
        progress_(progress) {
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    connect(this, &QProgressDialog::canceled, this, [this] { AskToStop(); });
    connect(&timer_, &QTimer::timeout, this, [this] { Update(); });
    timer_.start(100);
  }
  void Finish() {
    finished_ = true;
    timer_.stop();
    close();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (finished_) {
      QProgressDialog::closeEvent(event);
    } else {
      AskToStop();
      event->ignore();
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      AskToStop();
      return;
    }
    QProgressDialog::keyPressEvent(event);
  }

 private:
  void AskToStop() {
    progress_->stop = true;
    setLabelText(QString::fromUtf8("Leállítás..."));
    if (QPushButton* b = findChild<QPushButton*>()) b->setEnabled(false);
  }
  void Update() {
    const int64_t total = progress_->total;
    if (total <= 0 || progress_->stop) return;
    setMaximum(1000);
    setValue(int(std::min<int64_t>(1000, progress_->done * 1000 / total)));
    setLabelText(QStringLiteral("%1\n%2 / %3").arg(label_).arg(progress_->done).arg(total));
  }

  QString label_;
  WorkProgress* progress_;
  QTimer timer_;
  bool finished_ = false;
};

// Runs `work` on a thread of its own while the event loop keeps the windows painted behind a
// modal progress dialog; returns its result or rethrows its exception here. The loop takes no
// user input but the dialog's, so nothing else reaches the session while the work has it.
bool RunWithProgress(QWidget* owner, const QString& label, WorkProgress* progress,
                     const std::function<bool()>& work) {
  ProgressDialog dialog(label, progress, owner);
  dialog.show();
  QEventLoop loop;
  bool result = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      result = work();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  dialog.Finish();
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace

QString IndexCaption(const std::string& index) {
  return index.empty() ? QString::fromUtf8("(elsődleges kulcs)") : ui::FromWin1250(index);
}

void PackTableCommand(QWidget* owner, Session& session, const std::string& table) {
  if (table.empty()) return;
  auto cursor = OpenExclusive(owner, session, table, "Sikertelen megnyitás");
  if (!cursor) return;
  const std::string driver_type = cursor->driver_type();
  session.DbCloseTable(*cursor);
  cursor.reset();
  WorkProgress progress;
  const bool packed = RunWithProgress(
      owner, QString::fromUtf8("Tábla tömörítése: ") + ui::FromWin1250(table), &progress, [&] {
        return session.DbPackTable(TableFile(table), driver_type, [&](int64_t done, int64_t total) {
          return progress.Report(done, total);
        });
      });
  if (!packed && progress.stop) {
    // Stopped before the new files were swapped in: the table is as it was.
    ui::ShowInfo(QString::fromUtf8("A tömörítés leállt, a tábla változatlan."), owner);
    return;
  }
  if (packed)
    ui::ShowInfo(QString::fromUtf8("Tábla tömörítés kész"), owner);
  else
    ui::ShowError(QString::fromUtf8("Hiba a tömörítés közben"), owner);
}

void EmptyTableCommand(QWidget* owner, Session& session, const std::string& table) {
  if (table.empty()) return;
  if (!Confirm(owner, "Valóban töröljem az összes rekordot?", TableLine(table))) return;
  auto cursor = OpenExclusive(owner, session, table, "Error on open table exclusively");
  if (!cursor) return;
  session.DbCloseTable(*cursor);
  cursor.reset();
  session.DbEmptyTable(TableFile(table));
  ui::ShowInfo(QString::fromUtf8("Tábla üres"), owner);
}

void DeleteTableCommand(QWidget* owner, Session& session, const std::string& table,
                        const RefreshListsFn& refresh) {
  if (table.empty()) return;
  if (!Confirm(owner, "Valóban töröljem a táblát?", TableLine(table))) return;
  auto cursor = OpenExclusive(owner, session, table, "Sikertelen megnyitás");
  if (!cursor) return;
  session.DbCloseTable(*cursor);
  cursor.reset();
  session.DbDeleteTable(TableFile(table));
  ui::ShowInfo(QString::fromUtf8("Tábla törölve"), owner);
  if (refresh) refresh();
}

void DeleteIndexCommand(QWidget* owner, Session& session, const std::string& table,
                        const std::string& index, const RefreshListsFn& refresh) {
  if (table.empty()) return;
  const QString what =
      QString::fromUtf8("Index: ") + IndexCaption(index) + QStringLiteral("\n") + TableLine(table);
  if (!Confirm(owner, "Valóban töröljem az indexet?", what)) return;
  auto cursor = OpenExclusive(owner, session, table, "Tábla exkluzív megnyitás sikertelen");
  if (!cursor) return;
  session.DbCloseTable(*cursor);
  cursor.reset();
  session.DbDeleteIndex(TableFile(table), index);
  ui::ShowInfo(QString::fromUtf8("Index törölve: ") + IndexCaption(index), owner);
  if (refresh) refresh();
}

}  // namespace tablorix::maintenance
