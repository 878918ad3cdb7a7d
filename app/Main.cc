// The main window (frm_Main): its commands, menus, toolbar, the metadata lists and the start and
// end of a run (settings read when it is made, written when it closes).
#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

#include "app/AdatbazisLista.h"
#include "app/AdatbazisNyit.h"
#include "app/PrgConst.h"
#include "app/about.h"
#include "app/logo.h"
#include "common/core/project.h"
#include "common/ui/actions.h"
#include "common/ui/encoding.h"
#include "common/ui/error_report.h"
#include "common/ui/form_placement.h"
#include "common/ui/message_boxes.h"
#include "engine/types.h"

#include "exchange/ui/Hatarolt.h"
#include "exchange/ui/Tabla.h"
#include "maintenance/ui/AddIndex.h"
#include "maintenance/ui/TableActions.h"
#include "printing/ui/rptGridPrint.h"
#include "scripts/ui/ScriptCommands.h"
#include "workspace/ui/ChildWin.h"

namespace tablorix::app {
namespace {

constexpr char kSection[] = "frm_Main";
// Every row of the field list is forced to this height in pixels by KeyFieldDelegate::sizeHint,
// whatever its font, bold included.
constexpr int kFieldRowHeight = 13;

// A command as the menus, toolbar and tests know it. Texts are UTF-8.
struct Command {
  // The QAction's object name: Action() finds commands only by it, so On, the menus and the
  // toolbar name commands this way and each name must be unique.
  const char* name;
  const char* caption;
  const char* hint;  // nullptr: the caption
  QKeySequence shortcut;
};

// Built once, on the first call; CreateActions makes one disabled action per entry, in this order.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"aOpenDB", "Adatbázis", "Adatbázis megnyitás", QKeySequence(Qt::Key_F4)},
      {"aRecentDB", "Adatbázis megnyitás listából", nullptr, QKeySequence(Qt::SHIFT | Qt::Key_F4)},
      {"FileNew1", "Új SQL", "Új SQL file", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {"FileOpen1", "Megnyit", "SQL file megnyitás", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"FileClose1", "Bezár", nullptr, {}},
      {"FileSave1", "Mentés", nullptr, QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"FileSaveAs1", "Mentés másként", nullptr, {}},
      {"aNyomtat", "Nyomtat", nullptr, QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"aNyomtatKep", "Nyom.kép", "Nyomtatási kép", QKeySequence(Qt::CTRL | Qt::Key_K)},
      {"aExpCsv", "CSV export", nullptr, QKeySequence(Qt::CTRL | Qt::Key_E)},
      {"FileExit1", "Bezár", "Kilépés a programból", {}},
      {"EditUndo1", "Visszavon", nullptr, QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"EditCut1", "Kivág", nullptr, QKeySequence(Qt::CTRL | Qt::Key_X)},
      {"EditCopy1", "Másol", nullptr, QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"EditPaste1", "Beilleszt", nullptr, QKeySequence(Qt::CTRL | Qt::Key_V)},
      {"EditSelectAll1", "Mindet kijelöl", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"aRun", "Futtat", nullptr, QKeySequence(Qt::Key_F5)},
      {"aSQLOpenTable", "Tábla megnyitás", nullptr, {}},
      {"aPackTable", "Tábla tömörítése", nullptr, {}},
      {"aEmptyTable", "Üres tábla", nullptr, {}},
      {"aDeleteTable", "Tábla törlése", nullptr, {}},
      {"aDeleteIndex", "Index törlése", nullptr, {}},
      {"aAddIndex", "Új index létrehozás", nullptr, {}},
      {"aAlterIndex", "Index módosítás", nullptr, {}},
      {"aUjTabla", "Új tábla létrehozás", nullptr, {}},
      {"aUjTablaC", "Új tábla létrehozás", nullptr, {}},
      {"aTeljes", "Adatbázis script", nullptr, {}},
      {"aTeljesAdat", "Adatbázis script (adatok is)", nullptr, {}},
      {"aTeljes2", "Adatbázis script (MySQL)", nullptr, {}},
      {"aTeljesAdat2", "Adatbázis script (adatok is) MySQL", nullptr, {}},
      {"WindowCascade1", "Mind látszik", nullptr, {}},
      {"WindowTileHorizontal1", "Vízszintes elrendezés", nullptr, {}},
      {"WindowTileVertical1", "Függőleges elrendezés", nullptr, {}},
      {"WindowMinimizeAll1", "Összes kis méretű", nullptr, {}},
      {"WindowArrangeAll1", "Elrendezés", nullptr, {}},
      {"HelpAbout1", "Névjegy", nullptr, {}},
      {"aWizSelect", "SELECT", nullptr, {}},
      {"aWizSelectC", "SELECT", nullptr, {}},
      {"aWizUpdate", "UPDATE", nullptr, {}},
      {"aWizUpdateC", "UPDATE", nullptr, {}},
      {"aWizInsert", "INSERT", nullptr, {}},
      {"aWizInsertC", "INSERT", nullptr, {}},
      {"aWizDelete", "DELETE", nullptr, {}},
      {"aWizDeleteC", "DELETE", nullptr, {}},
      {"aWizCreate", "CREATE", nullptr, {}},
      {"aWizCreateC", "CREATE", nullptr, {}},
      {"aWizDrop", "DROP", nullptr, {}},
      {"aWizDropC", "DROP", nullptr, {}},
      {"aWizAlter", "ALTER", nullptr, {}},
      {"aWizAlterC", "ALTER", nullptr, {}},
      {"aAddNewField", "Új mező hozzáadás", nullptr, {}},
      {"aAddNewFieldC", "Új mező hozzáadás", nullptr, {}},
      {"aDropField", "Mező törlése", nullptr, {}},
      {"aDropFieldC", "Mező törlése", nullptr, {}},
  };
  return commands;
}

// Three leading spaces, then the name and the count in brackets: Title("X", 12) gives "   X (12)".
QString Title(const char* name, int count) {
  return QStringLiteral("   %1 (%2)").arg(QString::fromUtf8(name)).arg(count);
}

// Names arrive in the engine's byte encoding and are shown through FromWin1250; SelectedText
// converts back with ToWin1250, so a selected name reaches the engine as it came.
void FillList(QListWidget* list, const std::vector<std::string>& names) {
  list->clear();
  for (const std::string& n : names) list->addItem(ui::FromWin1250(n));
}

// The selected item, or nullptr. The selection, not the current item: while the mouse drags
// across a list the selection moves first.
QListWidgetItem* SelectedItem(const QListWidget* list) {
  const QList<QListWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? nullptr : items.first();
}

// An empty string means nothing is selected; SelectTable, aAddIndex and aAlterIndex check for it.
std::string SelectedText(const QListWidget* list) {
  QListWidgetItem* item = SelectedItem(list);
  return item == nullptr ? std::string() : ui::ToWin1250(item->text());
}

// The index list shows a caption for each index and keeps the engine's name beside it: the
// primary index has no name.
constexpr int kIndexNameRole = Qt::UserRole;

QString IndexCaption(const std::string& name) { return maintenance::IndexCaption(name); }

// Each item shows the caption from maintenance::IndexCaption and keeps the raw name under
// kIndexNameRole, which SelectedIndex reads; the index with an empty name is set in italics.
void FillIndexList(QListWidget* list, const std::vector<std::string>& names) {
  list->clear();
  for (const std::string& n : names) {
    auto* item = new QListWidgetItem(IndexCaption(n), list);
    item->setData(kIndexNameRole, ui::FromWin1250(n));
    if (n.empty()) {
      QFont f = item->font();
      f.setItalic(true);
      item->setFont(f);
    }
  }
}

}  // namespace

