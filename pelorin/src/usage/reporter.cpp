/*
 * Carries usage events and error reports to the analytics service. AnalyticsReporter makes its
 * client lazily from installation.json and a SinkMaker, and AnalyticsSink queues events for a
 * sending thread that posts them in batches of at most 100. Every event passes prepare_event on
 * the way out, which drops it while consent is off, fills in missing super-properties and masks
 * the profile folder. The sending thread's state lives in AnalyticsSink::Shared, which the thread
 * co-owns, so a sink whose destructor detaches the thread leaves it what it uses.
 * make_usage_client also installs a terminate handler that reports an uncaught exception before
 * the process aborts.
 */
#include "usage/reporter.hpp"

#include <cstdlib>
#include <deque>
#include <exception>
#include <thread>

#include "quelk_core/channel.hpp"

#include "quelk_core/log.hpp"
#include "quelk_core/utf8.hpp"
#include "version.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef PELORIN_ANALYTICS_HOST
// Without a host from the build the endpoint stays empty, and make_usage_client then refuses to
// make a client.
#define PELORIN_ANALYTICS_HOST ""
#endif
#ifndef PELORIN_ANALYTICS_KEY
#define PELORIN_ANALYTICS_KEY ""
#endif

namespace pelorin {

using quelk::usage::Properties;

AnalyticsSettings analytics_settings() {
  AnalyticsSettings s;
  s.endpoint = PELORIN_ANALYTICS_HOST;
  s.api_key = PELORIN_ANALYTICS_KEY;
  return s;
}
#undef PELORIN_ANALYTICS_HOST
#undef PELORIN_ANALYTICS_KEY

Properties super_properties(std::string_view installation_id, const quelk::Version& version, bool installed) {
  Properties p = Properties::object();
  quelk::usage::put_text(p, "installation_id", installation_id);
  quelk::usage::put_text(p, "app_version", version.text());
  quelk::usage::put_bool(p, "installed", installed);
  quelk::usage::put_text(p, "channel", "release");
  quelk::usage::put_bool(p, "$process_person_profile", false);
  return p;
}

bool prepare_event(Properties& properties, const Properties& supers, std::string_view profile,
                   const std::atomic<bool>& consent) {
  // Consent is checked first, so a dropped event is left unchanged.
  if (!consent.load()) return false;
  // The event's own values win: a super-property is copied only where its key is missing, so an
  // event with its own "channel" keeps it.
  for (const auto& [key, value] : supers.items())
    if (!properties.contains(key)) properties[key] = value;
  // An empty profile means no scrubbing at all.
  if (!profile.empty()) {
    quelk::usage::scrub_profile_path(properties, profile);
    std::string escaped;
    // Doubling each backslash matches the folder as it appears inside escaped text; e.g. C:\Home\a
    // becomes C:\\Home\\a.
    for (const char c : profile) {
      escaped.push_back(c);
      if (c == '\\') escaped.push_back('\\');
    }
    // The second pass runs only when the folder holds a backslash, because only then do the two
    // forms differ.
    if (escaped != profile) quelk::usage::scrub_profile_path(properties, escaped);
  }
  return true;
}

std::string profile_folder_text() {
#ifdef _WIN32
  // As Windows holds it (UTF-16): the narrow runtime call would give the ANSI code page's version of a
  // name outside it, which events never contain.
  const DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  // The first call asks for the size including the terminator; 0 means the variable is unset or
  // unreadable.
  if (size == 0) return {};
  std::wstring wide(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", wide.data(), size);
  // A result of 0, or one that no longer fits, gives no profile.
  if (n == 0 || n >= size) return {};
  // Converts only the n code units written, leaving out the terminator.
  const std::string text = quelk::utf8_of_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), n));
#else
  // Outside Windows USERPROFILE is tried first, then HOME.
  const char* value = std::getenv("USERPROFILE");
  if (!value) value = std::getenv("HOME");
  if (!value) return {};
  std::string text(value);
#endif
  // An empty folder or the root ("/", as HOME is for some services) is no profile: scrubbing it would
  // turn every slash of every text into %USERPROFILE%.
  if (text.find_first_not_of("/\\") == std::string::npos) return {};
  try {
    (void)nlohmann::json(text).dump();  // refuses text that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    // Text that fails UTF-8 checking gives no profile, so nothing is scrubbed.
    return {};
  }
  return text;
}

