#include "qt/qml_windows.hpp"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "qt/hidden_normal.hpp"
#include "qt/native_frame.hpp"
#include "qt/screen_pixels.hpp"
#include "qt/window_guard_glue.hpp"
#include "version.hpp"

namespace pelorin {
namespace {

// Puts the window's outer frame at a place in the system's pixels, through its client area's place:
// where the system tells how far the client area lies inside the frame, by that; else by the frame's
// margins as the toolkit knows them now (none before a window manager framed the window). The toolkit
// places in its logical pixels, so at a fractional scale the frame may land one pixel off.
void put_frame_at(QWindow& w, QPoint system_pixels) {
  if (const auto offset = native_client_offset(w)) {
    w.setPosition(from_system_pixels(system_pixels + *offset));
    return;
  }
  const QMargins m = w.frameMargins();
  w.setPosition(from_system_pixels(system_pixels) + QPoint(m.left(), m.top()));
}

// Hides a window so that it comes back where it stands. An X window manager places a window that is
// mapped again afresh, as a new one, unless the window asks for a place (WM_NORMAL_HINTS), and the
// toolkit asks for one only for a window whose place the program gave. So a window that the window
// manager placed, or the user dragged, is given the place it has now: the toolkit's own record of it,
// which moves nothing and reaches no window system, Windows (which keeps a hidden window's place
// itself) included. A window not shown keeps a place never given, so that the toolkit still places it
// when it is first shown. A minimised window is hidden in its normal state (hidden_normal.hpp): shown
// minimised again, it would be left minimised, or placed as a new window, by an X window manager.
void hide_in_place(QWindow& w, NormalWhenHidden& normal) {
  if (!w.isVisible()) return;
  const bool minimised = w.windowStates().testFlag(Qt::WindowMinimized);
  w.setPosition(w.position());
  w.hide();
  if (minimised) normal.ask(w);
}

// A close request (title bar, Alt+F4) never destroys the native window: the controller answers it,
// and the window is only hidden, so its handle stays the same when it is shown again. While an open
// box disables the window, the user's input to it goes nowhere: X has no disabled windows, so the
// window itself drops every pointer, wheel, touch and key event (Windows disables it as well). When
// the system's window is made, those waiting for it hear of it before the window is shown.
//
// A press on a disabled window brings the window that disabled it to the front, as the system does for
// a disabled owner on Windows: the open box, which is the enabled window of the program shown last.
class WindowFilter final : public QObject {
 public:
  std::function<CloseAnswer()> handler;
  bool disabled = false;
  std::function<void()> pressed_while_disabled;
  std::vector<std::function<void()>> made;
  std::vector<std::function<void()>> minimized;
  // Whether the last change of the window's state that the system told left it minimised.
  bool was_minimized = false;
  // A frame place asked for before the window was on the screen, in the system's pixels.
  std::optional<QPoint> frame_asked;
  NormalWhenHidden normal;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && frame_asked) {
      auto* w = static_cast<QWindow*>(watched);
      if (w->isExposed()) {
        // Framed by now: the toolkit knows the frame's margins.
        const QPoint asked = *frame_asked;
        frame_asked.reset();
        put_frame_at(*w, asked);
      }
      return false;
    }
    if (event->type() == QEvent::WindowStateChange) {
      // The state this filter saw last, not the event's old state: a minimise that the program asks
      // for sets the toolkit's state at once, so the system's word of it comes with a minimised old
      // state.
      const auto* w = static_cast<QWindow*>(watched);
      normal.state_changed(*w);
      const bool now = w->windowStates().testFlag(Qt::WindowMinimized);
      const bool before = was_minimized;
      was_minimized = now;
      if (now && !before)
        for (const auto& f : minimized) f();
      return false;
    }
    if (disabled && is_user_input(event->type())) {
      if (event->type() == QEvent::MouseButtonPress && pressed_while_disabled) pressed_while_disabled();
      event->accept();
      return true;
    }
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
      if (!made.empty()) {
        // Other connections to the window system find the new window only once it has it.
        sync_with_window_system();
        for (const auto& f : made) f();
      }
      return false;
    }
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    const CloseAnswer answer = handler ? handler() : CloseAnswer::Hide;
    if (answer == CloseAnswer::Hide) hide_in_place(*static_cast<QWindow*>(watched), normal);
    return true;
  }

 private:
  static bool is_user_input(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::HoverEnter:
      case QEvent::HoverMove:
      case QEvent::HoverLeave:
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::ContextMenu:
        return true;
      default:
        return false;
    }
  }
};