// --- Field list drawing ------------------------------------------------------------------------

KeyFieldDelegate::KeyFieldDelegate(const std::string* marker, QObject* parent)
    : QStyledItemDelegate(parent), marker_(marker) {}

// The marker is ";" plus the primary index's field text plus ";", built by FillFieldsAndIndexes; a
// name counts only when it sits between two semicolons, so with the marker ";A;B;" the field A is
// bold and a field AB is not. An empty marker, as when the first index is not primary, makes
// nothing bold.
bool KeyFieldDelegate::IsKeyField(const QString& name) const {
  if (marker_->empty()) return false;
  return marker_->find(";" + ui::ToWin1250(name) + ";") != std::string::npos;
}

QSize KeyFieldDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(kFieldRowHeight);
  return size;
}

// Reads the marker through the stored pointer at paint time, so the bold rows follow
// KeyFieldsMarker as it stands when the list repaints.
void KeyFieldDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->font.setBold(IsKeyField(index.data(Qt::DisplayRole).toString()));
}

// --- Construction ------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), session_(std::make_unique<Session>()) {
  setObjectName(QString::fromLatin1(kSection));
  setWindowTitle(QString::fromLatin1(project::kName));
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(792, 612);

  // MDIClient comes first because RebuildWindowMenu and UpdateSqlCommands read it; the actions
  // come before the menus, toolbar and WireCommands, which look them up by name and dereference
  // the result.
  MDIClient = new QMdiArea(this);
  MDIClient->setObjectName(QStringLiteral("MDIClient"));
  MDIClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MDIClient->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  CreateActions();
  QWidget* left_panel = CreateLeftPanel();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  WireCommands();

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(left_panel);
  splitter->addWidget(MDIClient);
  splitter->setStretchFactor(1, 1);
  // The left panel starts at 117 pixels, the same as its minimum width, and the MDI area takes the
  // rest of the initial 792.
  splitter->setSizes({117, 792 - 117});
  setCentralWidget(splitter);

  // Settings are read only after every widget exists, because OpenDatabasePath below fills the
  // lists and the status panel; the font size and file encoding are set before the database opens.
  settings_ = common::LoadSettings(common::IniFileName());
  ui::SetScreenFontSize(settings_.ScreenFontSize);
  common::SetNewFileEncoding(settings_.NewFileEncoding);
  // On a first start DatabasePath may be empty, which OpenDatabasePath turns into an empty session
  // with empty lists.
  ui::RunReported(this, [this] { OpenDatabasePath(settings_.DatabasePath); });
}

TfrmMain::~TfrmMain() {
  // The child windows hold results of the SQL connection: they go before it.
  for (QMdiSubWindow* w : MDIClient->subWindowList()) delete w;
  // Released in the destructor body, so the SQL session goes before any member is destroyed,
  // session_ included, which it was built from.
  sql_.reset();
}

void TfrmMain::CreateActions() {
  for (const Command& c : Commands()) {
    QAction* a = ui::MakeAction(this, c.name, QString::fromUtf8(c.caption), c.shortcut);
    if (c.hint != nullptr) a->setStatusTip(QString::fromUtf8(c.hint));
    a->setEnabled(false);  // until WireCommands gives it something to do
  }
}