// ---- the sink ----

// Everything the sending thread touches, so that a thread left to finish a request at the end holds
// what it uses.
struct AnalyticsSink::Shared {
  AnalyticsSettings settings;
  Properties supers;
  std::string profile;
  ConsentFlag consent;
  std::mutex mutex;
  std::condition_variable wake;     // new events, a flush or the end
  std::condition_variable drained;  // the queue became empty, or the thread ended
  std::deque<Properties> queue;     // events in the service's form
  // Flush checks this as well as the queue, so an empty queue with a batch still in flight does
  // not count as sent.
  bool sending = false;             // a batch is under way
  // Set only by the destructor; it ends the sending loop and makes enqueue refuse events.
  bool closing = false;
  // Set by the sending thread as its last step, under the lock; flush and the destructor wait on
  // it.
  bool ended = false;
};

namespace {

// The service's event form: the name, distinct_id and the properties under "properties".
Properties service_event(const BuiltEvent& event, Properties properties) {
  Properties out = Properties::object();
  out["event"] = event.event;
  out["distinct_id"] = event.distinct_id;
  out["properties"] = std::move(properties);
  return out;
}

std::string event_body(std::string_view key, const std::vector<Properties>& events) {
  Properties body = Properties::object();
  body["api_key"] = key;
  body["batch"] = events;
  // Compact output; the replace handler substitutes invalid UTF-8 bytes instead of throwing in the
  // sending thread.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns why the post failed, or nothing when the service gave a 2xx answer.
std::optional<std::string> post_events(const AnalyticsSettings& settings, net::HttpAgent& agent,
                                       const std::vector<Properties>& events) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = settings.endpoint + "/batch/";
  request.headers = {{"content-type", "application/json"}};
  request.body = event_body(settings.api_key, events);
  request.time_limit = settings.request_limit;
  std::atomic<bool> never{false};
  net::BodyBuffer answer(65536, never);
  auto sent = agent.send(request, [&](std::string_view chunk) { return answer.append(chunk); });
  if (!sent) return std::move(sent).error().failure.text;
  if (sent->status < 200 || sent->status > 299)
    return "the service answered with the status " + std::to_string(sent->status);
  return std::nullopt;
}

void run_sending(const std::shared_ptr<AnalyticsSink::Shared>& shared) {
  auto agent = net::make_http_agent(shared->settings.agent);
  std::unique_lock lock(shared->mutex);
  for (;;) {
    // The predicate covers spurious wakeups and events queued before the thread started waiting.
    shared->wake.wait(lock, [&] { return shared->closing || !shared->queue.empty(); });
    // What is still queued at the end was given its chance by the flush: the end never waits for it.
    if (shared->closing) break;
    std::vector<Properties> batch;
    // E.g. 250 queued events go out as batches of 100, 100 and 50 on successive passes.
    while (!shared->queue.empty() && batch.size() < 100) {
      batch.push_back(std::move(shared->queue.front()));
      shared->queue.pop_front();
    }
    // Set before unlocking, so a flush that locks in the meantime sees a batch in flight.
    shared->sending = true;
    // The lock is released for the network, so enqueue and flush are not held up by a request.
    lock.unlock();
    // The hook runs on the sending side, so a consent withdrawn while events wait stops them too.
    std::vector<Properties> ready;
    for (Properties& e : batch)
      if (prepare_event(e["properties"], shared->supers, shared->profile, *shared->consent))
        ready.push_back(std::move(e));
    // A lost batch is not retried: usage data are best effort.
    if (!ready.empty()) (void)post_events(shared->settings, *agent, ready);
    lock.lock();
    shared->sending = false;
    // Drained is signalled only for an empty queue; flush's predicate also requires that no batch
    // is in flight.
    if (shared->queue.empty()) shared->drained.notify_all();
  }
  shared->queue.clear();
  // Set under the lock before notifying, so a waiter cannot miss it between its check and its
  // wait.
  shared->ended = true;
  shared->drained.notify_all();
}

}  // namespace

