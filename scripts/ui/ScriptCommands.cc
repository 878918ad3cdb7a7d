// The script wizard commands and their two targets.
#include "scripts/ui/ScriptCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QProgressDialog>

#include "common/core/settings.h"
#include "common/ui/encoding.h"
#include "scripts/core/create_table_script.h"
#include "scripts/core/database_script.h"
#include "scripts/ui/NewField.h"
#include "scripts/ui/TablaCsinal.h"

namespace tablorix::scripts {

// Each command pairs a file name made from its own prefix and the table with the script text. Only
// select, insert and create read the session. The others are built from the names alone, and field
// is used only by kDropField.
Script BuildScript(Session& session, ScriptCommand command, const std::string& table,
                   const std::string& field) {
  switch (command) {
    case ScriptCommand::kSelect:
      return {ScriptFileName(kSelectFilePrefix, table), SelectTemplate(session, table)};
    case ScriptCommand::kUpdate:
      return {ScriptFileName(kUpdateFilePrefix, table), UpdateTemplate(table)};
    case ScriptCommand::kInsert:
      return {ScriptFileName(kInsertFilePrefix, table), InsertTemplate(session, table)};
    case ScriptCommand::kDelete:
      return {ScriptFileName(kDeleteFilePrefix, table), DeleteTemplate(table)};
    case ScriptCommand::kCreate:
      return {ScriptFileName(kCreateFilePrefix, table),
              CreateTableScript(session, table, SqlFlavour::kEngine)};
    case ScriptCommand::kDrop:
      return {ScriptFileName(kDropFilePrefix, table), DropTableTemplate(table)};
    case ScriptCommand::kAlter:
      return {ScriptFileName(kAlterFilePrefix, table), AlterTemplate(table)};
    case ScriptCommand::kDropField:
      return {ScriptFileName(kDropFieldFilePrefix, table), DropFieldStatement(table, field)};
  }
  // Reached only for a value outside the listed commands, giving an empty file name and text.
  return {};
}

namespace {

// A table is always required, and a field only for dropping a field. For example, kSelect with
// table "T" and no field passes, while kDropField with table "T" and no field does not.
bool HasSelection(ScriptCommand command, const std::string& table, const std::string& field) {
  return !table.empty() && (command != ScriptCommand::kDropField || !field.empty());
}

}  // namespace

// Does nothing when the selection does not fit the command. The file name is converted for the
// window, while the text goes on as Windows-1250 bytes for the window to handle.
void ScriptToWindow(Session& session, ScriptCommand command, const std::string& table,
                    const std::string& field, const OpenSqlWindowFn& open) {
  if (!HasSelection(command, table, field)) return;
  const Script script = BuildScript(session, command, table, field);
  open(ui::FromWin1250(script.file_name), script.text);
}

void ScriptToClipboard(Session& session, ScriptCommand command, const std::string& table,
                       const std::string& field) {
  if (!HasSelection(command, table, field)) return;
  // Only the script text goes to the clipboard; the file name is built and discarded.
  SetClipboardScript(BuildScript(session, command, table, field).text);
}

void SetClipboardScript(const std::string& text) {
  // The clipboard takes Unicode, so the Windows-1250 bytes are converted here.
  QGuiApplication::clipboard()->setText(ui::FromWin1250(text));
}

// The field dialog runs modally. An empty statement, as on Cancel, opens no window.
void NewFieldToWindow(QWidget* owner, const std::string& table, const OpenSqlWindowFn& open) {
  if (table.empty()) return;
  const std::string statement = NewFieldStatement(owner, table);
  if (statement.empty()) return;
  open(ui::FromWin1250(ScriptFileName(kAddFieldFilePrefix, table)), statement);
}

void NewFieldToClipboard(QWidget* owner, const std::string& table) {
  if (table.empty()) return;
  SetClipboardScript(NewFieldStatement(owner, table));
}

// The flag only gates the command. The designer needs no table name, and the window gets the fixed
// new-table file name.
void NewTableToWindow(QWidget* owner, bool table_selected, const OpenSqlWindowFn& open) {
  if (!table_selected) return;
  const std::string statement = NewTableStatement(owner);
  if (statement.empty()) return;
  open(QString::fromLatin1(kNewTableFileName), statement);
}

void DatabaseScriptToWindow(Session& session, SqlFlavour flavour, bool with_data,
                            const FormatSettings& settings, const OpenSqlWindowFn& open,
                            const std::function<void(const std::string&)>& select_table) {
  // A table at a time, so that the window stays painted and the user can stop a long run.
  const std::vector<std::string> tables = session.DbListTables();
  // The bar runs from 0 to the number of tables, and the callback below advances it one table at a
  // time.
  QProgressDialog progress(QString::fromUtf8("Script készítése..."), QString::fromUtf8("Mégsem"), 0,
                           int(tables.size()), QApplication::activeWindow());
  progress.setWindowTitle(QString::fromLatin1(kDatabaseScriptFileName));
  progress.setWindowModality(Qt::ApplicationModal);
  // Shows the bar at once. Auto close and reset are off, so reaching the maximum neither hides nor
  // rewinds it before the text is opened.
  progress.setMinimumDuration(0);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);
  progress.show();
  // DatabaseScript calls back after each table with the count done and the next table's name. The
  // second count is not used here. Returning false stops the run, and processEvents lets the
  // Cancel click be seen between tables.
  const std::optional<std::string> text = DatabaseScript(
      session, flavour, with_data, settings,
      [&](size_t done, size_t, const std::string& next_table) {
        progress.setValue(int(done));
        if (!next_table.empty()) progress.setLabelText(ui::FromWin1250(next_table));
        QApplication::processEvents();
        return !progress.wasCanceled();
      },
      common::NewFileEncoding());  // the window's new file is saved in it
  // A stopped run gives no text. The progress dialog is local and goes when the function returns.
  if (!text) return;
  progress.close();
  // select_table may be an empty function, so it is checked before the last listed table is handed
  // to it.
  if (select_table && !tables.empty()) select_table(tables.back());
  open(QString::fromLatin1(kDatabaseScriptFileName), *text);
}

}  // namespace tablorix::scripts