// Searches direct children only, by object name, and returns nullptr for a name not in Commands();
// On, the menus and the toolbar use the result without a check.
QAction* TfrmMain::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// Enables the action and runs the handler through ui::RunReported on each trigger; calling On
// twice for one name would connect two handlers.
void TfrmMain::On(const char* name, std::function<void()> handler) {
  QAction* a = Action(name);
  a->setEnabled(true);
  connect(a, &QAction::triggered, this,
          [this, handler = std::move(handler)] { ui::RunReported(this, handler); });
}

void TfrmMain::Browse(const std::string& table) {
  // OpenTableBrowser may return nullptr, in which case nothing is connected; otherwise an index
  // made in the browser reloads the field and index lists while a database is open.
  exchange::Tfrm_Tabla* browser = exchange::OpenTableBrowser(MDIClient, *session_, table);
  if (browser)
    connect(browser, &exchange::Tfrm_Tabla::indexMade, this, [this] {
      if (db_open_) SelectTable();
    });
}

void TfrmMain::OpenSqlText(const QString& file_name, const std::string& text) {
  workspace::OpenSqlWindow(MDIClient, file_name, text);
}

void TfrmMain::WireCommands() {
  On("aOpenDB", [this] {
    // An empty answer means Cancel, or an empty field accepted; either way nothing is opened.
    QString dir = AdatbazisNyit(this, settings_);
    if (dir.isEmpty()) return;
    const QFileInfo info(dir);
    if (!info.isDir()) {
      // A typed path that leads nowhere is said so, rather than silently ignored.
      ui::ShowError((info.exists() ? QString::fromUtf8("Nem könyvtár: ")
                                   : QString::fromUtf8("A könyvtár nem létezik: ")) +
                        dir,
                    this);
      return;
    }
    OpenDatabasePath(ui::ToLocalPath(dir));
  });
  On("aRecentDB", [this] {
    // The dialog may rewrite settings_.RecentDatabases even when it returns an empty path, which
    // opens nothing.
    std::string dir = AdatbazisLista(this, &settings_);
    if (!dir.empty()) OpenDatabasePath(dir);
  });
  On("FileExit1", [this] { close(); });
  On("EditUndo1", [this] { EditCommand("undo"); });
  On("EditCut1", [this] { EditCommand("cut"); });
  On("EditCopy1", [this] { EditCommand("copy"); });
  On("EditPaste1", [this] { EditCommand("paste"); });
  On("EditSelectAll1", [this] { EditCommand("selectAll"); });
  On("WindowCascade1", [this] { MDIClient->cascadeSubWindows(); });
  On("WindowTileHorizontal1", [this] { TileChildren(true); });
  On("WindowTileVertical1", [this] { TileChildren(false); });
  On("WindowMinimizeAll1", [this] {
    for (QMdiSubWindow* w : MDIClient->subWindowList()) w->showMinimized();
  });
  On("WindowArrangeAll1", [this] { ArrangeIcons(); });
  On("HelpAbout1", [this] { ShowAboutBox(this); });
  On("aSQLOpenTable", [this] {
    if (db_open_) Browse(SelectedTable());
  });
  On("aExpCsv", [this] { exchange::ExportActiveChild(MDIClient); });
  On("aNyomtat", [this] { printing::PrintActiveChild(MDIClient, false); });
  On("aNyomtatKep", [this] { printing::PrintActiveChild(MDIClient, true); });

  On("FileNew1", [this] { workspace::FileNew(MDIClient); });
  On("FileOpen1", [this] { workspace::FileOpen(MDIClient); });
  On("FileSave1", [this] { workspace::FileSave(MDIClient); });
  On("FileSaveAs1", [this] { workspace::FileSaveAs(MDIClient); });
  On("FileClose1", [this] { workspace::FileClose(MDIClient); });
  // Without an active SQL window nothing happens; without an open connection it throws instead of
  // running, and RefreshLists is handed to RunSqlInWindow as its callback.
  On("aRun", [this] {
    workspace::TMDIChild* w = workspace::ActiveSqlWindow(MDIClient);
    if (w == nullptr) return;
    if (!sql_) throw EngineError("Nincs megnyitott adatb\xE1zis");
    workspace::RunSqlInWindow(w, *sql_, [this] { RefreshLists(); });
  });
  // Saving and running need an SQL window to act on.
  connect(MDIClient, &QMdiArea::subWindowActivated, this, &TfrmMain::UpdateSqlCommands);
  // Called once here to set the initial state, as no sub-window has been activated yet.
  UpdateSqlCommands();

  // Shared by the script commands: it opens the generated text in a new SQL window under the given
  // name.
  auto open = [this](const QString& name, const std::string& text) { OpenSqlText(name, text); };
  struct Wizard {
    const char* window;
    const char* clipboard;
    scripts::ScriptCommand command;
  };
  // Each row wires two commands on one ScriptCommand: the plain name sends the script to a new
  // window, the name ending in C to the clipboard.
  static const Wizard kWizards[] = {
      {"aWizSelect", "aWizSelectC", scripts::ScriptCommand::kSelect},
      {"aWizUpdate", "aWizUpdateC", scripts::ScriptCommand::kUpdate},
      {"aWizInsert", "aWizInsertC", scripts::ScriptCommand::kInsert},
      {"aWizDelete", "aWizDeleteC", scripts::ScriptCommand::kDelete},
      {"aWizCreate", "aWizCreateC", scripts::ScriptCommand::kCreate},
      {"aWizDrop", "aWizDropC", scripts::ScriptCommand::kDrop},
      {"aWizAlter", "aWizAlterC", scripts::ScriptCommand::kAlter},
  };
  for (const Wizard& w : kWizards) {
    // Copied out so each lambda captures its own value.
    scripts::ScriptCommand cmd = w.command;
    On(w.window,
       [this, cmd, open] { scripts::ScriptToWindow(*session_, cmd, SelectedTable(), {}, open); });
    On(w.clipboard, [this, cmd] { scripts::ScriptToClipboard(*session_, cmd, SelectedTable()); });
  }
  On("aDropField", [this, open] {
    scripts::ScriptToWindow(*session_, scripts::ScriptCommand::kDropField, SelectedTable(),
                            SelectedField(), open);
  });
  On("aDropFieldC", [this] {
    scripts::ScriptToClipboard(*session_, scripts::ScriptCommand::kDropField, SelectedTable(),
                               SelectedField());
  });
  On("aAddNewField", [this, open] { scripts::NewFieldToWindow(this, SelectedTable(), open); });
  On("aAddNewFieldC", [this] { scripts::NewFieldToClipboard(this, SelectedTable()); });
  // Only whether a table is selected is passed, not its name.
  On("aUjTabla", [this, open] { scripts::NewTableToWindow(this, !SelectedTable().empty(), open); });
  struct Whole {
    const char* name;
    scripts::SqlFlavour flavour;
    bool with_data;
  };
  // The four whole-database scripts, crossing the two SQL flavours with and without data.
  static const Whole kWhole[] = {
      {"aTeljes", scripts::SqlFlavour::kEngine, false},
      {"aTeljesAdat", scripts::SqlFlavour::kEngine, true},
      {"aTeljes2", scripts::SqlFlavour::kMySql, false},
      {"aTeljesAdat2", scripts::SqlFlavour::kMySql, true},
  };
  for (const Whole& w : kWhole) {
    scripts::SqlFlavour flavour = w.flavour;
    bool with_data = w.with_data;
    On(w.name, [this, flavour, with_data, open] {
      // The last callback selects a table by name in the table list through SelectTableNamed.
      scripts::DatabaseScriptToWindow(*session_, flavour, with_data, FormatSettings{}, open,
                                      [this](const std::string& t) { SelectTableNamed(t); });
    });
  }

  // Passed to the commands that can remove tables or indexes, so the lists are rebuilt afterwards.
  auto refresh = [this] { RefreshLists(); };
  On("aPackTable", [this] { maintenance::PackTableCommand(this, *session_, SelectedTable()); });
  On("aEmptyTable", [this] { maintenance::EmptyTableCommand(this, *session_, SelectedTable()); });
  On("aDeleteTable", [this, refresh] {
    maintenance::DeleteTableCommand(this, *session_, SelectedTable(), refresh);
  });
  On("aDeleteIndex", [this, refresh] {
    // RefreshLists clears the index selection, so after any refresh this does nothing until an
    // index is picked again.
    if (!IndexSelected()) return;
    maintenance::DeleteIndexCommand(this, *session_, SelectedTable(), SelectedIndex(), refresh);
  });
  // Every field name of ListBox2 in the engine's encoding, each followed by CR LF: fields A and B
  // give "A\r\nB\r\n".
  auto fields_text = [this] {
    std::string text;
    for (int i = 0; i < ListBox2->count(); ++i) {
      text += ui::ToWin1250(ListBox2->item(i)->text()) + "\r\n";
    }
    return text;
  };
  On("aAddIndex", [this, fields_text] {
    const std::string table = SelectedTable();
    if (table.empty()) return;
    maintenance::ShowAddIndexDialog(this, *session_, fields_text(), table);
    // Refreshed after the dialog returns, so a new index shows up in the lists.
    RefreshLists();
  });
  On("aAlterIndex", [this, fields_text] {
    const std::string table = SelectedTable();
    const std::string index = SelectedIndex();
    // IndexSelected, not an empty name, decides: the primary index's name is empty, and testing
    // the name would refuse it.
    if (table.empty() || !IndexSelected()) return;
    maintenance::ShowModifyIndexDialog(this, *session_, fields_text(), table, index);
    RefreshLists();
  });
}

