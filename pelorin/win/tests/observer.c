/* The wine tests' own Win32 program, apart from the program under test.
 *
 *   observer window LOG X Y WIDTH HEIGHT
 *     A plain top-level window at that place on the screen. Every button press it receives is
 *     appended to LOG as "press BUTTON X Y MS" (screen pixels; milliseconds since the window showed),
 *     so a test counts clicks and reads where they landed. It runs until it is closed.
 *   observer tray CLASS_PREFIX ID
 *     Asks the system where the notification icon ID of each top-level window whose class name starts
 *     with CLASS_PREFIX lies (Shell_NotifyIconGetRect), one line a window: "icon LEFT TOP RIGHT
 *     BOTTOM", or "no-icon HRESULT" when the system knows no such icon. Then the visible windows that
 *     show the icons: "tray CLASS|TITLE|LEFT|TOP|RIGHT|BOTTOM".
 *   observer menu
 *     Prints where the shown popup menu lies: "menu LEFT TOP RIGHT BOTTOM"; exits with 1 when none is
 *     shown.
 *   observer setting AREA
 *     Tells every top-level window that the system setting AREA changed (WM_SETTINGCHANGE with the
 *     area's name, as Windows sends "ImmersiveColorSet" when the user picks light or dark).
 *   observer dialog TITLE [close]
 *     Finds the system's message box (a dialog of class #32770) with that caption and prints the texts
 *     of its static controls, "text TEXT" a line; with "close", presses its OK button. Exits with 1
 *     when there is none.
 *   observer client TITLE
 *     Prints where the client area of the top-level window with that title lies on the screen:
 *     "client LEFT TOP WIDTH HEIGHT"; exits with 1 when there is no such window.
 *   observer frame TITLE
 *     Prints what the frame of the top-level window with that title offers and where it lies: "frame
 *     maximize M sizing S outer LEFT TOP RIGHT BOTTOM", M and S 1 or 0 (WS_MAXIMIZEBOX, WS_THICKFRAME);
 *     exits with 1 when there is no such window.
 *   observer focus TITLE
 *     Prints which windows the thread of the top-level window with that title holds as its active
 *     window and its keyboard focus, as that thread itself sees them (GetGUIThreadInfo), and which
 *     window is in the foreground: "focus|ACTIVE|FOCUS|FOREGROUND", each a window's title, "-" for
 *     none; exits with 1 when there is no such window or the system cannot tell.
 *   observer app-id TITLE
 *     Prints the application user model id that the process of the top-level window with that title
 *     has set, asked inside that process (GetCurrentProcessExplicitAppUserModelID on a thread started
 *     there): "app-id ID", or "no-app-id HRESULT" when it has none; exits with 1 when it cannot ask.
 */
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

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

static const wchar_t *icon_class_prefix;
static UINT icon_id;

static BOOL CALLBACK print_icon(HWND w, LPARAM unused) {
  wchar_t cls[128] = L"", title[256] = L"";
  RECT r = {0};
  (void)unused;
  GetClassNameW(w, cls, 128);
  if (wcsncmp(cls, icon_class_prefix, wcslen(icon_class_prefix)) == 0) {
    NOTIFYICONIDENTIFIER id = {0};
    id.cbSize = sizeof id;
    id.hWnd = w;
    id.uID = icon_id;
    HRESULT hr = Shell_NotifyIconGetRect(&id, &r);
    if (SUCCEEDED(hr)) printf("icon %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    else printf("no-icon 0x%08lx\n", (unsigned long)hr);
  } else if (IsWindowVisible(w) && (wcsstr(cls, L"tray") || wcsstr(cls, L"Tray"))) {
    GetWindowTextW(w, title, 256);
    GetWindowRect(w, &r);
    printf("tray %ls|%ls|%ld|%ld|%ld|%ld\n", cls, title, r.left, r.top, r.right, r.bottom);
  }
  return TRUE;
}

static int list_tray(const wchar_t *prefix, UINT id) {
  icon_class_prefix = prefix;
  icon_id = id;
  EnumWindows(print_icon, 0);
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

static int print_menu(void) {
  HWND w = FindWindowW(L"#32768", NULL);
  RECT r;
  if (!w || !IsWindowVisible(w) || !GetWindowRect(w, &r)) return 1;
  printf("menu %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  fflush(stdout);
  return 0;
}

static int announce_setting(const wchar_t *area) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)area, SMTO_ABORTIFHUNG, 5000, &answer)
             ? 0
             : 1;
}

static BOOL CALLBACK print_static(HWND w, LPARAM unused) {
  wchar_t cls[32] = L"", text[1024] = L"";
  (void)unused;
  GetClassNameW(w, cls, 32);
  if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(w, text, 1024) > 0) printf("text %ls\n", text);
  return TRUE;
}

static int handle_dialog(const wchar_t *title, BOOL close) {
  HWND w = FindWindowW(L"#32770", title);
  if (!w || !IsWindowVisible(w)) return 1;
  EnumChildWindows(w, print_static, 0);
  fflush(stdout);
  if (close) PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(w, IDOK));
  return 0;
}

