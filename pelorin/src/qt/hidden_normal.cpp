#include "qt/hidden_normal.hpp"

#include <QGuiApplication>
#include <QWindow>

#if defined(__linux__)
#include <QAbstractNativeEventFilter>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace pelorin {

#if defined(__linux__)
namespace {

// The states of ICCCM (WM_STATE, and the initial state that WM_HINTS carries under its flag).
constexpr std::uint32_t kWithdrawnState = 0, kNormalState = 1;
constexpr std::uint32_t kStateHint = 1u << 1;
constexpr std::size_t kHintItems = 9;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  const auto length = static_cast<std::uint16_t>(std::strlen(name));
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// A property of 32-bit items of that type; empty where the window has none.
std::vector<std::uint32_t> items(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  std::vector<std::uint32_t> out;
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 64), nullptr);
  if (r && r->format == 32 && r->type == type) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    out.assign(data, data + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

void put(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
         const std::vector<std::uint32_t>& values) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, static_cast<std::uint32_t>(values.size()),
                      values.data());
}

}  // namespace

// Waits on the toolkit's own connection for the window manager's word that it has withdrawn the
// window, then gives the toolkit the word of a normal window. On the toolkit's connection, so that the
// toolkit reads the word given when it handles the window manager's: it reads the property as it
// stands then, not as the event told it.
class NormalWhenHidden::Withdrawal final : public QAbstractNativeEventFilter {
 public:
  Withdrawal(xcb_connection_t* c, xcb_window_t w) : c_(c), w_(w), wm_state_(intern(c, "WM_STATE")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  Withdrawal(const Withdrawal&) = delete;
  Withdrawal& operator=(const Withdrawal&) = delete;
  ~Withdrawal() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (told_ || type != "xcb_generic_event_t" || !message) return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
    if (p->window != w_ || p->atom != wm_state_) return false;
    // ICCCM: the window is withdrawn once the window manager removed its WM_STATE or set it Withdrawn.
    if (p->state == XCB_PROPERTY_DELETE) {
      tell_normal();
    } else {
      const std::vector<std::uint32_t> state = items(c_, w_, wm_state_, wm_state_);
      if (!state.empty() && state[0] == kWithdrawnState) tell_normal();
    }
    return false;
  }
  // The toolkit has heard the word: a withdrawn window has no WM_STATE.
  void take_back() {
    if (!told_) return;
    xcb_delete_property(c_, w_, wm_state_);
    xcb_flush(c_);
  }

 private:
  // The window is mapped again as a normal one (WM_HINTS, _NET_WM_STATE, which the window manager
  // should have removed at the withdrawal but may have left), and the toolkit hears of a normal window.
  void tell_normal() {
    told_ = true;
    std::vector<std::uint32_t> hints = items(c_, w_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    if (hints.size() < kHintItems) hints.resize(kHintItems, 0);
    hints[0] |= kStateHint;
    hints[2] = kNormalState;
    put(c_, w_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
    const xcb_atom_t net_state = intern(c_, "_NET_WM_STATE");
    std::vector<std::uint32_t> states = items(c_, w_, net_state, XCB_ATOM_ATOM);
    if (std::erase(states, intern(c_, "_NET_WM_STATE_HIDDEN")) > 0) put(c_, w_, net_state, XCB_ATOM_ATOM, states);
    put(c_, w_, wm_state_, wm_state_, {kNormalState, XCB_WINDOW_NONE});
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t w_;
  xcb_atom_t wm_state_;
  bool told_ = false;
};

#else

class NormalWhenHidden::Withdrawal {
 public:
  void take_back() {}
};

#endif

NormalWhenHidden::NormalWhenHidden() = default;
NormalWhenHidden::~NormalWhenHidden() = default;

void NormalWhenHidden::ask(QWindow& w) {
  waiting_.reset();
#if defined(__linux__)
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
      waiting_ = std::make_unique<Withdrawal>(x11->connection(), static_cast<xcb_window_t>(w.winId()));
    return;
  }
#endif
  w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
}

void NormalWhenHidden::state_changed(const QWindow& w) {
  if (!waiting_ || w.windowStates().testFlag(Qt::WindowMinimized)) return;
  waiting_->take_back();
  waiting_.reset();
}

void NormalWhenHidden::shown() { waiting_.reset(); }

}  // namespace pelorin