void TfrmMain::UpdateSqlCommands() {
  // SqlWindowOf gives nullptr when the current sub-window is not an SQL window or there is none;
  // saving and running follow that.
  const bool sql_window = workspace::SqlWindowOf(MDIClient->currentSubWindow()) != nullptr;
  for (const char* name : {"FileSave1", "FileSaveAs1", "aRun"})
    Action(name)->setEnabled(sql_window);
}

void TfrmMain::CreateMenus() {
  // A nullptr among the names becomes a separator. The same QAction goes into several menus and
  // the toolbar, so enabling or disabling it once shows everywhere.
  auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (n == nullptr) {
        menu->addSeparator();
      } else {
        menu->addAction(Action(n));
      }
    }
  };
  QMenuBar* bar = menuBar();
  add(bar->addMenu(QStringLiteral("&File")),
      {"aOpenDB", "aRecentDB", nullptr, "FileNew1", "FileOpen1", "FileClose1", "FileSave1",
       "FileSaveAs1", nullptr, "aNyomtat", "aNyomtatKep", "aExpCsv", nullptr, "FileExit1"});
  add(bar->addMenu(QStringLiteral("Szerkeszt")),
      {"EditUndo1", nullptr, "EditCut1", "EditCopy1", "EditPaste1", nullptr, "EditSelectAll1"});
  add(bar->addMenu(QStringLiteral("Tábla")),
      {"aSQLOpenTable", nullptr, "aPackTable", "aEmptyTable", "aDeleteTable", nullptr,
       "aDeleteIndex", "aAddIndex", "aAlterIndex"});
  add(bar->addMenu(QStringLiteral("SQL")), {"aRun"});
  add(bar->addMenu(QStringLiteral("Varázslók")),
      {"aTeljes", "aTeljesAdat", nullptr, "aTeljes2", "aTeljesAdat2", nullptr, "aWizSelect",
       "aWizUpdate", "aWizInsert", "aWizDelete", nullptr, "aWizCreate", "aWizDrop", "aWizAlter",
       nullptr, "aAddNewField", "aUjTabla"});
  WindowMenu = bar->addMenu(QStringLiteral("Ablakok"));
  WindowMenu->setObjectName(QStringLiteral("WindowMenu"));
  // Rebuilt on every opening so the window list matches the open sub-windows.
  connect(WindowMenu, &QMenu::aboutToShow, this, &TfrmMain::RebuildWindowMenu);
  RebuildWindowMenu();
  add(bar->addMenu(QStringLiteral("Súgó")), {"HelpAbout1"});

  // The lists' context menus.
  table_menu_ = new QMenu(this);
  table_menu_->addAction(Action("aSQLOpenTable"));
  table_menu_->setDefaultAction(Action("aSQLOpenTable"));
  add(table_menu_->addMenu(QStringLiteral("Script új ablakban")),
      {"aWizSelect", "aWizUpdate", "aWizInsert", "aWizDelete", nullptr, "aWizCreate", "aWizDrop",
       "aWizAlter", nullptr, "aAddNewField", "aUjTabla"});
  add(table_menu_->addMenu(QStringLiteral("Script a vágólapra")),
      {"aWizSelectC", "aWizUpdateC", "aWizInsertC", "aWizDeleteC", nullptr, "aWizCreateC",
       "aWizDropC", "aWizAlterC", nullptr, "aAddNewFieldC", "aUjTablaC"});
  add(table_menu_, {nullptr, "aPackTable", "aEmptyTable", "aDeleteTable"});

  field_menu_ = new QMenu(this);
  add(field_menu_->addMenu(QStringLiteral("Script új ablakban")), {"aAddNewField", "aDropField"});
  add(field_menu_->addMenu(QStringLiteral("Script a vágólapra")), {"aAddNewFieldC", "aDropFieldC"});

  index_menu_ = new QMenu(this);
  add(index_menu_, {"aDeleteIndex", "aAddIndex", "aAlterIndex"});
}