// A window whose size its content fixes offers no maximise button and has a thin border that does not
// resize it, on Windows and under an X11 window manager alike; the toolkit would otherwise give it
// the default buttons and a sizing border that move nothing.
void keep_fixed_size_fixed(QWindow& w) {
  if (w.minimumSize() != w.maximumSize()) return;
  Qt::WindowFlags flags = w.flags();
  // A bare type stands for the toolkit's default buttons: name them, less maximise.
  if ((flags & ~Qt::WindowFlags(Qt::WindowType_Mask)) == Qt::WindowFlags())
    flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  flags.setFlag(Qt::WindowMaximizeButtonHint, false);
  flags.setFlag(Qt::MSWindowsFixedSizeDialogHint);
  w.setFlags(flags);
}

// Layouts work out their implicit sizes when the scene is polished, which happens only for a window on
// the screen: the size of a window not shown yet, or shown since its content changed, would be that of
// its content before. Inner layouts first, as the outer ones take their sizes from them.
void settle_layouts(QQuickItem& item) {
  for (QQuickItem* child : item.childItems()) settle_layouts(*child);
  if (item.inherits("QQuickLayout")) item.ensurePolished();
}

// The toolkit window of one bridge. Until the bridge has made its QML window, nothing of it exists:
// it is hidden, has no handle, and anything that needs the window makes it first.
class QmlToolkitWindow final : public ToolkitWindow {
 public:
  explicit QmlToolkitWindow(std::function<QQuickWindow*()> make) : make_(std::move(make)) {
    shown_order().push_back(this);
    filter_.pressed_while_disabled = [this] { bring_open_box_forward(); };
  }
  ~QmlToolkitWindow() override { std::erase(shown_order(), this); }
  QmlToolkitWindow(const QmlToolkitWindow&) = delete;
  QmlToolkitWindow& operator=(const QmlToolkitWindow&) = delete;
  void attach(QQuickWindow* w) {
    w_ = w;
    w_->installEventFilter(&filter_);
    keep_fixed_size_fixed(*w_);
  }
  // A window that opens comes to the front with the keyboard focus, so that its keys (Esc and Return
  // in a box) work at once: a window system without a window manager, or one that keeps the focus where
  // it was, would otherwise leave the keys with the window that opened it.
  quelk::Status<UiError> show() override {
    QQuickWindow* w = window();
    const bool opening = !w->isVisible();
    if (opening) filter_.normal.shown();
    w->show();
    if (!w->isVisible()) return quelk::err(UiError{"the toolkit did not map the window"});
    if (opening) {
      w->raise();
      w->requestActivate();
    }
    std::erase(shown_order(), this);
    shown_order().push_back(this);
    return quelk::ok_unit();
  }
  quelk::Status<UiError> hide() override {
    if (w_) hide_in_place(*w_, filter_.normal);
    return quelk::ok_unit();
  }
  bool is_visible() const override { return w_ && w_->isVisible(); }
  bool is_minimized() const override { return w_ && (w_->windowStates() & Qt::WindowMinimized); }
  void minimize() override { window()->showMinimized(); }
  void raise() override {
    QQuickWindow* w = window();
    if (!w->isVisible()) filter_.normal.shown();
    if (w->windowStates() & Qt::WindowMinimized) w->showNormal();
    if (!w->isVisible()) w->show();
    w->raise();
    w->requestActivate();
  }
  // The outer frame's place in the system's pixels (screen_pixels.hpp).
  WindowPosition position() const override {
    if (const auto native = native_frame_position(*window())) return {native->x(), native->y()};
    const QPoint p = to_system_pixels(window()->framePosition());
    return {p.x(), p.y()};
  }
  // A window manager that draws frames frames a window only once it maps it, and tells the frame's
  // margins then: a frame place given before puts the client area there instead, and the frame a title
  // bar higher than asked, so the place is given again once the window is on the screen.
  void set_position(WindowPosition p) override {
    QQuickWindow* w = window();
    // Made first: where the system tells a frame's margins before the window is shown (Windows does),
    // the toolkit knows them only for a window that exists.
    if (!w->handle()) w->create();
    const QPoint asked(p.x, p.y);
    put_frame_at(*w, asked);
    if (w->isExposed())
      filter_.frame_asked.reset();
    else
      filter_.frame_asked = asked;
  }
  double scale_factor() const override { return window()->devicePixelRatio(); }
  std::uint64_t native_handle() const override { return w_ ? static_cast<std::uint64_t>(w_->winId()) : 0; }
  bool has_native_window() const override { return w_ && w_->handle() != nullptr; }
  void set_enabled(bool enabled) override { filter_.disabled = !enabled; }
  bool is_enabled() const override { return !filter_.disabled; }
  std::int32_t width() const override { return laid_out()->width(); }
  std::int32_t height() const override { return laid_out()->height(); }
  void set_size(std::int32_t width, std::int32_t height) override { window()->resize(width, height); }
  void on_close_requested(std::function<CloseAnswer()> handler) override { filter_.handler = std::move(handler); }
  void when_made(std::function<void()> made) override { filter_.made.push_back(std::move(made)); }
  void when_minimized(std::function<void()> minimized) override { filter_.minimized.push_back(std::move(minimized)); }

