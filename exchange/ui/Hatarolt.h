// The export dialog (Tfrm_Hatarolt, "Határolt szöveg export"): the rows of an SQL window's result
// or of a browser's table to delimited text, or to a worksheet for names ending in ".xls" or
// ".xlsx". The text export keeps the window live and its stop button working however many rows
// it writes; the worksheet branch shows its progress.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "engine/dataset.h"
#include "exchange/core/Hatarolt.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tablorix::exchange {

class Tfrm_Hatarolt : public QDialog {
  Q_OBJECT

 public:
  // `default_name` goes into the file name box; an empty one gives the documents folder's
  // "File001.csv".
  Tfrm_Hatarolt(QWidget* owner, Dataset& dataset, const QString& default_name);
  ~Tfrm_Hatarolt() override;

  Dataset* FExportSet;

  QListWidget* CheckListBox1;
  QPushButton* Button4;  // "összes"
  QPushButton* Button5;  // "egyik sem"
  QLabel* Image1;
  QGroupBox* RadioGroup2;  // "Határoló karakter"
  QRadioButton* Separators[4];
  QGroupBox* RadioGroup1;  // "Szövegjelölő"
  QRadioButton* Quotes[3];
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QCheckBox* CheckBox4;
  QLabel* EncodingLabel;
  QComboBox* EncodingBox;
  QLabel* Label1;
  QLineEdit* Edit1;
  QToolButton* SpeedButton1;
  QPushButton* Button1;  // "Export indítás"
  QPushButton* Button3;  // "Megállít"
  QPushButton* Button2;  // "Bezár"
  QProgressBar* ProgressBar1;

  // Whether a text export runs (FRunning).
  bool Running() const;
  bool IsFieldChecked(const QString& name) const;

  void Button1Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void SpeedButton1Click();
  void ExportToWorksheet();

  // Close and Esc while a text export runs stop it first; the dialog closes when it has ended.
  void reject() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunTextExport();
  void AfterExport();
  void SyncItems();
  // Lets the event loop run now and then while an export works (the stop button, painting).
  void Breathe(bool user_input);
  // Shows the progress every few tens of milliseconds; true when it did.
  bool Progress(int64_t done, int64_t total);
  std::unique_ptr<exchange::TextExport> export_;
  bool close_when_done_ = false;
  int64_t last_paint_ms_ = 0;
  int64_t last_progress_ms_ = 0;
};

// Creates the dialog over `dataset`, shows it modally and frees it when it closes.
void ShowExportDialog(QWidget* owner, Dataset& dataset, const QString& default_name);

// "CSV export" (aExpCsv) for the active child of `area`: an SQL window's open result
// ("Nincs exportálható adat" without one), or a browser's table; anything else does nothing.
// The default file name is the window's caption (or the table's name) with ".CSV".
void ExportActiveChild(QMdiArea* area);

// For tests: the save dialog answers through the hook (an empty name for Cancel), the shell's
// "open" through the other, and with a driver ShowExportDialog hands the dialog over instead of
// running it modally.
void SetExportSaveHook(std::function<QString(const QString& suggested)> hook);
void SetExportOpenHook(std::function<void(const QString& file_name)> hook);
void SetExportDriver(std::function<void(Tfrm_Hatarolt&)> driver);

}  // namespace tablorix::exchange
