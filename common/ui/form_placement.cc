// Placement of Qt windows in the settings file.
#include "common/ui/form_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <exception>

#include "common/core/ini_file.h"
#include "common/core/settings.h"
#include "common/ui/encoding.h"
#include "common/ui/message_boxes.h"

namespace tablorix::ui {
namespace {

std::optional<common::WorkAreaRect> g_work_area_override;
int g_screen_font_size = common::kDefaultScreenFontSize;
bool g_failure_reported = false;

// The window manager tells the size of its decoration only once the window is on the screen.
// Until then a stored frame size is given to the client area, and the clamping to the work area
// counts the client area alone. This puts it right as soon as the decoration is known: the client
// area shrinks by the decoration, so that the frame gets the stored size (or, with none stored,
// the frame around the client area), and the frame is clamped to the work area once more. A
// window that gets no decoration (no window manager) keeps what it has.
class FrameSizeFixer : public QObject {
 public:
  FrameSizeFixer(QWidget* window, std::optional<QSize> frame) : QObject(window), frame_(frame) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::Show:
        // Give up once the window has been up for a while without a decoration.
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate: {
        if (!w->testAttribute(Qt::WA_WState_Created)) break;
        const QSize decoration = w->frameGeometry().size() - w->size();
        if (decoration.isNull()) break;
        w->removeEventFilter(this);
        const QRect frame = w->frameGeometry();
        const QSize size = frame_.value_or(frame.size());
        const common::FormBounds b = common::ClampToWorkArea(
            {frame.x(), frame.y(), size.width(), size.height()}, WorkArea());
        if (b.left != frame.x() || b.top != frame.y()) w->move(b.left, b.top);
        if (QSize(b.width, b.height) != frame.size())
          w->resize(QSize(b.width, b.height) - decoration);
        deleteLater();
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  std::optional<QSize> frame_;
};

common::IniFile LoadForReading() {
  try {
    return common::IniFile::Load(common::IniFileName());
  } catch (const std::exception&) {
    return common::IniFile();  // placement is a convenience: defaults then
  }
}

bool HasPlace(const common::IniFile& ini, std::string_view section) {
  return ini.HasKey(section, "Left") || ini.HasKey(section, "Top");
}

// Gives the frame `frame`'s size (nullopt: the size the window has), through the client area.
void PlaceFrameSize(QWidget* window, std::optional<QSize> frame) {
  const QSize decoration = window->testAttribute(Qt::WA_WState_Created)
                               ? window->frameGeometry().size() - window->size()
                               : QSize(0, 0);
  if (frame) window->resize(*frame - decoration);
  if (decoration.isNull()) new FrameSizeFixer(window, frame);
}

template <typename Write>
bool Store(const QWidget* window, const Write& write) {
  try {
    write();
    return true;
  } catch (const std::exception& e) {
    if (!g_failure_reported) {
      g_failure_reported = true;
      ShowReport(FromWin1250(e.what()), const_cast<QWidget*>(window->parentWidget()));
    }
    return false;
  }
}

}  // namespace

common::WorkAreaRect WorkArea() {
  if (g_work_area_override) return *g_work_area_override;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {1024, 768};
  QRect r = screen->availableGeometry();
  return {r.x() + r.width(), r.y() + r.height()};
}

void SetWorkAreaOverride(std::optional<common::WorkAreaRect> area) { g_work_area_override = area; }

common::FormBounds FrameBounds(const QWidget* window) {
  const QRect f = window->frameGeometry();
  return {f.x(), f.y(), f.width(), f.height()};
}

void RestoreFormPos(QWidget* window, std::string_view section) {
  const common::IniFile ini = LoadForReading();
  if (!HasPlace(ini, section)) return;
  int left = common::kDefaultFormLeft;
  int top = common::kDefaultFormTop;
  common::LoadFormPos(ini, section, &left, &top);
  window->move(left, top);
}

void RestoreFormBounds(QWidget* window, std::string_view section, bool default_top_left) {
  const common::IniFile ini = LoadForReading();
  const bool placed = default_top_left || HasPlace(ini, section);
  const common::FormBounds current = FrameBounds(window);
  const common::FormBounds b = common::LoadFormBounds(ini, section, current, WorkArea());
  // A size of the window's own stays as it is unless the work area cuts it.
  const bool sized = ini.HasKey(section, "Width") || ini.HasKey(section, "Height") ||
                     b.width != current.width || b.height != current.height;
  if (placed) window->move(b.left, b.top);
  PlaceFrameSize(window, sized ? std::optional<QSize>(QSize(b.width, b.height)) : std::nullopt);
}

bool StoreFormPos(const QWidget* window, std::string_view section) {
  return Store(window, [&] {
    common::SaveFormPos(common::IniFileName(), section, window->x(), window->y());
  });
}

bool StoreFormBounds(const QWidget* window, std::string_view section) {
  return Store(
      window, [&] { common::SaveFormBounds(common::IniFileName(), section, FrameBounds(window)); });
}

void ResetPlacementFailureReport() { g_failure_reported = false; }

int ScreenFontSize() { return g_screen_font_size; }
void SetScreenFontSize(int points) { g_screen_font_size = points; }

void ApplyScreenFont(QWidget* window) {
  if (g_screen_font_size <= 0) return;
  QFont font = window->font();
  font.setPointSize(g_screen_font_size);
  window->setFont(font);
}

}  // namespace tablorix::ui