void TfrmMain::RebuildWindowMenu() {
  // QMenu::clear deletes only the actions the menu owns, the per-window entries made below, while
  // the five window commands belong to the main window and are added back.
  WindowMenu->clear();
  for (const char* n : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1",
                        "WindowMinimizeAll1", "WindowArrangeAll1"}) {
    WindowMenu->addAction(Action(n));
  }
  const QList<QMdiSubWindow*> windows = MDIClient->subWindowList();
  if (windows.isEmpty()) return;
  WindowMenu->addSeparator();
  int number = 1;
  for (QMdiSubWindow* w : windows) {
    // The number after & becomes the mnemonic: the third window titled T appears as &3 T, checked
    // when it is the active one.
    QAction* a =
        WindowMenu->addAction(QStringLiteral("&%1 %2").arg(number++).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == MDIClient->activeSubWindow());
    // The lambda captures the window pointer; since the menu is rebuilt before each showing, a
    // closed window's entry is gone the next time it opens.
    connect(a, &QAction::triggered, MDIClient, [this, w] { MDIClient->setActiveSubWindow(w); });
  }
}

void TfrmMain::CreateToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // A standard style icon is given only to an action without one; setDefaultAction ties the
  // button's text, icon and enabled state to the action.
  auto button = [this](const char* name, QStyle::StandardPixmap icon) {
    QAction* a = Action(name);
    if (a->icon().isNull()) a->setIcon(style()->standardIcon(icon));
    auto* b = new QToolButton(ToolBar1);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumSize(61, 36);
    ToolBar1->addWidget(b);
    return b;
  };
  // With MenuButtonPopup the button's main part triggers its action and the arrow opens the listed
  // commands.
  auto with_menu = [this](QToolButton* b, std::initializer_list<const char*> names) {
    auto* menu = new QMenu(b);
    for (const char* n : names) menu->addAction(Action(n));
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
  };
  with_menu(button("aOpenDB", QStyle::SP_DirOpenIcon), {"aOpenDB", "aRecentDB"});
  ToolBar1->addSeparator();
  // The new-file button's drop-down holds the window variants of the wizard scripts.
  with_menu(button("FileNew1", QStyle::SP_FileIcon),
            {"aWizSelect", "aWizUpdate", "aWizInsert", "aWizDelete", "aWizCreate", "aWizDrop",
             "aWizAlter"});
  button("FileOpen1", QStyle::SP_DialogOpenButton);
  with_menu(button("FileSave1", QStyle::SP_DialogSaveButton), {"FileSave1", "FileSaveAs1"});
  ToolBar1->addSeparator();
  button("aRun", QStyle::SP_MediaPlay);
  ToolBar1->addSeparator();
  button("aNyomtat", QStyle::SP_FileDialogDetailedView);
  button("aNyomtatKep", QStyle::SP_FileDialogContentsView);
  button("aExpCsv", QStyle::SP_ArrowRight);
  ToolBar1->addSeparator();
  button("FileExit1", QStyle::SP_DialogCloseButton);
}

