// Where the elements of one of the program's windows lie, measured by the toolkit itself: the window
// is built from the UI compiled into the program, on the same platform and fonts the program uses,
// shown for one frame and measured. The end-to-end tests use it to find the buttons they click.
//
// Usage: pelorin_layout_probe <Window> [property=value ...] [element ...]
// Prints "window <width> <height>", then "<element> <x> <y> <width> <height>" for each element, in
// the window's coordinates; exits with 1 when the window or an element cannot be found.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "qt/ui_types.hpp"

namespace {

// Declared elements are children of their parent element, not always of its object.
QQuickItem* find_item(QQuickItem* parent, const QString& name) {
  for (QQuickItem* child : parent->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "name a window of the program\n");
    return 2;
  }
  pelorin::register_ui_types();
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/ui"));
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ui/%1.qml").arg(args.front())));
  std::unique_ptr<QObject> object(component.create());
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  QStringList elements;
  for (const QString& arg : args.mid(1)) {
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (eq > 0)
      window->setProperty(arg.left(eq).toUtf8().constData(), arg.mid(eq + 1));
    else
      elements << arg;
  }
  // The layouts settle before the first frame is drawn.
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
  window->setFlag(Qt::WindowDoesNotAcceptFocus);
  window->show();
  if (const int code = app.exec(); code != 0) {
    std::fprintf(stderr, "the window was never drawn\n");
    return code;
  }
  std::printf("window %d %d\n", window->width(), window->height());
  int status = 0;
  for (const QString& name : elements) {
    auto* item = find_item(window->contentItem(), name);
    if (!item) {
      std::fprintf(stderr, "no element %s\n", qPrintable(name));
      status = 1;
      continue;
    }
    const QPointF at = item->mapToItem(window->contentItem(), QPointF(0, 0));
    std::printf("%s %d %d %d %d\n", qPrintable(name), qRound(at.x()), qRound(at.y()), qRound(item->width()),
                qRound(item->height()));
  }
  window->hide();
  return status;
}