AnalyticsSink::AnalyticsSink(AnalyticsSettings settings, Properties supers, std::string profile,
                             ConsentFlag consent)
    : shared_(std::make_shared<Shared>()) {
  shared_->settings = std::move(settings);
  shared_->supers = std::move(supers);
  shared_->profile = std::move(profile);
  shared_->consent = std::move(consent);
  // The thread holds its own shared_ptr, keeping Shared alive after the sink is gone.
  auto started = quelk::spawn_thread("analytics", [shared = shared_] { run_sending(shared); });
  // When the thread cannot start, thread_ stays empty: enqueue then refuses every event and flush
  // returns at once.
  if (started) thread_.emplace(std::move(started).value());
}

AnalyticsSink::~AnalyticsSink() {
  std::unique_lock lock(shared_->mutex);
  // Closing plus the cleared queue makes a waiting thread leave its loop at the next wakeup.
  shared_->closing = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
  if (!thread_) return;
  // An idle thread ends at once; one with a request under way is left to end with that request (the
  // thread holds what it uses), so the end of the run never waits for the network beyond the flush.
  const bool ended = shared_->drained.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared_->ended; });
  lock.unlock();
  // Joined only once it has ended; otherwise detached, which its own reference to Shared allows.
  if (ended && thread_->joinable())
    thread_->join();
  else
    thread_->detach();
}

std::optional<std::string> AnalyticsSink::enqueue(Properties event) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!thread_) return std::string("the client's sending thread is not running");
    if (shared_->closing) return std::string("the client is closing");
    // With the default limit of 1000, the 1001st waiting event is refused.
    if (shared_->queue.size() >= shared_->settings.queue_limit) return std::string("the client's queue is full");
    shared_->queue.push_back(std::move(event));
  }
  // Notified after the lock is released, so the woken thread does not block on it straight away.
  shared_->wake.notify_all();
  return std::nullopt;
}

void AnalyticsSink::capture(const BuiltEvent& event) {
  // A full queue or a client that never started drops the event silently.
  (void)enqueue(service_event(event, event.properties));
}

bool AnalyticsSink::capture_blocking(const BuiltEvent& event) {
  // Checked before any work; prepare_event checks consent again just before the send.
  if (!shared_->consent->load()) return false;
  Properties e = service_event(event, event.properties);
  if (!prepare_event(e["properties"], shared_->supers, shared_->profile, *shared_->consent)) return false;
  // A fresh agent on the calling thread, so this event does not wait behind the queue.
  auto agent = net::make_http_agent(shared_->settings.agent);
  if (auto failure = post_events(shared_->settings, *agent, {std::move(e)})) {
    quelk::log_line("PostHog did not take " + event.event + ": " + *failure);
    return false;
  }
  return true;
}

void AnalyticsSink::capture_exception(const quelk::usage::ErrorCause& cause, const BuiltEvent& event) {
  // A copy, so the caller's event keeps its name.
  BuiltEvent exception = event;
  exception.event = "$exception";
  // The error first, then each error that caused it, at most 50 in all.
  Properties list = Properties::array();
  auto add = [&](const std::string& type, const std::string& value) {
    Properties entry = Properties::object();
    entry["type"] = type;
    entry["value"] = value;
    entry["mechanism"] = {{"handled", true}, {"synthetic", false}};
    list.push_back(std::move(entry));
  };
  // The first entry's type is the event's "kind" property, or "error" when it has none.
  add(event.properties.value("kind", std::string("error")), cause.text);
  for (const std::string& source : cause.sources) {
    // The limit counts the first entry too: e.g. 60 sources give the error plus 49 causes.
    if (list.size() >= kMaxCauses) break;
    add("cause", source);
  }
  exception.properties["$exception_list"] = std::move(list);
  // Unlike a usage event, a lost error report is said in the log.
  if (const auto failure = enqueue(service_event(exception, exception.properties)))
    quelk::log_line("an exception for error tracking is not sent: " + *failure);
}

void AnalyticsSink::flush() {
  if (!thread_) return;
  // The deadline is taken before locking, so time spent waiting for the mutex counts toward the
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + shared_->settings.flush_limit;
  std::unique_lock lock(shared_->mutex);
  shared_->wake.notify_all();
  // Returns at the deadline, once the thread has ended, or once the queue is empty with no batch
  // in flight.
  shared_->drained.wait_until(lock, deadline,
                              [&] { return shared_->ended || (shared_->queue.empty() && !shared_->sending); });
}

// ---- fatal faults ----

