// Prints how many mouse button presses the X display saw during the given number of seconds; the
// demo of scripts/run uses it as its witness.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "press_listener.hpp"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  PressListener listener(nullptr);
  if (!listener.ok()) {
    std::fprintf(stderr, "the X display cannot be watched: %s\n", listener.failure().c_str());
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("%d\n", listener.presses());
  return 0;
}
