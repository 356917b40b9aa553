/*
 * Holds the shared parts of the HTTPS layer and the readers built on them. These are the agent's
 * default configuration, the loopback test, and the BodyBuffer that gathers a body up to a limit.
 * fetch_file sends a request through any HttpAgent and feeds the body into a BodyBuffer.
 * read_local_file reads a file in 64 KiB chunks into the same kind of buffer. Both put the address
 * or path in front of any failure text. check_feed_address admits only an https address that names
 * a website and holds visible ASCII. classify_os_error sorts system errors into name lookup,
 * timeout or connection.
 */
#include "net/https.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "quelk_core/atomic_write.hpp"

namespace pelorin::net {

using quelk::err;

HttpAgentConfig http_agent_config() {
  HttpAgentConfig c;
  c.user_agent = "Vantorel.Pelorin";
  return c;
}

bool is_loopback_http(std::string_view url) {
  return url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/");
}

namespace {
constexpr std::size_t kReadBuffer = 65536;
}

TransferFailure stopped_failure() { return TransferFailure{"the app is quitting", std::nullopt, TransferReason::Stopped, 0}; }

std::optional<TransferFailure> BodyBuffer::append(std::string_view chunk) {
  // The stop flag is read before each chunk is kept, so quitting ends the transfer at the next
  // chunk.
  if (stop_.load(std::memory_order_relaxed)) return stopped_failure();
  bytes_.append(chunk);
  // A chunk is kept before the size check. With a limit of 10 and chunks of 8 bytes, the second
  // chunk brings the total to 16 and fails.
  if (bytes_.size() > limit_)
    return TransferFailure{"the file is longer than the " + std::to_string(limit_) + " bytes it may have",
                           std::nullopt, TransferReason::Mismatch, 0};
  return std::nullopt;
}

quelk::Result<std::string, TransferFailure> fetch_file(HttpAgent& agent, std::string_view address,
                                                      std::uint64_t limit, std::uint64_t time_limit_seconds,
                                                      const std::atomic<bool>& stop) {
  HttpRequest request;
  request.url = std::string(address);
  // Seconds beyond what milliseconds hold are as good as no limit.
  constexpr std::uint64_t kMaxSeconds = 1000ull * 1000 * 1000 * 1000;
  request.time_limit = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::min(time_limit_seconds, kMaxSeconds) * 1000));
  request.stop = &stop;
  BodyBuffer buffer(limit, stop);
  // Each chunk goes to the buffer, and a failure the buffer returns ends the transfer.
  auto answer = agent.send(request, [&](std::string_view chunk) { return buffer.append(chunk); });
  if (!answer) {
    CallFailure f = std::move(answer).error();
    // in_body marks a failure that came while the body was being read, which is shown as "address:
    // text". Any other failure reads "address was not read: text".
    f.failure.text = f.in_body ? std::string(address) + ": " + f.failure.text
                               : std::string(address) + " was not read: " + f.failure.text;
    return err(std::move(f.failure));
  }
  // Any status other than 200 is refused, including other 2xx statuses and redirects that were not
  // followed.
  if (answer->status != 200)
    return err(TransferFailure{std::string(address) + " was not read: the answer has the status " +
                                   std::to_string(answer->status) + ", and is not the file",
                               std::nullopt, TransferReason::HttpStatus, answer->status});
  return std::move(buffer).take();
}

quelk::Result<std::string, TransferFailure> read_local_file(const std::filesystem::path& folder,
                                                           std::string_view name, std::uint64_t limit,
                                                           const std::atomic<bool>& stop) {
  // The name is read as UTF-8 bytes.
  const std::filesystem::path path = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
  const std::string shown = quelk::path_text(path);
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
  if (!file) {
    // errno is saved at once, before another call can change it.
    const int code = errno;
    return err(TransferFailure{shown + " was not read: " + std::generic_category().message(code), std::nullopt,
                               TransferReason::Connection, 0});
  }
  BodyBuffer buffer(limit, stop);
  std::string chunk(kReadBuffer, '\0');
  std::optional<TransferFailure> failure;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      failure = stopped_failure();
      break;
    }
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    // fread returns 0 both at end of file and on error; ferror tells the two apart. An interrupted
    // read is retried after the error is cleared.
    if (n == 0) {
      if (std::ferror(file)) {
        const int code = errno;
        if (code == EINTR) {
          std::clearerr(file);
          continue;
        }
        // A timed-out read counts as Timeout, and any other read error as Connection.
        failure = TransferFailure{"the read failed: " + std::generic_category().message(code), std::nullopt,
                                  classify_os_error(std::nullopt, code == ETIMEDOUT), 0};
      }
      break;
    }
    failure = buffer.append(std::string_view(chunk.data(), n));
    if (failure) break;
  }
  // The file is closed on every path before the result is built.
  std::fclose(file);
  if (failure) {
    failure->text = shown + ": " + failure->text;
    return err(std::move(*failure));
  }
  return std::move(buffer).take();
}

quelk::Result<std::string, TransferFailure> check_feed_address(std::string_view address) {
  auto refuse = [&](std::string_view problem) {
    return err(TransferFailure{"the feed " + std::string(address) + " " + std::string(problem), std::nullopt,
                               TransferReason::Other, 0});
  };
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme)) return refuse("does not begin with https://");
  std::string_view rest = address.substr(kScheme.size());
  std::string_view trimmed = rest;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return refuse("names no website");
  // The query and fragment test runs on all the text after the scheme, slashes included.
  if (rest.find_first_of("?#") != std::string_view::npos) return refuse("holds a query or a fragment");
  for (const char c : rest) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes below 33 or above 126 are refused, which rules out spaces, control characters and
    // every non-ASCII byte.
    if (u < 33 || u > 126) return refuse("holds a character that is not a visible character of ASCII");
  }
  return std::string(address.substr(0, kScheme.size() + trimmed.size()));
}

TransferReason classify_os_error(std::optional<std::uint32_t> windows_code, bool timed_out) noexcept {
  // Windows codes 11001 to 11004 count as a failed name lookup. Any other code falls through to
  // the timeout test.
  if (windows_code && *windows_code >= 11001 && *windows_code <= 11004) return TransferReason::NameLookup;
  return timed_out ? TransferReason::Timeout : TransferReason::Connection;
}

}  // namespace pelorin::net
