// Start-up time: from starting a program to its first top-level window with the given title prefix
// being mapped on the X display, in milliseconds. The program is ended (SIGTERM, then SIGKILL) once
// the window is there.
//
//   bench_startup --title PREFIX [--timeout-s S] -- PROGRAM [ARGS...]
//
// Run it on a display without a window manager: the map of a top-level window is then reported to
// the root window's listeners directly.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool titled(Display* d, Window w, const std::string& prefix) {
  char* name = nullptr;
  bool match = false;
  if (XFetchName(d, w, &name) && name) match = std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
  if (name) XFree(name);
  return match;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may be gone before it is asked about

}  // namespace

int main(int argc, char** argv) {
  std::string prefix;
  double timeout_s = 20;
  int first = argc;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--") {
      first = i + 1;
      break;
    }
    if (i + 1 >= argc) break;
    if (k == "--title") prefix = argv[++i];
    else if (k == "--timeout-s") timeout_s = std::atof(argv[++i]);
  }
  if (prefix.empty() || first >= argc) {
    std::fprintf(stderr, "usage: bench_startup --title PREFIX [--timeout-s S] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);

  const double start = now_ms();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[first], argv + first);
    _exit(127);
  }
  double mapped = -1;
  while (mapped < 0) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && titled(d, e.xmap.window, prefix)) {
        mapped = now_ms() - start;
        break;
      }
    }
    if (mapped >= 0) break;
    const double left = start + timeout_s * 1e3 - now_ms();
    if (left <= 0 || waitpid(child, nullptr, WNOHANG) == child) break;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left < 50 ? left + 1 : 50));
  }
  kill(child, SIGTERM);
  for (int i = 0; i < 100 && waitpid(child, nullptr, WNOHANG) == 0; ++i) usleep(20000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  XCloseDisplay(d);
  if (mapped < 0) {
    std::fprintf(stderr, "no window titled \"%s\" was mapped\n", prefix.c_str());
    return 1;
  }
  std::printf("%.1f\n", mapped);
  return 0;
}