QWidget* TfrmMain::CreateLeftPanel() {
  auto* splitter = new QSplitter(Qt::Vertical);
  splitter->setObjectName(QStringLiteral("LeftPanel"));
  // Builds one titled list in the vertical splitter and hands the label and list back through the
  // out-pointers.
  auto make = [&](const char* title_name, const char* list_name, const char* title,
                  QLabel** title_out, QListWidget** list_out) {
    auto* box = new QWidget(splitter);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(QString::fromUtf8(title), box);
    label->setObjectName(QString::fromLatin1(title_name));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    auto* list = new QListWidget(box);
    list->setObjectName(QString::fromLatin1(list_name));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Filtering the viewport, where mouse presses land, lets eventFilter record the press row and
    // handle right clicks before the list does.
    list->viewport()->installEventFilter(this);
    layout->addWidget(label);
    layout->addWidget(list);
    splitter->addWidget(box);
    *title_out = label;
    *list_out = list;
  };
  make("Panel2", "ListBox1", "  Táblák", &Panel2, &ListBox1);
  make("Panel6", "ListBox2", "  Mezők", &Panel6, &ListBox2);
  make("Panel5", "ListBox3", "  Indexek", &Panel5, &ListBox3);
  splitter->setStretchFactor(0, 1);
  // Tables take 612 - 154 - 81 = 377 pixels, fields 154 and indexes 81; only the table list
  // stretches when the panel grows.
  splitter->setSizes({612 - 154 - 81, 154, 81});

  // The delegate keeps a pointer to KeyFieldsMarker, so it reads the current marker on each paint;
  // it is parented to ListBox2.
  FieldDelegate = new KeyFieldDelegate(&KeyFieldsMarker, ListBox2);
  ListBox2->setItemDelegate(FieldDelegate);
  ListBox2->setUniformItemSizes(true);

  // The field and index lists follow the table list's selected item, whatever moved it: a
  // click, the keyboard, or a drag from one table to another. A click on the item that is
  // already selected reloads them too.
  connect(ListBox1, &QListWidget::itemSelectionChanged, this,
          [this] { ui::RunReported(this, [this] { SelectTable(); }); });
  // A click on the row that was already current changes no selection, so itemSelectionChanged
  // stays silent; row_at_press_, taken by eventFilter at the press, reveals that case, and only
  // then is the table reloaded here, so a real move is not loaded twice.
  connect(ListBox1, &QListWidget::itemClicked, this, [this] {
    if (ListBox1->currentRow() == row_at_press_) ui::RunReported(this, [this] { SelectTable(); });
  });
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] {
    // A double-click on a table triggers the open command only while that action is enabled.
    if (QAction* a = Action("aSQLOpenTable"); a->isEnabled()) a->trigger();
  });
  connect(ListBox3, &QListWidget::itemDoubleClicked, this, [this] {
    if (QAction* a = Action("aAlterIndex"); a->isEnabled()) a->trigger();
  });
  for (QListWidget* list : {ListBox1, ListBox2, ListBox3}) {
    connect(list, &QListWidget::customContextMenuRequested, this,
            [this, list](const QPoint& pos) { ListContextMenu(list, pos); });
  }
  splitter->setMinimumWidth(117);
  return splitter;
}

void TfrmMain::CreateStatusBar() {
  // Panel 0 takes the command hints in event and panel 2 the database path in OpenDatabasePath.
  const int widths[3] = {250, 200, 200};
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFixedWidth(widths[i]);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    statusBar()->addWidget(panel);
    StatusPanels[i] = panel;
  }
}

// --- The database and its lists ----------------------------------------------------------------

void TfrmMain::OpenDatabasePath(const std::string& path) {
  // Open results and browser tables are closed and the SQL session dropped before the new path is
  // opened; db_open_ turns true only after both DbOpenDatabase and the SqlSession construction
  // return.
  workspace::CloseResults(MDIClient);
  exchange::CloseBrowserTables(MDIClient);
  sql_.reset();
  db_open_ = false;
  settings_.DatabasePath = path;
  if (path.empty()) {
    // No database yet (the first start): an empty session, empty lists.
    session_ = std::make_unique<Session>();
  } else {
    // A non-empty path is opened in the existing session rather than a new one.
    session_->DbOpenDatabase(path);
    sql_ = std::make_unique<SqlSession>(*session_);
    db_open_ = true;
  }
  StatusPanels[2]->setText(ui::FromLocalPath(path));
  {
    // Another database starts at its first table.
    QSignalBlocker block(ListBox1);
    // Cleared with signals blocked so no selection handler runs; with the list empty SelectedTable
    // returns nothing, so RefreshLists keeps no table and falls to row 0.
    ListBox1->clear();
  }
  RefreshLists();
  // An empty path is no database: it is not worth a line in the recent list.
  if (!path.empty()) common::AddRecentDatabase(&settings_, path);
}

