/* The wine tests' own Win32 program, apart from the program under test.
 *
 *   observer window LOG X Y WIDTH HEIGHT
 *     A plain top-level window at that place on the screen. Every button press it receives is
 *     appended to LOG as "press BUTTON X Y MS" (screen pixels; milliseconds since the window showed),
 *     so a test counts clicks and reads where they landed. It runs until it is closed.
 *   observer tray
 *     Prints the windows of the system's notification area as Win32 sees them, one a line:
 *     "window CLASS|TITLE|LEFT|TOP|RIGHT|BOTTOM", the tray window first, then its children.
 *   observer client TITLE
 *     Prints where the client area of the top-level window with that title lies on the screen:
 *     "client LEFT TOP WIDTH HEIGHT"; exits with 1 when there is no such window.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static FILE *log_file;
static DWORD shown_at;

static void note_press(const char *button, POINT p) {
  fprintf(log_file, "press %s %ld %ld %lu\n", button, p.x, p.y, (unsigned long)(GetTickCount() - shown_at));
  fflush(log_file);
}

static LRESULT CALLBACK observer_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  POINT p;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      p.x = (short)LOWORD(lp);
      p.y = (short)HIWORD(lp);
      ClientToScreen(w, &p);
      note_press(msg == WM_LBUTTONDOWN ? "left" : msg == WM_RBUTTONDOWN ? "right" : "middle", p);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

static int run_window(const wchar_t *log_path, int x, int y, int width, int height) {
  log_file = _wfopen(log_path, L"a");
  if (!log_file) return 2;
  WNDCLASSW wc = {0};
  /* no CS_DBLCLKS: a second press soon after the first stays a press */
  wc.lpfnWndProc = observer_proc;
  wc.hInstance = GetModuleHandleW(NULL);
  wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = L"PelorinTestObserver";
  if (!RegisterClassW(&wc)) return 3;
  HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Pelorin test observer", WS_POPUP | WS_BORDER,
                           x, y, width, height, NULL, NULL, wc.hInstance, NULL);
  if (!w) return 4;
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  shown_at = GetTickCount();
  fprintf(log_file, "ready %ld %ld %ld %ld\n", (long)x, (long)y, (long)width, (long)height);
  fflush(log_file);
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  fclose(log_file);
  return 0;
}

static void print_window(HWND w) {
  wchar_t cls[128] = L"", title[256] = L"";
  RECT r = {0};
  GetClassNameW(w, cls, 128);
  GetWindowTextW(w, title, 256);
  GetWindowRect(w, &r);
  printf("window %ls|%ls|%ld|%ld|%ld|%ld\n", cls, title, r.left, r.top, r.right, r.bottom);
}

static BOOL CALLBACK print_child(HWND w, LPARAM unused) {
  (void)unused;
  print_window(w);
  return TRUE;
}

static int list_tray(void) {
  HWND tray = FindWindowW(L"Shell_TrayWnd", NULL);
  if (!tray) return 1;
  print_window(tray);
  EnumChildWindows(tray, print_child, 0);
  fflush(stdout);
  return 0;
}

static int print_client(const wchar_t *title) {
  HWND w = FindWindowW(NULL, title);
  RECT r;
  POINT origin = {0, 0};
  if (!w || !GetClientRect(w, &r) || !ClientToScreen(w, &origin)) return 1;
  printf("client %ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
  fflush(stdout);
  return 0;
}

int wmain(int argc, wchar_t **argv) {
  if (argc == 7 && wcscmp(argv[1], L"window") == 0) {
    return run_window(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]));
  }
  if (argc == 2 && wcscmp(argv[1], L"tray") == 0) return list_tray();
  if (argc == 3 && wcscmp(argv[1], L"client") == 0) return print_client(argv[2]);
  fprintf(stderr, "usage: observer window LOG X Y WIDTH HEIGHT | observer tray | observer client TITLE\n");
  return 2;
}
