/* A stand-in for the partner's Peer SDK: the eight functions with answers that the tests script through
 * the peer_test_* control functions, and a record of every call. Built as peer_ffi.so / peer_ffi.dll, and
 * once more without revoke_consent (PEER_TEST_WITHOUT_REVOKE). */

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#define PEER_EXPORT __declspec(dllexport)
#else
#define PEER_EXPORT __attribute__((visibility("default")))
#endif

/* The records as the SDK declares them: C layout, natural alignment. */
struct keys_record {
  const char* public_key;
  const char* device_id;
  uint32_t tag;
};
struct client_record {
  const char* client_kind;
  uint32_t tag;
  const char* sdk_version;
  const char* program_version;
};
typedef void (*answer_fn)(const char* text, void* context);

enum { kMaxHandles = 256, kMaxPending = 64, kMaxStatuses = 32, kText = 512 };
enum { kAnswerNow = 0, kNever = 1 };

struct handle_slot {
  int live;
};

static struct handle_slot handles[kMaxHandles];
static int handles_made;
static int misuse;

static int create_gives_null;
static int init_mode;
static char init_text[kText];
static int init_text_set;
static const char* version_text = "7.1.0";

static struct {
  answer_fn callback;
  void* context;
} pending[kMaxPending];
static int pending_count;

static uint32_t statuses[kMaxStatuses];
static int status_count;
static int status_next;

static int32_t revoke_answer;

static int calls_create, calls_init, calls_start, calls_stop, calls_destroy, calls_status, calls_revoke;
static char last_init[4 * kText];
static char last_revoke[2 * kText];

static struct handle_slot* check(void* handle) {
  struct handle_slot* h = (struct handle_slot*)handle;
  if (h < handles || h >= handles + kMaxHandles || !h->live) {
    ++misuse;
    return NULL;
  }
  return h;
}

/* ---- the eight functions ---- */

PEER_EXPORT void* create(void) {
  ++calls_create;
  if (create_gives_null || handles_made >= kMaxHandles) return NULL;
  handles[handles_made].live = 1;
  return &handles[handles_made++];
}

PEER_EXPORT int32_t init(void* handle, const struct keys_record* keys, const struct client_record* client,
                         answer_fn callback, void* context) {
  ++calls_init;
  check(handle);
  snprintf(last_init, sizeof last_init,
           "public_key=%s;device_id=%s;keys_tag=%u;client_kind=%s;client_tag=%u;sdk_version=%s;program_version=%s",
           keys->public_key, keys->device_id, (unsigned)keys->tag, client->client_kind, (unsigned)client->tag,
           client->sdk_version, client->program_version);
  if (init_mode == kNever) {
    if (pending_count < kMaxPending) {
      pending[pending_count].callback = callback;
      pending[pending_count].context = context;
      ++pending_count;
    }
    return 0;
  }
  callback(init_text_set ? init_text : NULL, context);
  return 0;
}

PEER_EXPORT int32_t start(void* handle) {
  ++calls_start;
  check(handle);
  return 0;
}

PEER_EXPORT int32_t stop(void* handle) {
  ++calls_stop;
  check(handle);
  return 0;
}

PEER_EXPORT int32_t destroy(void* handle) {
  ++calls_destroy;
  struct handle_slot* h = check(handle);
  if (h) h->live = 0;
  return 0;
}

PEER_EXPORT uint32_t get_status(void* handle) {
  ++calls_status;
  check(handle);
  if (status_count == 0) return 3;
  if (status_next < status_count) return statuses[status_next++];
  return statuses[status_count - 1];
}

#ifndef PEER_TEST_WITHOUT_REVOKE
PEER_EXPORT int32_t revoke_consent(const char* public_key, const char* device_id) {
  ++calls_revoke;
  snprintf(last_revoke, sizeof last_revoke, "%s;%s", public_key, device_id);
  return revoke_answer;
}
#endif

PEER_EXPORT const char* get_peer_version(void) { return version_text; }

/* ---- control ---- */

PEER_EXPORT void peer_test_reset(void) {
  memset(handles, 0, sizeof handles);
  handles_made = 0;
  misuse = 0;
  create_gives_null = 0;
  init_mode = kAnswerNow;
  init_text_set = 0;
  pending_count = 0;
  status_count = 0;
  status_next = 0;
  revoke_answer = 0;
  calls_create = calls_init = calls_start = calls_stop = calls_destroy = calls_status = calls_revoke = 0;
  last_init[0] = 0;
  last_revoke[0] = 0;
  version_text = "7.1.0";
}

/* NULL: get_peer_version gives null. Read by the program when it loads the library. */
PEER_EXPORT void peer_test_set_version(const char* text) {
  static char copy[kText];
  if (text == NULL) {
    version_text = NULL;
    return;
  }
  snprintf(copy, sizeof copy, "%s", text);
  version_text = copy;
}

PEER_EXPORT void peer_test_create_gives_null(int on) { create_gives_null = on; }

/* text NULL: init succeeds; else init fails with the text. */
PEER_EXPORT void peer_test_answer_init_with(const char* text) {
  init_mode = kAnswerNow;
  init_text_set = text != NULL;
  if (text) snprintf(init_text, sizeof init_text, "%s", text);
}

PEER_EXPORT void peer_test_never_answer_init(void) { init_mode = kNever; }

/* Answers every init call that was kept unanswered; gives how many. */
PEER_EXPORT int peer_test_answer_pending(const char* text) {
  int n = pending_count;
  for (int i = 0; i < n; ++i) pending[i].callback(text, pending[i].context);
  pending_count = 0;
  return n;
}

PEER_EXPORT void peer_test_push_status(uint32_t state) {
  if (status_count < kMaxStatuses) statuses[status_count++] = state;
}

PEER_EXPORT void peer_test_revoke_answers(int32_t answer) { revoke_answer = answer; }

/* Calls of "create", "init", "start", "stop", "destroy", "get_status", "revoke_consent"; "misuse" counts
 * calls with a handle that create never gave or destroy already took; "live" the handles not destroyed. */
PEER_EXPORT int peer_test_count(const char* what) {
  if (strcmp(what, "create") == 0) return calls_create;
  if (strcmp(what, "init") == 0) return calls_init;
  if (strcmp(what, "start") == 0) return calls_start;
  if (strcmp(what, "stop") == 0) return calls_stop;
  if (strcmp(what, "destroy") == 0) return calls_destroy;
  if (strcmp(what, "get_status") == 0) return calls_status;
  if (strcmp(what, "revoke_consent") == 0) return calls_revoke;
  if (strcmp(what, "misuse") == 0) return misuse;
  if (strcmp(what, "live") == 0) {
    int live = 0;
    for (int i = 0; i < handles_made; ++i) live += handles[i].live;
    return live;
  }
  return -1;
}

PEER_EXPORT const char* peer_test_last_init(void) { return last_init; }
PEER_EXPORT const char* peer_test_last_revoke(void) { return last_revoke; }