namespace {

// The sink that a fatal fault is told to. Never destroyed: the handler may run while the process
// takes itself down.
struct FaultWatch {
  std::mutex mutex;
  // Weak, so the watch does not keep a sink alive.
  std::weak_ptr<UsageSink> sink;
  std::string distinct_id;
  std::terminate_handler previous = nullptr;
};
FaultWatch& fault_watch() {
  static FaultWatch* watch = new FaultWatch;
  return *watch;
}

[[noreturn]] void capture_then_terminate() {
  // A second entry, for example from a nested terminate, skips the report and goes straight to the
  // previous handler and abort.
  static std::atomic<bool> entered{false};
  FaultWatch& watch = fault_watch();
  std::terminate_handler previous = nullptr;
  if (!entered.exchange(true)) {
    std::string text = "the program ended on a failure that nothing handled";
    // Without an active exception the default text stays; a non-standard exception also keeps it.
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        text = e.what();
      } catch (...) {
      }
    }
    std::shared_ptr<UsageSink> sink;
    std::string id;
    // A fault inside the watch's own lock must not hang the end.
    if (watch.mutex.try_lock()) {
      sink = watch.sink.lock();
      id = watch.distinct_id;
      // The previous handler is read only under the lock; when try_lock fails it stays null and
      // only abort follows.
      previous = watch.previous;
      watch.mutex.unlock();
    }
    // An expired sink gives an empty pointer, and then nothing is sent.
    if (sink) capture_fatal_fault(std::move(sink), id, text, kFatalFaultLimit);
  }
  // The chained handler runs; abort follows in case it returns.
  if (previous) previous();
  std::abort();
}

}  // namespace

