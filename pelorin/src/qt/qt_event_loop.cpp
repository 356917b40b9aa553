/*
 * Runs the controller's tasks and timers on the Qt application's own event loop. A post is a
 * queued call on the context object, a deferral is a zero-delay single-shot timer tied to that
 * object, and each timer wraps a QTimer that runs its action on timeout.
 */
#include "qt/qt_event_loop.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace pelorin {
namespace {

class QtTimer final : public Timer {
 public:
  explicit QtTimer(Task action) {
    QObject::connect(&timer_, &QTimer::timeout, [action = std::move(action)] { action(); });
  }
  void start(std::chrono::milliseconds interval, bool repeating) override {
    // Set on every start, so one timer can switch between single-shot and repeating use.
    timer_.setSingleShot(!repeating);
    timer_.start(interval);
  }
  void stop() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}
QtEventLoop::~QtEventLoop() = default;

bool QtEventLoop::post(Task task) {
  // Without an application object no loop exists to deliver the call, so the post is refused.
  if (!QCoreApplication::instance()) return false;
  return QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtEventLoop::defer(Task task) {
  // Tied to the context object, so a deferral still waiting when the loop is destroyed never runs.
  QTimer::singleShot(0, context_.get(), [task = std::move(task)] { task(); });
}

std::unique_ptr<Timer> QtEventLoop::make_timer(Task action) { return std::make_unique<QtTimer>(std::move(action)); }

void QtEventLoop::quit() {
  quit_asked_ = true;
  QCoreApplication::exit(0);
}

std::optional<std::string> QtEventLoop::run() {
  if (!QCoreApplication::instance()) return std::string("the application object does not exist");
  const int code = QCoreApplication::exec();
  if (code != 0) return "the event loop ended with code " + std::to_string(code);
  return std::nullopt;
}

}  // namespace pelorin
