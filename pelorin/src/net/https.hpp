#pragma once
// The program's blocking HTTPS requests: one set of client settings for every request (the updater's
// feed and packages, the launch report, the analytics client), the download of one file into memory
// with a byte limit, a time limit and a stop flag, the same read from a local folder, the check of the
// feed's base address, and the sorting of every failure into the reasons that the updater reports.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quelk_core/result.hpp"

namespace pelorin::net {

// The reasons a transfer fails, numbered as the updater's failure reasons.
enum class TransferReason : std::uint16_t {
  NameLookup = 1,
  Connection = 2,
  Timeout = 3,
  CertificateUntrusted = 4,
  CertificateDate = 5,
  CertificateName = 6,
  CertificateOther = 7,
  Tls = 8,
  HttpStatus = 9,
  Mismatch = 11,
  Stopped = 17,
  Other = 18,
};


struct TransferFailure {
  std::string text;
  std::optional<std::uint32_t> os_code;  // the Windows error code, when the system gave one
  TransferReason reason = TransferReason::Other;
  std::uint16_t status = 0;  // meaningful with HttpStatus
};

struct HttpAgentConfig {
  std::string user_agent;
  bool use_proxy = false;           // proxy variables of the environment are ignored
  std::uint32_t max_redirects = 0;  // 3xx answers are handed back, never followed
  bool https_only = true;
  bool status_as_failure = true;    // 400..599 fail the call, carrying the status
  // Test builds only: a certificate file that is trusted in addition to the system's roots (the
  // libcurl agent; WinHTTP trusts the system's store alone), and plain http to 127.0.0.1. The program
  // itself never sets either.
  std::string extra_ca_file;
  bool allow_loopback_http = false;
};

// The settings that every request of the program uses.
HttpAgentConfig http_agent_config();

// A plain http address of 127.0.0.1, which test builds may allow (`allow_loopback_http`).
bool is_loopback_http(std::string_view url);

// What the agent does with each piece of an answer's body as it arrives: nothing to go on, or the
// failure that ends the transfer.
using BodySink = std::function<std::optional<TransferFailure>(std::string_view chunk)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds time_limit{60000};  // the whole call
  // When given and raised, the call ends within a second, also while the server sends nothing.
  const std::atomic<bool>* stop = nullptr;
};

// How often an agent looks at the stop flag while it waits for the server.
inline constexpr std::chrono::milliseconds kStopLook{100};

// The failure of a transfer that the stop flag ended.
TransferFailure stopped_failure();

struct HttpAnswer {
  std::uint16_t status = 0;
};

// A failure of the call. `in_body` marks a failure that the body sink gave.
struct CallFailure {
  TransferFailure failure;
  bool in_body = false;
};

class HttpAgent {
 public:
  virtual ~HttpAgent() = default;
  // Sends the request and hands the body to `sink`; blocks the caller for the whole exchange.
  virtual quelk::Result<HttpAnswer, CallFailure> send(const HttpRequest& request, const BodySink& sink) = 0;
};

// The agent of this build: libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<HttpAgent> make_http_agent(const HttpAgentConfig& config);

// Collects a body with a byte limit, giving up when the stop flag is raised.
class BodyBuffer {
 public:
  BodyBuffer(std::uint64_t limit, const std::atomic<bool>& stop) : limit_(limit), stop_(stop) {}
  std::optional<TransferFailure> append(std::string_view chunk);
  std::string take() && { return std::move(bytes_); }

 private:
  std::uint64_t limit_;
  const std::atomic<bool>& stop_;
  std::string bytes_;
};

// GET of one file with a limit in bytes (a file of exactly the limit passes) and in seconds for the
// whole call.
quelk::Result<std::string, TransferFailure> fetch_file(HttpAgent& agent, std::string_view address,
                                                      std::uint64_t limit, std::uint64_t time_limit_seconds,
                                                      const std::atomic<bool>& stop);

// The same from a file in a folder of this computer.
quelk::Result<std::string, TransferFailure> read_local_file(const std::filesystem::path& folder,
                                                           std::string_view name, std::uint64_t limit,
                                                           const std::atomic<bool>& stop);

// The feed's base address without its trailing slashes; refuses anything but a plain https address.
quelk::Result<std::string, TransferFailure> check_feed_address(std::string_view address);

#ifdef _WIN32
// The failure of a WinHTTP call with its error code; `secure_flags` are those of the secure-failure
// notification (WINHTTP_CALLBACK_STATUS_FLAG_*), which tell what was wrong with the certificate.
TransferFailure classify_winhttp_failure(std::uint32_t code, std::uint32_t secure_flags);
#endif

// The reason of an input/output failure: Windows' name-lookup codes 11001..11004 give name_lookup;
// a timed-out error gives timeout, anything else connection.
TransferReason classify_os_error(std::optional<std::uint32_t> windows_code, bool timed_out) noexcept;

}  // namespace pelorin::net
