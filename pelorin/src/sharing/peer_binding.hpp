#pragma once
// The Peer SDK's library as the program binds it: loaded at most once per run and only when it is signed
// by the running program's publisher, its eight functions bound by name, the records handed to init and
// who owns them.
//
// Every call of the SDK comes from the thread "sharing". The SDK may call the init answer callback on any
// thread of its own; the callback touches only its context (a one-answer channel and the answered flag).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quelk_core/channel.hpp"
#include "quelk_core/result.hpp"
#include "quelk_sys/file_check.hpp"
#include "sharing/peer_failure.hpp"
#include "sharing/peer_library.hpp"

namespace pelorin {

extern "C" {
typedef void* PeerHandle;
// (text, context): a null text means that init succeeded; a text says why it failed.
typedef void (*PeerAnswerCallback)(const char* text, void* context);

// The first record handed to init, in the layout of the platform's C interfaces.
struct PeerInitKeys {
  const char* public_key;
  const char* device_id;
  std::uint32_t tag;  // always 1
};

// The second record handed to init.
struct PeerInitClient {
  const char* client_kind;  // "native"
  std::uint32_t tag;        // always 0
  const char* sdk_version;
  const char* program_version;
};

typedef PeerHandle (*PeerCreateFn)(void);
typedef void (*PeerInitFn)(PeerHandle, const PeerInitKeys*, const PeerInitClient*, PeerAnswerCallback, void*);
typedef void (*PeerHandleFn)(PeerHandle);
typedef std::uint32_t (*PeerStatusFn)(PeerHandle);
typedef std::int32_t (*PeerRevokeFn)(const char* public_key, const char* device_id);
typedef const char* (*PeerVersionFn)(void);

// Called by the SDK once per init call, on any thread; a further call with the same context finds
// nothing and does nothing.
void init_answer_callback(const char* text, void* context) noexcept;
}

// The eight functions. Results that the program does not use (init, start, stop, destroy) are not read.
struct PeerApi {
  PeerCreateFn create = nullptr;
  PeerInitFn init = nullptr;
  PeerHandleFn start = nullptr;
  PeerHandleFn stop = nullptr;
  PeerHandleFn destroy = nullptr;
  PeerStatusFn get_status = nullptr;
  PeerRevokeFn revoke_consent = nullptr;
  PeerVersionFn get_peer_version = nullptr;
};

// The names of the eight functions in the order they are bound.
inline constexpr std::string_view kPeerFunctionNames[] = {"create",     "init",       "start",          "stop",
                                                          "destroy",    "get_status", "revoke_consent", "get_peer_version"};

// The program's public key for the partner: seven characters (six lower-case letters and "_") and a
// lower-case UUID. The same key goes to init and to revoke_consent.
std::string_view peer_public_key() noexcept;
constexpr bool is_peer_public_key(std::string_view key) noexcept {
  if (key.size() != 43) return false;
  for (std::size_t i = 0; i < 6; ++i)
    if (key[i] < 'a' || key[i] > 'z') return false;
  if (key[6] != '_') return false;
  for (std::size_t i = 7; i < 43; ++i) {
    const std::size_t at = i - 7;
    const char c = key[i];
    if (at == 8 || at == 13 || at == 18 || at == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// A text from the SDK: bytes that are not UTF-8 each become U+FFFD (one per invalid sequence); null
// gives an empty text.
std::string lossy_text(const char* text);

// The answer to one init call: none means success.
using InitAnswer = std::optional<std::string>;
using AnswerChannel = quelk::ChannelState<InitAnswer>;

// What an init call's answer goes to. The SDK is handed not its address but the number under which it
// is registered: the first answer takes it out and frees it, so a second call of the callback with the
// same context finds nothing and touches no freed memory. An init that the SDK never answers leaves it
// registered. Freeing it without an answer ends the channel empty.
struct InitContext {
  std::shared_ptr<AnswerChannel> answers;
  std::shared_ptr<std::atomic<bool>> answered;
  ~InitContext();
};
// Registers the context; gives the value to hand to init as its context. Numbers are never reused.
void* register_init_context(std::unique_ptr<InitContext> context);

// The two records of one init call with the five texts they point to, and the answered flag. Never moved:
// the records point into it.
struct InitRecord {
  std::string public_key, device_id, client_kind, sdk_version, program_version;
  PeerInitKeys keys{};
  PeerInitClient client{};
  std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);

  InitRecord() = default;
  InitRecord(const InitRecord&) = delete;
  InitRecord& operator=(const InitRecord&) = delete;
};

// The records of an init call; Init "a text for the Peer SDK holds a NUL character" when one of the five
// texts holds a NUL.
quelk::Result<std::unique_ptr<InitRecord>, PeerFailure> make_init_record(std::string_view device_id,
                                                                         std::string_view sdk_version,
                                                                         std::string_view program_version);

// Frees the records of init calls: their texts, records and shares of the answered flags.
void free_init_contexts(std::vector<std::unique_ptr<InitRecord>> records);

// One created SDK instance, owned by the thread "sharing".
class PeerInstance {
 public:
  PeerInstance(PeerHandle handle, const PeerApi& api) : handle_(handle), api_(api) {}
  PeerInstance(const PeerInstance&) = delete;
  PeerInstance& operator=(const PeerInstance&) = delete;
  ~PeerInstance();

  PeerHandle handle() const noexcept { return handle_; }
  void start() const { api_.start(handle_); }
  void stop() const { api_.stop(handle_); }
  std::uint32_t status() const { return api_.get_status(handle_); }
  // Calls init with the record, init_answer_callback and a new context; keeps the record. Gives the
  // channel that receives the answer.
  std::shared_ptr<AnswerChannel> init(std::unique_ptr<InitRecord> record);
  // Destroys the handle. The records are freed when every init call was answered; otherwise all of them
  // stay allocated for the rest of the run, since the SDK may still write through them or answer.
  void release();
  std::size_t init_calls() const noexcept { return records_.size(); }

 private:
  PeerHandle handle_;
  PeerApi api_;
  bool released_ = false;
  std::vector<std::unique_ptr<InitRecord>> records_;
};

// Why loading failed, before it becomes a PeerFailure.
struct PeerLoadError {
  enum class Kind : std::uint8_t { NotThere, SignatureUnread, NotTaken, System, NoFunction };
  Kind kind = Kind::NotThere;
  quelk::FileCheckError check{};  // SignatureUnread
  std::uint32_t code = 0;         // System
  std::string function;           // NoFunction
};
PeerFailure peer_failure_from_load(const PeerLoadError& error);

// The address of the export `name`; the name is handed to the system as a NUL-terminated copy.
void* resolve_peer_function(const LoadedLibrary& library, std::string_view name);
// The eight functions, or the name of the first one that the library does not export.
quelk::Result<PeerApi, std::string> resolve_peer_api(const LoadedLibrary& library);

struct LoadedPeer {
  PeerApi api;
  std::string sdk_version;  // from get_peer_version at load; empty when it gave null
  std::shared_ptr<LoadedLibrary> library;
};

// The load state of one run: not tried, loaded, or the failure.
class PeerBinding {
 public:
  PeerBinding(std::filesystem::path library_path, std::shared_ptr<quelk::FileChecks> files,
              std::shared_ptr<PeerLibrarySystem> system);

  // The first call checks and loads the library; later calls give the stored outcome (a failure as a
  // copy) without touching the file again.
  quelk::Result<const LoadedPeer*, PeerFailure> load_peer_library();
  bool tried() const noexcept { return !std::holds_alternative<std::monostate>(state_); }

 private:
  quelk::Result<LoadedPeer, PeerLoadError> load_once();

  std::filesystem::path path_;
  std::shared_ptr<quelk::FileChecks> files_;
  std::shared_ptr<PeerLibrarySystem> system_;
  std::variant<std::monostate, LoadedPeer, PeerFailure> state_;
};

}  // namespace pelorin
