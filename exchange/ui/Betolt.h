// The CSV import window (Tfrm_Betolt, "CSV állomány betöltés"): the file to load in an editor
// where it can be corrected and saved back, the column check list built from its first line,
// the load into the browser's table with a progress bar, and the log of the load.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "exchange/core/Betolt.h"

class QAction;
class QListWidget;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QsciScintilla;

namespace tablorix::exchange {

class Tfrm_Betolt : public QDialog {
  Q_OBJECT

 public:
  Tfrm_Betolt(QWidget* owner, Session& session, const std::string& table);

  std::string FTargetTable;
  QString FSourceFile;

  QToolBar* ToolBar1;
  QListWidget* CheckListBox1;
  QTabWidget* PageControl1;
  QsciScintilla* SynEdit1;  // "Betöltendő"
  QsciScintilla* SynEdit2;  // "Napló"
  QProgressBar* ProgressBar1;
  QAction* aMegnyit;
  QAction* aMent;
  QAction* aBetolt;
  QAction* aBezar;
  QAction* aMegallit;  // enabled while a load runs

  // The four actions; errors reach the error report.
  void aMegnyitExecute();
  void aMentExecute();
  void aBetoltExecute();
  void aBezarExecute() { reject(); }
  // Ends a running load before its next line; closing the window while it runs does the same.
  void aMegallitExecute();
  bool Running() const { return outcome_ != nullptr; }
  void reject() override;
  // Opens `file_name` as "Megnyitás" does after its dialog.
  void OpenFile(const QString& file_name);
  // Rebuilds the check list from FSourceFile as it is on disk.
  void FillColumnList();
  // The check list's columns (item text without its brackets, checked state).
  std::vector<ImportColumn> Columns() const;

 private:
  Session* session_;
  ImportOutcome* outcome_ = nullptr;  // the load that runs
  bool utf8_ = false;                 // the file was UTF-8 (and had a BOM): saved back the same way
  bool bom_ = false;
};

// The window for `table`, modal; gone when it closes.
void ShowImportDialog(QWidget* owner, Session& session, const std::string& table);

// For tests: while set, the file-open dialog is not shown and the hook answers instead (an
// empty name for Cancel); with a driver, ShowImportDialog hands the window to it instead of
// running it modally.
void SetImportFileHook(std::function<QString()> hook);
void SetImportDriver(std::function<void(Tfrm_Betolt&)> driver);

}  // namespace tablorix::exchange
