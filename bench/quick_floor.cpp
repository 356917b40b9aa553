// The floor that the program's idle cost, memory and start-up are measured against: the smallest Qt
// Quick program with one window, on the same Qt, platform and scene graph backend.
//
//   bench_quick_floor
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(R"(import QtQuick
Window { visible: true; width: 320; height: 200; title: "Quick floor" })");
  if (engine.rootObjects().isEmpty()) return 1;
  return app.exec();
}