 private:
  QQuickWindow* window() const { return w_ ? w_ : make_(); }
  QQuickWindow* laid_out() const {
    QQuickWindow* w = window();
    settle_layouts(*w->contentItem());
    return w;
  }
  // The program's windows, the one shown last at the end.
  static std::vector<QmlToolkitWindow*>& shown_order() {
    static std::vector<QmlToolkitWindow*> order;
    return order;
  }
  void bring_open_box_forward() const {
    const auto& order = shown_order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const QmlToolkitWindow* other = *it;
      if (other == this || other->filter_.disabled || !other->is_visible()) continue;
      other->w_->raise();
      other->w_->requestActivate();
      return;
    }
  }
  std::function<QQuickWindow*()> make_;
  QQuickWindow* w_ = nullptr;
  WindowFilter filter_;
};

std::function<void(std::string)>& undeclared_report() {
  static std::function<void(std::string)> report = [](std::string line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  return report;
}

// Makes the QML window of one bridge, hidden.
using WindowMaker = std::function<quelk::Result<std::unique_ptr<QQuickWindow>, std::string>()>;

// What every bridge shares: the window, property access by name, signal relays. A name the window
// does not declare is reported and never written: Qt would otherwise add a dynamic property that no
// binding reads, and the window would silently miss the value.
//
// A bridge given a maker makes its window when something first needs it: a value to read, the window
// to show, place or measure. Values and callbacks given before are kept and handed to the window, in
// their order, as it is made.
template <class Base>
class Bridge : public Base {
 public:
  explicit Bridge(std::unique_ptr<QQuickWindow> w) : Bridge(WindowMaker{}) { adopt(std::move(w)); }
  explicit Bridge(WindowMaker make) : make_(std::move(make)), tw_([this] { return qml(); }) {}
  ~Bridge() override {
    relays_.clear();
    qw_.reset();
  }
  ToolkitWindow& window() override { return tw_; }
  void set_app_name(std::string name) override { set_s("app_name", name); }
  std::int32_t refresh_count() const override { return get("refresh_count").toInt(); }
  void set_refresh_count(std::int32_t count) override { set("refresh_count", count); }

 protected:
  QVariant get(const char* name) const {
    if (!declared(name)) return {};
    return qml()->property(name);
  }
  void set(const char* name, const QVariant& v) {
    if (qw_)
      set_declared_property(*qw_, name, v);
    else
      waiting_.emplace_back(name, v);
  }
  bool declared(const char* name) const { return declares_property(*qml(), name); }
  std::string get_s(const char* name) const { return get(name).toString().toStdString(); }
  void set_s(const char* name, const std::string& v) { set(name, QString::fromStdString(v)); }
  SignalRelay& relay(const char* signal, const char* slot) {
    relays_.push_back(Relay{QByteArray("2") + signal, QByteArray("1") + slot, std::make_unique<SignalRelay>()});
    if (qw_) connect_relay(relays_.back());
    return *relays_.back().relay;
  }
  void on(const char* signal, Callback cb) { relay(signal, "fire()").plain = std::move(cb); }
  void on_int(const char* signal, std::function<void(int)> cb) { relay(signal, "fire_int(int)").with_int = std::move(cb); }
  // The QML window, made now when it does not exist yet.
  QQuickWindow* qml() const {
    if (!qw_) const_cast<Bridge*>(this)->make();
    return qw_.get();
  }

 private:
  struct Relay {
    QByteArray signal, slot;
    std::unique_ptr<SignalRelay> relay;
  };
  void make() {
    auto made = make_ ? make_() : quelk::Result<std::unique_ptr<QQuickWindow>, std::string>(quelk::err(std::string("no maker")));
    if (!made) {
      // The window's components were checked when the program was built; should one still fail, the
      // program goes on with an empty window in its place rather than end.
      std::fprintf(stderr, "a window could not be made: %s\n", made.error().c_str());
      auto empty = std::make_unique<QQuickWindow>();
      empty->setVisible(false);
      adopt(std::move(empty));
    } else {
      adopt(std::move(made.value()));
    }
  }
  void adopt(std::unique_ptr<QQuickWindow> w) {
    qw_ = std::move(w);
    tw_.attach(qw_.get());
    std::vector<std::pair<const char*, QVariant>> waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& [name, value] : waiting) set_declared_property(*qw_, name, value);
    for (Relay& r : relays_) connect_relay(r);
  }
  void connect_relay(Relay& r) {
    if (!QObject::connect(qw_.get(), r.signal, r.relay.get(), r.slot) && undeclared_report())
      undeclared_report()(std::string("the window ") + qw_->metaObject()->className() + " has no signal " +
                          r.signal.mid(1).toStdString());
  }
  WindowMaker make_;
  std::unique_ptr<QQuickWindow> qw_;
  QmlToolkitWindow tw_;
  std::vector<Relay> relays_;
  std::vector<std::pair<const char*, QVariant>> waiting_;
};