void capture_fatal_fault(std::shared_ptr<UsageSink> sink, const std::string& distinct_id, const std::string& text,
                         std::chrono::milliseconds limit) {
  // On a thread of its own, so that a stuck transfer or a lock that the faulting thread held cannot
  // keep the process from ending.
  struct Job {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  // Shared with the thread, so a thread still running after the wait times out can still set done.
  auto job = std::make_shared<Job>();
  try {
    // Sink, id and text are captured by value, so the detached thread keeps its own copies past
    // this function.
    std::thread([sink, job, distinct_id, text] {
      BuiltEvent event;
      event.distinct_id = distinct_id;
      event.event = "$exception";
      sink->capture_exception(text, event);
      sink->flush();
      std::lock_guard lock(job->mutex);
      job->done = true;
      job->done_cv.notify_all();
    }).detach();
  } catch (...) {
    // Creating the thread can throw; then nothing is reported and the caller carries on.
    return;
  }
  std::unique_lock lock(job->mutex);
  // With kFatalFaultLimit, the process waits at most 2500 ms before going on to end.
  job->done_cv.wait_for(lock, limit, [&] { return job->done; });
}

void watch_fatal_faults(const std::shared_ptr<UsageSink>& sink, const std::string& distinct_id) {
  FaultWatch& watch = fault_watch();
  std::lock_guard lock(watch.mutex);
  watch.sink = sink;
  watch.distinct_id = distinct_id;
  // Chained in front of the handler that was there.
  std::terminate_handler before = std::set_terminate(capture_then_terminate);
  // Calling this twice cannot make capture_then_terminate its own previous handler.
  if (before != capture_then_terminate) watch.previous = before;
}

std::shared_ptr<UsageSink> make_usage_client(std::string_view installation_id, const quelk::Version& version,
                                             bool installed, ConsentFlag consent,
                                             std::optional<AnalyticsSettings> settings) {
  // Explicit settings replace those of the build.
  AnalyticsSettings s = settings ? std::move(*settings) : analytics_settings();
  if (s.endpoint.empty()) {
    quelk::log_line(std::string("the options of the PostHog client are refused: ") + std::string(kNoAnalyticsService));
    return nullptr;
  }
  const bool loopback = s.agent.allow_loopback_http && s.endpoint.starts_with("http://127.0.0.1");
  if (!s.endpoint.starts_with("https://") && !loopback) {
    quelk::log_line("the options of the PostHog client are refused: the endpoint is not an https address");
    return nullptr;
  }
  if (s.api_key.empty()) {
    quelk::log_line("the options of the PostHog client are refused: the project key is empty");
    return nullptr;
  }
  static std::atomic<bool> made{false};
  // Marked only after the settings checks pass, so a refused attempt does not use up the single
  // client; exchange lets only one concurrent caller through.
  if (made.exchange(true)) {
    quelk::log_line("the PostHog client cannot be set up: the client is already set up in this process");
    return nullptr;
  }
  auto sink = std::make_shared<AnalyticsSink>(std::move(s), super_properties(installation_id, version, installed),
                                              profile_folder_text(), std::move(consent));
  // The installation id also serves as the distinct id of fatal-fault reports.
  watch_fatal_faults(sink, std::string(installation_id));
  return sink;
}

SinkMaker default_sink_maker(AnalyticsSettings settings) {
  return [settings = std::move(settings)](const std::string& id, bool installed, ConsentFlag consent) {
    // A running version that does not parse falls back to a default Version.
    const auto version = quelk::Version::parse(running_version_text()).value_or(quelk::Version{});
    return make_usage_client(id, version, installed, std::move(consent), settings);
  };
}

// ---- the reporter ----

AnalyticsReporter::AnalyticsReporter(std::filesystem::path installation_path, bool installed, bool consent,
                                     SinkMaker maker, const RandomSource& random)
    : installation_path_(std::move(installation_path)),
      installed_(installed),
      consent_(std::make_shared<std::atomic<bool>>(consent)),
      maker_(std::move(maker)),
      launch_id_(random ? random() : std::nullopt) {}

bool AnalyticsReporter::client_filled() const { return filled_.load(); }

std::optional<UsageClient> AnalyticsReporter::client() {
  std::lock_guard lock(fill_mutex_);
  // Filled once even when fill fails: client_ then stays empty and is never made again.
  if (!filled_.load()) {
    client_ = fill();
    filled_.store(true);
  }
  return client_;
}

std::optional<UsageClient> AnalyticsReporter::fill() {
  std::optional<quelk::Installation> installation;
  std::string failure;
  auto bytes = quelk::read_whole_file(installation_path_);
  const std::string no_id = "no id can be made for it: the system's random source gave no bytes";
  auto create = [&] {
    // No id from the random source means no new file can be created.
    if (!launch_id_) {
      failure = no_id;
      return;
    }
    auto made = quelk::Installation::create(installation_path_, *launch_id_);
    if (made) {
      installation = std::move(made).value();
    } else {
      failure = made.error().text();
    }
  };
  // A missing file is created; another read error or unreadable content goes through set_aside
  // first.
  if (!bytes && bytes.error().not_found()) {
    create();
  } else {
    if (bytes) installation = quelk::Installation::read(*bytes);
    if (!installation) {
      const std::string unreadable = bytes ? "the file holds no installation" : bytes.error().text();
      if (!launch_id_) {
        // Without an id for a new file the unreadable one stays where it is.
        failure = no_id;
      } else if (quelk::set_aside(installation_path_)) {
        create();
      } else {
        failure = "the installation file is unreadable and cannot be set aside: " + unreadable;
      }
    }
  }
  if (!installation) {
    quelk::log_line("no usage data are sent in this launch: the installation file: " + failure);
    return std::nullopt;
  }
  std::shared_ptr<UsageSink> sink = maker_ ? maker_(installation->id, installed_, consent_) : nullptr;
  if (!sink) {
    quelk::log_line("no usage data are sent in this launch: no transport could be made");
    return std::nullopt;
  }
  // first_open_sent comes from the file, so a confirmed first open is not sent again.
  return UsageClient{installation->id, installation->first_open_sent, std::move(sink)};
}

std::optional<UsageClient> AnalyticsReporter::ready_client() const {
  // filled_ is checked without the lock, so callers before the fill return at once instead of
  // waiting on it.
  if (!consent_->load() || !filled_.load()) return std::nullopt;
  std::lock_guard lock(fill_mutex_);
  return client_;
}

void AnalyticsReporter::send(const UsageEvent& event) {
  auto c = ready_client();
  if (!c) return;
  c->sink->capture(build_usage_event(event, c->installation_id));
}

void AnalyticsReporter::start_launch_events(const AppLaunched& launched) {
  auto c = ready_client();
  if (!c) return;
  if (!c->first_open_sent)
    if (auto thread = start_first_open(*this)) thread->detach();  // nothing waits for it
  c->sink->capture(build_usage_event(launched, c->installation_id));
}

void AnalyticsReporter::flush() {
  if (!filled_.load()) return;
  std::optional<UsageClient> c;
  {
    std::lock_guard lock(fill_mutex_);
    c = client_;
  }
  // Flushed outside fill_mutex_, so other callers are not held for up to the flush limit.
  if (c && c->sink) c->sink->flush();
}

void AnalyticsReporter::set_consent(bool allowed) {
  consent_->store(allowed);
  // Turning consent on before any fill makes the client now; turning it off only stores the flag.
  if (allowed && !filled_.load()) (void)client();
}

void AnalyticsReporter::report_error(const quelk::usage::AppError& error, std::optional<quelk::usage::ErrorCause> cause) {
  auto c = ready_client();
  if (!c) return;
  // The fault only counts for SharingFailed, so each other kind is reported once per run and
  // sharing failures once per fault value.
  const std::uint8_t fault =
      error.kind == quelk::usage::AppErrorKind::SharingFailed ? error.fault : quelk::usage::AppError::kNoFault;
  const std::pair<std::uint8_t, std::uint8_t> key{static_cast<std::uint8_t>(error.kind), fault};
  {
    std::lock_guard lock(reported_mutex_);
    // E.g. (SharingFailed, 3) and (SharingFailed, 4) are both reported, but a second
    // (SharingFailed, 3) is not.
    for (const auto& k : reported_)
      if (k == key) return;
    reported_.push_back(key);
  }
  const BuiltEvent built = build_usage_event(AppErrorEvent{error}, c->installation_id);
  c->sink->capture(built);
  // Without a cause, the kind's own text is reported as the error.
  c->sink->capture_exception(cause ? *cause : quelk::usage::ErrorCause(KindOnly{error.kind}.text()), built);
}

// ---- first open ----

std::optional<quelk::ThreadHandle> start_first_open(AnalyticsReporter& reporter) {
  auto c = reporter.ready_client();
  if (!c || c->first_open_sent) return std::nullopt;
  BuiltEvent event = build_usage_event(AppFirstOpen{}, c->installation_id);
  auto started = quelk::spawn_thread(
      "first-open", [event = std::move(event), path = reporter.installation_path(), id = c->installation_id,
                     consent = reporter.consent(), sink = c->sink] {
        // Consent is checked again on the thread, because it may have been turned off since.
        if (!consent->load()) return;
        if (!sink->capture_blocking(event)) {
          quelk::log_line("app_first_open was not confirmed, and the next launch sends it again");
          return;
        }
        // first_open_sent is written only after the service took the event.
        auto written = quelk::Installation::write(path, id, true);
        if (!written)
          quelk::log_line("app_first_open was confirmed and cannot be written down, so the next launch sends it again: " +
                          written.error().text());
      });
  if (!started) {
    quelk::log_line("app_first_open is not sent in this launch: its thread could not be started: " +
                    started.error().text());
    return std::nullopt;
  }
  return std::move(started).value();
}

// ---- uninstall ----

bool report_uninstalled(const std::filesystem::path& installation_path, const SinkMaker& maker,
                        std::chrono::milliseconds limit) {
  auto bytes = quelk::read_whole_file(installation_path);
  // A missing or unreadable file sends nothing.
  if (!bytes) return false;
  const auto installation = quelk::Installation::read(*bytes);
  if (!installation) return false;
  return report_uninstalled(*installation, maker, limit);
}

bool report_uninstalled(const quelk::Installation& installation, const SinkMaker& maker,
                        std::chrono::milliseconds limit) {
  if (!maker) return false;
  // A fresh flag set on, independent of any reporter's consent.
  auto consent = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<UsageSink> sink = maker(installation.id, true, consent);
  if (!sink) return false;
  auto [tx, rx] = quelk::channel<bool>();
  auto started = quelk::spawn_thread(
      "uninstalled", [sink, tx = tx, event = build_usage_event(AppUninstalled{}, installation.id)] {
        (void)tx.send(sink->capture_blocking(event));
      });
  if (!started) return false;
  std::move(started).value().detach();  // the hook stops waiting at the limit; the thread may go on
  // Waits for the thread's answer; a timeout or a failed send gives false.
  return rx.recv_for(limit).value_or(false);
}

}  // namespace pelorin
