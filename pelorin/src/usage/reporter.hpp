#pragma once
// The one door through which usage events and error reports leave for the analytics service: nothing
// while the user's consent is off, the analytics client made at most once in a process, each kind of
// error reported once per run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/https.hpp"
#include "quelk_core/installation.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_core/version.hpp"
#include "services/usage.hpp"
#include "usage/events.hpp"

namespace pelorin {

using ConsentFlag = std::shared_ptr<std::atomic<bool>>;

// How events reach the analytics client.
class UsageSink {
 public:
  virtual ~UsageSink() = default;
  // Queues the event; never waits for the network.
  virtual void capture(const BuiltEvent& event) = 0;
  // Sends the event on the calling thread; true only when the service took it.
  virtual bool capture_blocking(const BuiltEvent& event) = 0;
  // Queues a "$exception" event for the cause and its chain of causes with the event's distinct id and
  // properties.
  virtual void capture_exception(const quelk::usage::ErrorCause& cause, const BuiltEvent& event) = 0;
  // Waits until the queue is sent, at most the flush time limit.
  virtual void flush() = 0;
};

struct AnalyticsSettings {
  std::string endpoint;  // "https://" and the ingestion host
  std::string api_key;   // never logged
  std::chrono::milliseconds request_limit{5000};
  std::chrono::milliseconds flush_limit{2000};
  std::size_t queue_limit = 1000;  // events beyond it are dropped
  net::HttpAgentConfig agent = net::http_agent_config();
};

// The settings of this build (its endpoint and project key). Only a release build names the service:
// any other build has no endpoint, so a development run sends nothing anywhere.
AnalyticsSettings analytics_settings();
// Why a build without an endpoint makes no client.
inline constexpr std::string_view kNoAnalyticsService = "this build names no analytics service";

// What the client adds to every event, each only where the event lacks the key.
quelk::usage::Properties super_properties(std::string_view installation_id, const quelk::Version& version,
                                          bool installed);

// The hook run on every event before it goes out: false drops it (consent off). Adds the super-properties
// and replaces the profile folder (plain and with its backslashes doubled) by "%USERPROFILE%".
bool prepare_event(quelk::usage::Properties& properties, const quelk::usage::Properties& supers,
                   std::string_view profile, const std::atomic<bool>& consent);

// The user's profile folder as events must not show it: USERPROFILE (HOME where that is unset outside
// Windows); empty when missing, not valid text, empty or only slashes (the root is no profile).
std::string profile_folder_text();

// The analytics client: a bounded queue and a sending thread of its own, posting batches of events.
class AnalyticsSink final : public UsageSink {
 public:
  AnalyticsSink(AnalyticsSettings settings, quelk::usage::Properties supers, std::string profile,
                ConsentFlag consent);
  // Drops what is still queued; a thread that is still sending is left to end with its request.
  ~AnalyticsSink() override;

  void capture(const BuiltEvent& event) override;
  bool capture_blocking(const BuiltEvent& event) override;
  void capture_exception(const quelk::usage::ErrorCause& cause, const BuiltEvent& event) override;
  void flush() override;

  struct Shared;

 private:
  // Queues an event in the service's form; why it was not queued, otherwise.
  std::optional<std::string> enqueue(quelk::usage::Properties event);


  std::shared_ptr<Shared> shared_;
  std::optional<quelk::ThreadHandle> thread_;
};

// The most entries an exception report carries: the error and the errors that caused it.
inline constexpr std::size_t kMaxCauses = 50;

// How long the end of the process waits for the report of a fatal fault to go out.
inline constexpr std::chrono::milliseconds kFatalFaultLimit{2500};

// Sends a "$exception" event for a fatal fault through the sink and waits for its flush at most
// `limit`; the work runs on a thread of its own, which is left behind when it takes longer.
void capture_fatal_fault(std::shared_ptr<UsageSink> sink, const std::string& distinct_id, const std::string& text,
                         std::chrono::milliseconds limit);

// Reports a fatal fault (an exception that nothing caught) through the sink before the process ends;
// chained in front of the handler that was installed.
void watch_fatal_faults(const std::shared_ptr<UsageSink>& sink, const std::string& distinct_id);

// Makes the analytics client of this process; nothing (with a log line) when its settings are refused
// or one was made already. Fatal faults are reported through it from then on.
std::shared_ptr<UsageSink> make_usage_client(std::string_view installation_id, const quelk::Version& version,
                                             bool installed, ConsentFlag consent,
                                             std::optional<AnalyticsSettings> settings = std::nullopt);

struct UsageClient {
  std::string installation_id;
  bool first_open_sent = false;
  std::shared_ptr<UsageSink> sink;
};

// Makes the sink once the installation id is known.
using SinkMaker = std::function<std::shared_ptr<UsageSink>(const std::string& installation_id, bool installed,
                                                           ConsentFlag consent)>;

class AnalyticsReporter final : public UsageReporter {
 public:
  // The launch id is 16 bytes from `random` (the system's random source); none when it gives nothing.
  using RandomSource = std::function<std::optional<quelk::UuidBytes>()>;
  AnalyticsReporter(std::filesystem::path installation_path, bool installed, bool consent, SinkMaker maker,
                    const RandomSource& random = quelk::random_uuid_bytes);

  // The client, made on the first call (reading, creating or setting aside installation.json);
  // concurrent callers wait for that one fill.
  std::optional<UsageClient> client();
  bool client_filled() const;

  void send(const UsageEvent& event) override;
  void start_launch_events(const AppLaunched& launched) override;
  void flush() override;
  // Turning usage data on makes the client when it was never made.
  void set_consent(bool allowed) override;
  void report_error(const quelk::usage::AppError& error, std::optional<quelk::usage::ErrorCause> cause) override;

  const ConsentFlag& consent() const { return consent_; }
  bool installed() const { return installed_; }
  const std::filesystem::path& installation_path() const { return installation_path_; }
  // The client's sink for sending now: nothing while consent is off or without a client.
  std::optional<UsageClient> ready_client() const;

 private:
  std::optional<UsageClient> fill();

  std::filesystem::path installation_path_;
  bool installed_;
  ConsentFlag consent_;
  SinkMaker maker_;
  // None when the random source failed: an id made of zeros would be every such machine's.
  std::optional<quelk::UuidBytes> launch_id_;
  mutable std::mutex fill_mutex_;
  std::atomic<bool> filled_{false};
  std::optional<UsageClient> client_;
  std::mutex reported_mutex_;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> reported_;
};

// The maker of the program's own sink (make_usage_client with the running version and the settings).
SinkMaker default_sink_maker(AnalyticsSettings settings = analytics_settings());

// Starts the thread "first-open" when consent is on, the client exists and first-open was never
// confirmed. Gives the thread, when one was started (the program itself never waits for it).
std::optional<quelk::ThreadHandle> start_first_open(AnalyticsReporter& reporter);

// The uninstall report: when installation.json holds an installation, sends "app_uninstalled" with a
// sink of its own (installed, consent on) on the thread "uninstalled" and waits for the answer at most
// `limit`. True when the service took it in time. The caller checks the user's consent first.
bool report_uninstalled(const std::filesystem::path& installation_path, const SinkMaker& maker,
                        std::chrono::milliseconds limit = std::chrono::seconds(3));
// The same for an installation record read earlier (the uninstall hook reads it before it deletes
// the data folder).
bool report_uninstalled(const quelk::Installation& installation, const SinkMaker& maker,
                        std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace pelorin
