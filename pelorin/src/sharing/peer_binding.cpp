/*
 * Loads the Peer SDK library only after checking that its signature names the program's own
 * publisher, binds its functions into a PeerApi, and runs its init calls.
 * PeerBinding::load_peer_library tries the load once and keeps either the LoadedPeer or a
 * PeerFailure. PeerInstance::init gives the SDK an InitRecord whose strings it points into,
 * together with a numbered context. init_answer_callback turns the SDK's answer into valid text
 * and sends it on the caller's AnswerChannel. Contexts, and records whose init went unanswered,
 * sit in process-wide stores that are never freed, so a late answer or write from the SDK finds
 * live memory.
 */
#include "sharing/peer_binding.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "quelk_sys/system_text.hpp"

#ifndef PELORIN_PEER_KEY
#error "PELORIN_PEER_KEY is set by pelorin/CMakeLists.txt"
#endif

namespace pelorin {

namespace {

constexpr std::string_view kPublicKey = PELORIN_PEER_KEY;
// The check runs at compile time, so a build with a malformed key fails before anything reaches
// the SDK.
static_assert(is_peer_public_key(kPublicKey), "the partner's public key must be 6 letters, '_' and a lower-case UUID");

// lossy_text appends this sequence in place of each invalid byte run.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Records of init calls that the SDK never answered: it may still write through them or call back with
// their context, so they live as long as the process. Reachable from here, they are kept, not leaked.
std::mutex& kept_mutex() {
  // Allocated and never deleted, so the mutex outlives static destruction, like the store it
  // guards.
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::unique_ptr<InitRecord>>& kept_records() {
  static auto* kept = new std::vector<std::unique_ptr<InitRecord>>;
  return *kept;
}

// The contexts of init calls that were not answered yet, by their numbers.
struct InitContexts {
  std::mutex mutex;
  // Starts at 1 and only grows, so no context handed out is null and a number is not reused within
  // a run.
  std::uintptr_t next = 1;
  std::map<std::uintptr_t, std::unique_ptr<InitContext>> waiting;
};
InitContexts& init_contexts() {
  static auto* contexts = new InitContexts;  // an answer may come while the process ends
  return *contexts;
}

// The helpers below each build a PeerLoadError of one kind, filling only the field that kind uses.
PeerLoadError load_error(PeerLoadError::Kind kind) {
  PeerLoadError e;
  e.kind = kind;
  return e;
}
PeerLoadError unread(const quelk::FileCheckError& check) {
  PeerLoadError e = load_error(PeerLoadError::Kind::SignatureUnread);
  e.check = check;
  return e;
}
PeerLoadError system_error(std::uint32_t code) {
  PeerLoadError e = load_error(PeerLoadError::Kind::System);
  e.code = code;
  return e;
}
PeerLoadError no_function(std::string name) {
  PeerLoadError e = load_error(PeerLoadError::Kind::NoFunction);
  e.function = std::move(name);
  return e;
}

// Texts bound for C strings are checked for NUL, because c_str() would end them there without
// notice.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::string_view peer_public_key() noexcept { return kPublicKey; }

// Copies valid UTF-8 unchanged and replaces each invalid part with kReplacement; a null pointer
// gives an empty string.
std::string lossy_text(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // need counts the continuation bytes, and lo and hi bound only the first one, which rules out
    // overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4); the lead bytes
    // C0, C1 and F5 to FF take the else branch.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // The longest valid beginning of a sequence becomes one replacement character.
    std::size_t j = i + 1;
    // Example: E2 82 AC is copied whole, while E2 82 41 stops at 41 with got 1, so E2 82 becomes
    // one replacement and 41 is read next as ASCII; a sequence cut off by the end of the text also
    // gives one replacement.
    std::size_t got = 0;
    while (got < need && j < n) {
      const unsigned char c = s[j];
      const unsigned char min = got == 0 ? lo : 0x80;
      const unsigned char max = got == 0 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(text + i, j - i);
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

// Closing the channel on destruction tells the waiter that no further answer comes, whether an
// answer was just sent or the context is dropped unanswered.
InitContext::~InitContext() {
  if (answers) answers->close();
}

// The SDK gets a number, not a pointer, so a repeated or late callback finds nothing in the map
// instead of touching freed memory.
void* register_init_context(std::unique_ptr<InitContext> context) {
  InitContexts& all = init_contexts();
  std::lock_guard lock(all.mutex);
  const std::uintptr_t number = all.next++;
  all.waiting.emplace(number, std::move(context));
  return reinterpret_cast<void*>(number);
}

extern "C" void init_answer_callback(const char* text, void* context) noexcept {
  try {
    InitAnswer answer;
    // A null text leaves the answer default-constructed, and that answer is still delivered when
    // the context is known.
    if (text != nullptr) answer = lossy_text(text);
    if (context == nullptr) return;
    std::unique_ptr<InitContext> owned;
    {
      InitContexts& all = init_contexts();
      std::lock_guard lock(all.mutex);
      const auto it = all.waiting.find(reinterpret_cast<std::uintptr_t>(context));
      if (it == all.waiting.end()) return;  // answered before, or never handed out
      owned = std::move(it->second);
      all.waiting.erase(it);
    }
    // The flag is shared with the InitRecord, so release() can see that this init has its answer
    // and its record may be freed.
    owned->answered->exchange(true);
    (void)owned->answers->send(std::move(answer));  // dropped when nobody waits any more
  } catch (...) {
    // No exception may reach the SDK's thread; a lost answer counts as no answer.
  }
}

quelk::Result<std::unique_ptr<InitRecord>, PeerFailure> make_init_record(std::string_view device_id,
                                                                         std::string_view sdk_version,
                                                                         std::string_view program_version) {
  const std::string_view public_key = peer_public_key();
  for (std::string_view t : {public_key, device_id, std::string_view("native"), sdk_version, program_version})
    if (holds_nul(t)) return quelk::err(PeerFailure::make(PeerFault::Init, "a text for the Peer SDK holds a NUL character"));
  auto r = std::make_unique<InitRecord>();
  r->public_key = public_key;
  r->device_id = device_id;
  r->client_kind = "native";
  r->sdk_version = sdk_version;
  r->program_version = program_version;
  // keys and client point into this record's own strings, so the record must stay unchanged and
  // outlive every SDK use of them; the unique_ptr keeps its address fixed.
  r->keys = PeerInitKeys{r->public_key.c_str(), r->device_id.c_str(), 1};
  r->client = PeerInitClient{r->client_kind.c_str(), 0, r->sdk_version.c_str(), r->program_version.c_str()};
  return r;
}

void free_init_contexts(std::vector<std::unique_ptr<InitRecord>> records) { records.clear(); }

std::shared_ptr<AnswerChannel> PeerInstance::init(std::unique_ptr<InitRecord> record) {
  auto answers = std::make_shared<AnswerChannel>();
  // The context is registered before api_.init, so an answer given during the call already finds
  // it.
  void* context = register_init_context(std::unique_ptr<InitContext>(new InitContext{answers, record->answered}));
  // The pointers are taken before the move; moving the unique_ptr leaves the record where it is,
  // so they stay valid.
  const PeerInitKeys* keys = &record->keys;
  const PeerInitClient* client = &record->client;
  records_.push_back(std::move(record));
  api_.init(handle_, keys, client, &init_answer_callback, context);
  return answers;
}

// Does its work only once, whether called directly or from the destructor.
void PeerInstance::release() {
  if (released_) return;
  released_ = true;
  bool all_answered = true;
  for (const auto& r : records_)
    if (!r->answered->load()) all_answered = false;
  if (api_.destroy) api_.destroy(handle_);
  std::vector<std::unique_ptr<InitRecord>> records = std::move(records_);
  records_.clear();
  // Only when every init has its answer can the SDK no longer use a record; otherwise all of this
  // instance's records go to the process-wide store.
  if (all_answered) {
    free_init_contexts(std::move(records));
    return;
  }
  std::lock_guard lock(kept_mutex());
  for (auto& r : records) kept_records().push_back(std::move(r));
}

PeerInstance::~PeerInstance() { release(); }

PeerFailure peer_failure_from_load(const PeerLoadError& error) {
  using K = PeerLoadError::Kind;
  switch (error.kind) {
    case K::NotThere:
      return PeerFailure::make(PeerFault::Missing, "the library of the Peer SDK is not there, or its path is not a full path");
    case K::SignatureUnread:
      return PeerFailure::make(PeerFault::Refused, "the library of the Peer SDK was not loaded: " + error.check.text(),
                               error.check.code);
    case K::NotTaken:
      return PeerFailure::make(PeerFault::Refused,
                               "the library of the Peer SDK is refused: the program does not take its signature");
    case K::System:
      return PeerFailure::make(PeerFault::Load,
                               "the library of the Peer SDK could not be loaded" + quelk::error_code_ending(error.code),
                               error.code);
    case K::NoFunction:
      return PeerFailure::make(PeerFault::Load, "the library of the Peer SDK has no function `" + error.function + "`");
  }
  // Reached only for a kind value outside the enumeration.
  return PeerFailure::make(PeerFault::Load, "the library of the Peer SDK could not be loaded");
}

void* resolve_peer_function(const LoadedLibrary& library, std::string_view name) {
  // The copy gives find a NUL-terminated name; a name holding NUL would be looked up cut short, so
  // it gives nullptr instead.
  const std::string copy(name);
  if (holds_nul(copy)) return nullptr;
  return library.find(copy.c_str());
}

quelk::Result<PeerApi, std::string> resolve_peer_api(const LoadedLibrary& library) {
  // found follows the order of kPeerFunctionNames, and the bind indices below must keep that
  // order.
  void* found[std::size(kPeerFunctionNames)] = {};
  for (std::size_t i = 0; i < std::size(kPeerFunctionNames); ++i) {
    found[i] = resolve_peer_function(library, kPeerFunctionNames[i]);
    // The first missing name becomes the error: for example, a library lacking the fourth name
    // fails with that name, and nothing is bound.
    if (found[i] == nullptr) return quelk::err(std::string(kPeerFunctionNames[i]));
  }
  PeerApi api;
  // memcpy copies the data pointer's bits into each function-pointer slot without a cast between
  // the two kinds; the static_assert checks that the sizes agree, shown for create.
  auto bind = [&](auto& slot, std::size_t i) { std::memcpy(&slot, &found[i], sizeof slot); };
  static_assert(sizeof(api.create) == sizeof(void*));
  bind(api.create, 0);
  bind(api.init, 1);
  bind(api.start, 2);
  bind(api.stop, 3);
  bind(api.destroy, 4);
  bind(api.get_status, 5);
  bind(api.revoke_consent, 6);
  bind(api.get_peer_version, 7);
  return api;
}

PeerBinding::PeerBinding(std::filesystem::path library_path, std::shared_ptr<quelk::FileChecks> files,
                         std::shared_ptr<PeerLibrarySystem> system)
    : path_(std::move(library_path)), files_(std::move(files)), system_(std::move(system)) {}

quelk::Result<const LoadedPeer*, PeerFailure> PeerBinding::load_peer_library() {
  // The outcome, success or failure, is stored in state_; once tried() reports a try, later calls
  // return it without loading again.
  if (!tried()) {
    auto outcome = load_once();
    if (outcome) {
      state_ = std::move(outcome).value();
    } else {
      state_ = peer_failure_from_load(outcome.error());
    }
  }
  if (const auto* failure = std::get_if<PeerFailure>(&state_)) return quelk::err(*failure);
  // The pointer refers into state_ and stays valid for as long as the binding keeps that state.
  return &std::get<LoadedPeer>(state_);
}

quelk::Result<LoadedPeer, PeerLoadError> PeerBinding::load_once() {
  using K = PeerLoadError::Kind;
  // Without a signature check nothing proves who made the file.
  if (!files_) return quelk::err(load_error(K::NotTaken));
  // Without a library system nothing can be loaded, and this is reported as not there.
  if (!system_) return quelk::err(load_error(K::NotThere));
  // The program's own signature is read first, because its publisher is the one the library must
  // match.
  auto own = files_->check_own_signature();
  if (!own) return quelk::err(unread(own.error()));

  std::error_code ec;
  // This form of exists does not throw; an error counts as not there, as a relative path does.
  if (!path_.is_absolute() || !std::filesystem::exists(path_, ec)) return quelk::err(load_error(K::NotThere));

  // Held from before its signature check to the end of the load, so the file checked is the file loaded.
  auto held = system_->hold(path_);
  if (!held) {
    if (held.error().not_found) return quelk::err(load_error(K::NotThere));
    return quelk::err(system_error(held.error().code));
  }
  auto theirs = files_->check_signature(path_);
  if (!theirs) return quelk::err(unread(theirs.error()));
  if (!quelk::same_publisher(*own, *theirs)) return quelk::err(load_error(K::NotTaken));
  auto library = system_->load(path_);
  // The hold ends right after the load, whether or not the load succeeded.
  held.value().reset();
  if (!library) return quelk::err(system_error(library.error()));

  auto api = resolve_peer_api(**library);
  if (!api) return quelk::err(no_function(api.error()));
  // The version text comes from the SDK and is made valid UTF-8 before it is kept.
  LoadedPeer peer{*api, lossy_text(api->get_peer_version()), std::move(library).value()};
  return peer;
}

}  // namespace pelorin