#define STR_PROP(name)                                           \
  std::string name() const override { return get_s(#name); }     \
  void set_##name(std::string v) override { set_s(#name, v); }
#define BOOL_PROP(name)                                          \
  bool name() const override { return get(#name).toBool(); }     \
  void set_##name(bool v) override { set(#name, v); }
#define INT_PROP(name)                                                   \
  std::int32_t name() const override { return get(#name).toInt(); }     \
  void set_##name(std::int32_t v) override { set(#name, v); }
#define SET_STR(name) \
  void set_##name(std::string v) override { set_s(#name, v); }
#define SET_BOOL(name) \
  void set_##name(bool v) override { set(#name, v); }
#define SET_INT(name) \
  void set_##name(std::int32_t v) override { set(#name, v); }

class QmlSharedTexts final : public SharedTexts {
 public:
  explicit QmlSharedTexts(QQuickWindow* w) : w_(w) {}
  std::string open_app() const override { return text("open_app"); }
  std::string about_title() const override { return text("about_title"); }
  std::string quit() const override { return text("quit"); }
  std::string hotkey_setting() const override { return text("hotkey_setting"); }
  std::string hotkeys_setting() const override { return text("hotkeys_setting"); }
  std::string random_offset_help() const override { return text("random_offset_help"); }
  std::string pick_hint() const override { return text("pick_hint"); }
  std::string pick_position() const override { return text("pick_position"); }
  std::string translate(std::string_view t) const override {
    const std::string key(t);
    return QCoreApplication::translate("Strings", key.c_str()).toStdString();
  }

 private:
  std::string text(const char* name) const {
    QObject* strings = w_->property("strings").value<QObject*>();
    return strings ? strings->property(name).toString().toStdString() : std::string();
  }
  QQuickWindow* w_;
};

class QmlAppWindow final : public Bridge<AppWindow> {
 public:
  explicit QmlAppWindow(std::unique_ptr<QQuickWindow> w) : Bridge(std::move(w)), strings_(qml()) {}
  void set_callbacks(AppWindowCallbacks c) override {
    on("start_clicked()", std::move(c.start_clicked));
    on("stop_clicked()", std::move(c.stop_clicked));
    on("settings_edited()", std::move(c.settings_edited));
    on("pick_location_clicked()", std::move(c.pick_location_clicked));
    on("random_offset_help_clicked()", std::move(c.random_offset_help_clicked));
    on("hotkey_setting_clicked()", std::move(c.hotkey_setting_clicked));
    on("record_playback_clicked()", std::move(c.record_playback_clicked));
  }
  const SharedTexts& strings() const override { return strings_; }
  STR_PROP(interval_hours)
  STR_PROP(interval_minutes)
  STR_PROP(interval_seconds)
  STR_PROP(interval_millis)
  STR_PROP(variation)
  STR_PROP(count)
  STR_PROP(spot_x)
  STR_PROP(spot_y)
  BOOL_PROP(vary)
  BOOL_PROP(counted)
  BOOL_PROP(use_spot)
  INT_PROP(button)
  INT_PROP(kind)
  SET_STR(shortcut_text)
  BOOL_PROP(clicking)
  BOOL_PROP(recorder_busy)
  SET_STR(version_text)

 private:
  QmlSharedTexts strings_;
};

class QmlAboutBox final : public Bridge<AboutBox> {
 public:
  using Bridge::Bridge;
  void set_callbacks(AboutBoxCallbacks c) override {
    on("check_now_clicked()", std::move(c.check_now_clicked));
    on("restart_now_clicked()", std::move(c.restart_now_clicked));
    on("close_clicked()", std::move(c.close_clicked));
  }
  void set_update_state(UpdateStateShown state) override { set("update_state", static_cast<int>(state)); }
  SET_STR(update_version)
  SET_BOOL(busy)
  SET_STR(version_text)
  SET_STR(publisher)
  SET_BOOL(test_build)
};

class QmlRecorderWindow final : public Bridge<RecorderWindow> {
 public:
  using Bridge::Bridge;
  void set_callbacks(RecorderWindowCallbacks c) override {
    on("play_clicked()", std::move(c.play_clicked));
    on("record_clicked()", std::move(c.record_clicked));
    on("help_clicked()", std::move(c.help_clicked));
    on("check_updates_chosen()", std::move(c.check_updates_chosen));
    if (c.box_chosen)
      on_int("box_chosen(int)", [cb = std::move(c.box_chosen)](int v) {
        if (v >= 0 && v <= 255) cb(static_cast<BoxKind>(v));
      });
    if (c.help_chosen)
      on_int("help_chosen(int)", [cb = std::move(c.help_chosen)](int v) { cb(static_cast<HelpPage>(v)); });
  }
  RecorderStatus status() const override { return static_cast<RecorderStatus>(get("status").toInt()); }
  void set_status(RecorderStatus s) override { set("status", static_cast<int>(s)); }
  SET_BOOL(has_recording)
  SET_INT(click_count)
  void set_duration(std::int32_t seconds) override { set("duration", seconds); }
  SET_INT(pass)
  SET_INT(passes)
  SET_STR(play_shortcut_text)
  SET_STR(record_shortcut_text)
  SET_BOOL(busy)
  SET_BOOL(counting_down)
  SET_BOOL(help_available)
  std::int32_t window_width() const override { return get("window_width").toInt(); }
  std::int32_t window_height() const override { return get("window_height").toInt(); }
};

template <class Base>
class QmlBox : public Bridge<Base> {
 public:
  using Bridge<Base>::Bridge;
  void set_box_callbacks(BoxCallbacks c) override {
    this->on("ok_clicked()", std::move(c.ok_clicked));
    this->on("cancel_clicked()", std::move(c.cancel_clicked));
  }
};

class QmlSpeedBox final : public QmlBox<SpeedBox> {
 public:
  using QmlBox::QmlBox;
  INT_PROP(speed)
};

class QmlRepeatBox final : public QmlBox<RepeatBox> {
 public:
  using QmlBox::QmlBox;
  BOOL_PROP(counted)
  STR_PROP(count)
  BOOL_PROP(gap_on)
  STR_PROP(gap_hours)
  STR_PROP(gap_minutes)
  STR_PROP(gap_seconds)
};

class QmlRecordingBox final : public QmlBox<RecordingBox> {
 public:
  using QmlBox::QmlBox;
  BOOL_PROP(clicks)
  BOOL_PROP(moves)
  BOOL_PROP(delays)
};

// The hotkeys box's rows, with the roles its delegates read.
class HotkeyRowModel final : public QAbstractListModel {
 public:
  enum Role { Label = Qt::UserRole + 1, ShortcutText };
  HotkeyRowModel(std::vector<HotkeyRow> rows, QObject* parent) : QAbstractListModel(parent), rows_(std::move(rows)) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
    const HotkeyRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Label) return QString::fromStdString(row.label);
    if (role == ShortcutText) return QString::fromStdString(row.shortcut);
    return {};
  }
  QHash<int, QByteArray> roleNames() const override {
    return {{Label, QByteArrayLiteral("label")}, {ShortcutText, QByteArrayLiteral("shortcut_text")}};
  }
  void replace(std::size_t i, HotkeyRow row) {
    if (i >= rows_.size()) return;
    rows_[i] = std::move(row);
    const QModelIndex changed = index(static_cast<int>(i));
    Q_EMIT dataChanged(changed, changed);
  }

 private:
  std::vector<HotkeyRow> rows_;
};

class QmlHotkeysBox final : public QmlBox<HotkeysBox> {
 public:
  using QmlBox::QmlBox;
  void set_callbacks(HotkeysBoxCallbacks c) override {
    if (c.row_clicked) on_int("row_clicked(int)", std::move(c.row_clicked));
    if (c.key_captured)
      relay("key_captured(bool,bool,bool,QString)", "fire_key(bool,bool,bool,QString)").with_key =
          [cb = std::move(c.key_captured)](bool ctrl, bool alt, bool shift, QString key) {
            cb(ctrl, alt, shift, key.toStdString());
          };
    on("capture_escape()", std::move(c.capture_escape));
  }
  SET_STR(title)
  // A new model for every new list: the box takes that as an opening and puts the focus back on its
  // key handler. The model goes with the window, or once the next list has replaced it.
  void set_rows(std::vector<HotkeyRow> rows) override {
    QPointer<HotkeyRowModel> previous = rows_;
    rows_ = new HotkeyRowModel(std::move(rows), qml());
    set("rows", QVariant::fromValue<QObject*>(rows_.data()));
    if (previous) previous->deleteLater();
  }
  // In place, so the focus stays where it is; an index outside the list is ignored.
  void set_row(std::size_t index, HotkeyRow row) override {
    if (rows_) rows_->replace(index, std::move(row));
  }
  SET_INT(capture_row)

 private:
  QPointer<HotkeyRowModel> rows_;
};

class QmlViewBox final : public QmlBox<ViewBox> {
 public:
  using QmlBox::QmlBox;
  BOOL_PROP(minimize_playing)
  BOOL_PROP(minimize_recording)
};

class QmlOtherBox final : public QmlBox<OtherBox> {
 public:
  using QmlBox::QmlBox;
  void set_more_info_clicked(Callback cb) override { on("more_info_clicked()", std::move(cb)); }
  INT_PROP(on_finish)
  BOOL_PROP(notify)
  BOOL_PROP(usage_data)
  BOOL_PROP(start_with_windows)
  BOOL_PROP(sharing)
  SET_BOOL(can_change_startup)
  SET_BOOL(more_info_enabled)
};

#undef STR_PROP
#undef BOOL_PROP
#undef INT_PROP
#undef SET_STR
#undef SET_BOOL
#undef SET_INT

class QmlCountdownBox final : public Bridge<CountdownBox> {
 public:
  using Bridge::Bridge;
  void set_cancel_clicked(Callback cb) override { on("cancel_clicked()", std::move(cb)); }
  void set_action(std::int32_t a) override { set("action", a); }
  void set_seconds_left(std::int32_t s) override { set("seconds_left", s); }
};

quelk::Result<std::unique_ptr<QQuickWindow>, std::string> make_window(QQmlEngine& engine, const char* name) {
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ui/%1.qml").arg(QLatin1String(name))));
  if (component.isError()) return quelk::err(component.errorString().trimmed().toStdString());
  QObject* object = component.create();
  if (!object) return quelk::err(component.errorString().trimmed().toStdString());
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    delete object;
    return quelk::err(std::string(name) + " is not a window");
  }
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  window->setVisible(false);
  return std::unique_ptr<QQuickWindow>(window);
}

}  // namespace

bool declares_property(const QObject& object, const char* name) {
  if (object.metaObject()->indexOfProperty(name) >= 0) return true;
  if (undeclared_report())
    undeclared_report()(std::string("the window ") + object.metaObject()->className() + " has no property " + name);
  return false;
}

bool set_declared_property(QObject& object, const char* name, const QVariant& value) {
  if (!declares_property(object, name)) return false;
  object.setProperty(name, value);
  return true;
}

void on_undeclared_property(std::function<void(std::string)> report) { undeclared_report() = std::move(report); }

quelk::Result<UiWindows, std::string> make_qml_windows(QQmlEngine& engine) {
  UiWindows w;
  // The main window is made now: the start-up shows it. Every other window is made when it is first
  // needed; most runs never open most of them, and each one made costs start-up time and memory.
  auto main = make_window(engine, "AppWindow");
  if (!main) return quelk::err(main.error());
  w.main = std::make_shared<QmlAppWindow>(std::move(main.value()));
  QQmlEngine* e = &engine;
  auto later = [e](const char* name) -> WindowMaker { return [e, name] { return make_window(*e, name); }; };
  w.recorder = std::make_shared<QmlRecorderWindow>(later("RecorderWindow"));
  w.speed = std::make_shared<QmlSpeedBox>(later("SpeedBox"));
  w.repeat = std::make_shared<QmlRepeatBox>(later("RepeatBox"));
  w.recording = std::make_shared<QmlRecordingBox>(later("RecordingBox"));
  w.hotkeys = std::make_shared<QmlHotkeysBox>(later("HotkeysBox"));
  w.view = std::make_shared<QmlViewBox>(later("ViewBox"));
  w.other = std::make_shared<QmlOtherBox>(later("OtherBox"));
  w.countdown = std::make_shared<QmlCountdownBox>(later("CountdownBox"));
  w.about = std::make_shared<QmlAboutBox>(later("AboutBox"));
  const std::string version = running_version_text();
  w.main->set_app_name("Pelorin");
  w.main->set_version_text(version);
  w.recorder->set_app_name("Pelorin");
  w.countdown->set_app_name("Pelorin");
  w.about->set_app_name("Pelorin");
  w.about->set_version_text(version);
  w.about->set_publisher("Vantorel");
  w.about->set_test_build(false);
  return w;
}

}  // namespace pelorin