void TfrmMain::FillFieldsAndIndexes(const std::string& table) {
  // Reads only the first index definition: when it carries ixPrimary, its field text wrapped in
  // semicolons becomes the marker, so fields ID give ";ID;". The table is opened read-only as the
  // name plus ".DB" and closed before the lists are filled; the field list takes the bare name,
  // the index list the name with extension.
  KeyFieldsMarker.clear();
  {
    OpenOptions options;
    options.read_only = true;
    std::unique_ptr<Cursor> cursor = session_->DbOpenTable(table + ".DB", options);
    std::vector<TIndexDef> indexes = cursor->DbIndexDefs();
    if (!indexes.empty() && (indexes[0].options & ixPrimary) != 0) {
      KeyFieldsMarker = ";" + indexes[0].fields + ";";
    }
    session_->DbCloseTable(*cursor);
  }
  FillList(ListBox2, session_->DbListFields(table));
  if (ListBox2->count() > 0) ListBox2->setCurrentRow(0);
  FillIndexList(ListBox3, session_->DbListIndexes(table + ".DB"));
  if (ListBox3->count() > 0) ListBox3->setCurrentRow(0);
}

void TfrmMain::RefreshLists() {
  // The user's table stays selected while it exists (and its field); otherwise the first table.
  const QString kept_table = ui::FromWin1250(SelectedTable());
  const QString kept_field = ui::FromWin1250(SelectedField());
  // Signals stay blocked for the whole method, so setting the row below does not call SelectTable;
  // the detail lists are filled directly instead.
  QSignalBlocker block(ListBox1);
  FillList(ListBox1, db_open_ ? session_->DbListTables() : std::vector<std::string>{});
  KeyFieldsMarker.clear();
  ListBox2->clear();
  ListBox3->clear();
  if (ListBox1->count() > 0) {
    int row = 0;
    // The last match wins, and with no match or no kept name the row stays 0: keeping T when the
    // new list is A, T, Z selects row 1.
    for (int i = 0; !kept_table.isEmpty() && i < ListBox1->count(); ++i) {
      if (ListBox1->item(i)->text() == kept_table) row = i;
    }
    ListBox1->setCurrentRow(row);
    FillFieldsAndIndexes(ui::ToWin1250(ListBox1->item(row)->text()));
    // The field is restored only when the kept table itself was found, and it must match exactly,
    // case included.
    if (ListBox1->item(row)->text() == kept_table && !kept_field.isEmpty()) {
      const auto same =
          ListBox2->findItems(kept_field, Qt::MatchFixedString | Qt::MatchCaseSensitive);
      if (!same.isEmpty()) ListBox2->setCurrentItem(same.first());
    }
    // After a refresh only the table and the field are selected.
    ListBox3->setCurrentRow(-1);
    ListBox3->clearSelection();
  }
  SetTitles();
}

void TfrmMain::SelectTable() {
  // With no tables the detail lists are emptied and the method returns at once.
  if (ListBox1->count() == 0) {
    ListBox2->clear();
    ListBox3->clear();
    return;
  }
  const std::string table = SelectedTable();
  if (table.empty()) {
    // Nothing selected (a right click below the last table): nothing to describe.
    KeyFieldsMarker.clear();
    ListBox2->clear();
    ListBox3->clear();
  } else {
    FillFieldsAndIndexes(table);
  }
  SetTitles();
}

bool TfrmMain::SelectTableNamed(const std::string& table) {
  // Compares ignoring case and blocks the list's signals while setting the row, so SelectTable
  // runs once, here; returns false and changes nothing when no table matches.
  const QString name = ui::FromWin1250(table);
  for (int i = 0; i < ListBox1->count(); ++i) {
    if (ListBox1->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
      QSignalBlocker block(ListBox1);
      ListBox1->setCurrentRow(i);
      SelectTable();
      return true;
    }
  }
  return false;
}

void TfrmMain::SetTitles() {
  Panel2->setText(Title("Táblák", ListBox1->count()));
  Panel6->setText(Title("Mezők", ListBox2->count()));
  Panel5->setText(Title("Indexek", ListBox3->count()));
}

std::string TfrmMain::SelectedTable() const { return SelectedText(ListBox1); }
std::string TfrmMain::SelectedField() const { return SelectedText(ListBox2); }
std::string TfrmMain::SelectedIndex() const {
  // Returns the stored engine name, not the caption; the primary index gives an empty string just
  // as no selection does, which is why IndexSelected exists.
  QListWidgetItem* item = SelectedItem(ListBox3);
  return item == nullptr ? std::string() : ui::ToWin1250(item->data(kIndexNameRole).toString());
}

bool TfrmMain::IndexSelected() const { return SelectedItem(ListBox3) != nullptr; }