static int print_frame(const wchar_t *title) {
  HWND w = FindWindowW(NULL, title);
  if (!w) return 1;
  const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  RECT r;
  if (!GetWindowRect(w, &r)) return 1;
  printf("frame maximize %d sizing %d outer %ld %ld %ld %ld\n", (style & WS_MAXIMIZEBOX) ? 1 : 0,
         (style & WS_THICKFRAME) ? 1 : 0, r.left, r.top, r.right, r.bottom);
  fflush(stdout);
  return 0;
}

static void print_title(HWND w) {
  wchar_t title[256] = L"";
  if (!w) {
    printf("|-");
    return;
  }
  GetWindowTextW(w, title, 256);
  printf("|%ls", title);
}

static int print_focus(const wchar_t *title) {
  HWND w = FindWindowW(NULL, title);
  if (!w) return 1;
  const DWORD thread = GetWindowThreadProcessId(w, NULL);
  GUITHREADINFO info = {0};
  info.cbSize = sizeof info;
  if (!thread || !GetGUIThreadInfo(thread, &info)) return 1;
  printf("focus");
  print_title(info.hwndActive);
  print_title(info.hwndFocus);
  print_title(GetForegroundWindow());
  printf("\n");
  fflush(stdout);
  return 0;
}

/* Where shell32 lies in the other process: its functions lie at the same distance from there. */
static BYTE *remote_shell32(HANDLE process) {
  HMODULE modules[1024];
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, modules, sizeof(modules), &needed, LIST_MODULES_ALL)) return NULL;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
    wchar_t name[MAX_PATH] = L"";
    if (GetModuleBaseNameW(process, modules[i], name, MAX_PATH) && _wcsicmp(name, L"shell32.dll") == 0)
      return (BYTE *)modules[i];
  }
  return NULL;
}

static int print_app_id(const wchar_t *title) {
  HWND w = FindWindowW(NULL, title);
  DWORD pid = 0;
  if (!w || !GetWindowThreadProcessId(w, &pid)) return 1;
  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                   PROCESS_VM_READ | PROCESS_VM_WRITE,
                               FALSE, pid);
  if (!process) return 1;
  HMODULE own = LoadLibraryW(L"shell32.dll");
  FARPROC get = own ? GetProcAddress(own, "GetCurrentProcessExplicitAppUserModelID") : NULL;
  BYTE *there = remote_shell32(process);
  void *slot = VirtualAllocEx(process, NULL, sizeof(wchar_t *), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  int status = 1;
  if (get && there && slot) {
    LPTHREAD_START_ROUTINE start = (LPTHREAD_START_ROUTINE)(void *)(there + ((BYTE *)(void *)get - (BYTE *)own));
    HANDLE thread = CreateRemoteThread(process, NULL, 0, start, slot, 0, NULL);
    DWORD hr = 0;
    if (thread && WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0 && GetExitCodeThread(thread, &hr)) {
      wchar_t *text = NULL;
      wchar_t id[256];
      size_t n = 0;
      if ((HRESULT)hr < 0) {
        printf("no-app-id 0x%08lx\n", (unsigned long)hr);
        status = 0;
      } else if (ReadProcessMemory(process, slot, &text, sizeof(text), NULL) && text) {
        while (n < 255 && ReadProcessMemory(process, text + n, &id[n], sizeof(wchar_t), NULL) && id[n] != 0) ++n;
        id[n] = 0;
        printf("app-id %ls\n", id);
        status = 0;
      }
    }
    if (thread) CloseHandle(thread);
  }
  if (slot) VirtualFreeEx(process, slot, 0, MEM_RELEASE);
  CloseHandle(process);
  fflush(stdout);
  return status;
}

int wmain(int argc, wchar_t **argv) {
  if (argc == 7 && wcscmp(argv[1], L"window") == 0) {
    return run_window(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]));
  }
  if (argc == 4 && wcscmp(argv[1], L"tray") == 0) return list_tray(argv[2], (UINT)_wtoi(argv[3]));
  if (argc == 3 && wcscmp(argv[1], L"client") == 0) return print_client(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"frame") == 0) return print_frame(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"app-id") == 0) return print_app_id(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"focus") == 0) return print_focus(argv[2]);
  if (argc == 2 && wcscmp(argv[1], L"menu") == 0) return print_menu();
  if (argc == 3 && wcscmp(argv[1], L"setting") == 0) return announce_setting(argv[2]);
  if ((argc == 3 || argc == 4) && wcscmp(argv[1], L"dialog") == 0) {
    return handle_dialog(argv[2], argc == 4 && wcscmp(argv[3], L"close") == 0);
  }
  fprintf(stderr,
          "usage: observer window LOG X Y WIDTH HEIGHT | observer tray CLASS_PREFIX ID | observer menu |\n"
          "       observer setting AREA | observer dialog TITLE [close] | observer client TITLE |\n"
          "       observer frame TITLE | observer app-id TITLE | observer focus TITLE\n");
  return 2;
}