void TfrmMain::ListContextMenu(QListWidget* list, const QPoint& pos) {
  // An empty index list gets no menu; popup returns at once and the chosen action runs later
  // through its trigger.
  QMenu* menu = list == ListBox1 ? table_menu_ : list == ListBox2 ? field_menu_ : index_menu_;
  if (list == ListBox3 && list->count() == 0) return;
  menu->popup(list->viewport()->mapToGlobal(pos));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The filter sees the press before the list does, so row_at_press_ holds the row that was
    // current before the click moves it.
    if (watched == ListBox1->viewport()) row_at_press_ = ListBox1->currentRow();
    if (mouse->button() == Qt::RightButton) {
      for (QListWidget* list : {ListBox1, ListBox2, ListBox3}) {
        if (watched != list->viewport()) continue;
        // A right click on an empty index list falls through to the list's normal handling.
        if (list == ListBox3 && list->count() == 0) break;
        // The item under the pointer is selected first, so that the menu acts on it.
        QListWidgetItem* item = list->itemAt(mouse->position().toPoint());
        {
          QSignalBlocker block(list);
          if (item != nullptr) {
            list->setCurrentItem(item);
          } else {
            list->setCurrentRow(-1);
            list->clearSelection();
          }
        }
        // One direct call stands in for the blocked selection signal; returning true keeps the
        // press away from the list itself.
        if (list == ListBox1) ui::RunReported(this, [this] { SelectTable(); });
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Edit and window commands ------------------------------------------------------------------

void TfrmMain::EditCommand(const char* method) {
  // Invokes the named slot on the focused widget by name; a widget without such a slot makes
  // invokeMethod return false and nothing happens.
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  // Line edits, text edits and the SQL editor all have these slots.
  QMetaObject::invokeMethod(focus, method);
}

void TfrmMain::TileChildren(bool horizontal) {
  // Minimized windows are left out and keep their place; the rest share the viewport in equal
  // parts by integer division, so with three windows and a height of 601 each gets 200 and the
  // bottom pixel stays free.
  QList<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : MDIClient->subWindowList()) {
    if (!w->isMinimized()) windows.push_back(w);
  }
  if (windows.isEmpty()) return;
  const QRect area = MDIClient->viewport()->rect();
  const int n = static_cast<int>(windows.size());
  for (int i = 0; i < n; ++i) {
    windows[i]->showNormal();
    if (horizontal) {
      // One above the other, each the whole width.
      int h = area.height() / n;
      windows[i]->setGeometry(0, i * h, area.width(), h);
    } else {
      int w = area.width() / n;
      windows[i]->setGeometry(i * w, 0, w, area.height());
    }
  }
}

void TfrmMain::ArrangeIcons() {
  // Minimized windows are lined up along the bottom edge from the left, each starting where the
  // previous one ended: widths 160 and 160 put them at x 0 and 160.
  const QRect area = MDIClient->viewport()->rect();
  int x = 0;
  for (QMdiSubWindow* w : MDIClient->subWindowList()) {
    if (!w->isMinimized()) continue;
    QSize size = w->size();
    w->move(x, area.height() - size.height());
    x += size.width();
  }
}

// --- Start and end of a run --------------------------------------------------------------------

bool TfrmMain::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // The hint of the command under the pointer goes to the first panel only.
    StatusPanels[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
    // Consumed here, so QMainWindow never puts the tip into its own status message.
    return true;
  }
  return QMainWindow::event(event);
}

void TfrmMain::setVisible(bool visible) {
  // Runs only on the first show and only before the native window exists, so the stored bounds
  // apply before the window appears.
  if (visible && !shown_once_ && !testAttribute(Qt::WA_WState_Created)) {
    ui::RunReported(this, [this] { ui::RestoreFormBounds(this, kSection, true); });
  }
  QMainWindow::setVisible(visible);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Later shows, such as after a restore from minimized, do nothing more.
  if (shown_once_) return;
  shown_once_ = true;
  if (splash_enabled_) {
    // The splash is parented to the main window.
    auto* splash = new Tfrm_Logo(this);
    splash->show();
  }
  // The command line is handled once, after the window has first become visible.
  ui::RunReported(this, [this] { HandleCommandLine(); });
}

void TfrmMain::HandleCommandLine() {
  // Only the first argument counts; one that names no existing directory or file is ignored.
  if (arguments_.isEmpty()) return;
  const QString arg = arguments_.first();
  QFileInfo info(arg);
  if (info.isDir()) {
    // A database directory opens as the folder of a ".DB" argument does.
    OpenDatabasePath(ui::ToLocalPath(info.absoluteFilePath()));
    return;
  }
  if (!info.isFile()) return;
  const QString ext = info.suffix();
  // Extensions compare ignoring case; a file that is neither .sql nor .db is ignored.
  if (ext.compare(QStringLiteral("sql"), Qt::CaseInsensitive) == 0) {
    OpenSqlText(arg, {});
  } else if (ext.compare(QStringLiteral("db"), Qt::CaseInsensitive) == 0) {
    // For a file D/ORDERS.DB the database is its folder D, the table ORDERS is selected and the
    // browser is given ORDERS.DB.
    OpenDatabasePath(ui::ToLocalPath(info.absolutePath()));
    SelectTableNamed(ui::ToWin1250(info.completeBaseName()));
    // The browser takes the file's name, extension included.
    Browse(ui::ToWin1250(info.fileName()));
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Each child window may still ask about its text; one that stays open keeps the program
  // running.
  for (QMdiSubWindow* sub : MDIClient->subWindowList()) {
    if (!sub->close()) {
      // Ignoring the event keeps the main window open; windows already closed earlier in this loop
      // stay closed.
      event->ignore();
      return;
    }
  }
  ui::RunReported(this, [this] {
    // The placement goes into the file the settings went to, the one the next start reads.
    const std::string written = common::SaveSettings(settings_, common::Paths());
    common::SaveFormBounds(written, kSection, ui::FrameBounds(this));
  });
  // Reached only once every child window agreed to close, after the settings and placement have
  // been saved.
  event->accept();
}

}  // namespace tablorix::app
