// The HTTPS agent over WinHTTP, for the Windows build. WinHTTP checks the server's certificate
// against the system's trusted roots; the agent sets no option that relaxes the check.
#ifdef _WIN32

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "net/https.hpp"
#include "quelk_sys/tray_rules.hpp"

namespace pelorin::net {
namespace {

constexpr DWORD kWinHttpReadBuffer = 65536;
constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring wide(std::string_view text) {
  const std::u16string units = quelk::utf8_to_utf16_units(text);
  return std::wstring(units.begin(), units.end());
}

// The certificate faults that WinHTTP reports through its secure-failure notification.
TransferReason certificate_reason(DWORD flags) {
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return TransferReason::CertificateDate;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return TransferReason::CertificateUntrusted;
  if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return TransferReason::CertificateName;
  if (flags & (WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT | WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED |
               WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED | WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE))
    return TransferReason::CertificateOther;
  return TransferReason::Tls;
}

struct ErrorRow {
  DWORD code;
  TransferReason reason;
  const char* text;
};

// WinHTTP's own failures, with the texts the program shows for them.
constexpr ErrorRow kErrors[] = {
    {ERROR_WINHTTP_TIMEOUT, TransferReason::Timeout, "the time limit of the call ran out"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, TransferReason::NameLookup, "the server's name could not be looked up"},
    {ERROR_WINHTTP_CANNOT_CONNECT, TransferReason::Connection, "no connection could be made to the server"},
    {ERROR_WINHTTP_CONNECTION_ERROR, TransferReason::Connection, "the connection to the server was broken"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, TransferReason::CertificateDate,
     "the server's certificate has expired or is not valid yet"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, TransferReason::CertificateUntrusted,
     "the server's certificate comes from an issuer that is not trusted"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, TransferReason::CertificateName,
     "the server's certificate is not valid for its name"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, TransferReason::CertificateOther, "the server's certificate is not valid"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, TransferReason::CertificateOther, "the server's certificate was revoked"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, TransferReason::CertificateOther,
     "the revocation of the server's certificate could not be checked"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, TransferReason::CertificateOther,
     "the server's certificate is not meant for a web server"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, TransferReason::Tls, "the secure connection could not be set up"},
    {ERROR_WINHTTP_SECURE_FAILURE, TransferReason::Tls, "the server's certificate was refused"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, TransferReason::Tls, "the server asked for a certificate of the client"},
    {ERROR_WINHTTP_INVALID_URL, TransferReason::Other, "the address is not valid"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, TransferReason::Other, "the address's scheme is not known"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, TransferReason::Other, "the server's answer could not be understood"},
    {ERROR_WINHTTP_REDIRECT_FAILED, TransferReason::Other, "a redirect could not be followed"},
    {ERROR_WINHTTP_HEADER_SIZE_OVERFLOW, TransferReason::Other, "the answer's header is too large"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, TransferReason::Other, "the transfer was cancelled"},
};

}  // namespace

TransferFailure classify_winhttp_failure(std::uint32_t code, std::uint32_t secure_flags) {
  const std::string number = " (WinHTTP error " + std::to_string(code) + ")";
  if (code == ERROR_WINHTTP_SECURE_FAILURE && secure_flags != 0) {
    return {"the server's certificate was refused" + number, std::nullopt, certificate_reason(secure_flags), 0};
  }
  for (const ErrorRow& row : kErrors)
    if (row.code == code) return {row.text + number, std::nullopt, row.reason, 0};
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
    return {"the transfer failed" + number, std::nullopt, TransferReason::Other, 0};
  // An error of the system below WinHTTP, such as a socket's.
  const bool timed_out = code == WAIT_TIMEOUT || code == ERROR_TIMEOUT || code == kSocketTimedOut;
  TransferFailure f{"the transfer failed (Windows error code " + std::to_string(code) + ")", std::nullopt,
                    classify_os_error(code, timed_out), 0};
  if (code != 0) f.os_code = code;
  return f;
}

namespace {

// What the status callback of one request shares with the call that waits for it. WinHTTP runs the
// request on its own threads (asynchronous mode), so that the call can wait in short slices and end at
// once when the stop flag is raised, whether or not the server sends anything. The body to send and
// the read buffer live here too: WinHTTP may still use them after a stopped call has returned, so the
// exchange goes only when WinHTTP reports the request's handle closed, its last notification.
struct Exchange {
  HANDLE completed = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // each completion, auto-reset
  DWORD status = 0;                                                 // the last completion
  DWORD error = 0;                                                  // with REQUEST_ERROR
  DWORD length = 0;                                                 // bytes available, or read
  DWORD secure_flags = 0;                                           // WINHTTP_CALLBACK_STATUS_FLAG_*
  std::string body;
  std::string buffer = std::string(kWinHttpReadBuffer, '\0');
  ~Exchange() {
    if (completed) CloseHandle(completed);
  }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (!x) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      if (info && length >= sizeof(DWORD)) x->secure_flags |= *static_cast<const DWORD*>(info);
      return;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete x;
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      x->length = info ? *static_cast<const DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x->length = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->error = info ? static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    default:
      return;
  }
  x->status = status;
  SetEvent(x->completed);
}

// Owns a request and its exchange. Closing the handle cancels what is under way at once; once the
// status callback is set, the callback frees the exchange when the handle is gone.
class Request {
 public:
  Request(HINTERNET handle, std::unique_ptr<Exchange> exchange) : handle_(handle), exchange_(std::move(exchange)) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (handed_) (void)exchange_.release();
    WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  Exchange& exchange() { return *exchange_; }
  // The callback is set: the exchange is the callback's to free.
  void hand_over() { handed_ = true; }

 private:
  HINTERNET handle_;
  std::unique_ptr<Exchange> exchange_;
  bool handed_ = false;
};

class WinHttpAgent final : public HttpAgent {
 public:
  explicit WinHttpAgent(HttpAgentConfig config) : config_(std::move(config)) {}

  quelk::Result<HttpAnswer, CallFailure> send(const HttpRequest& request, const BodySink& sink) override {
    std::lock_guard lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
    const bool plain_allowed = config_.allow_loopback_http && is_loopback_http(request.url);
    if (config_.https_only && !request.url.starts_with("https://") && !plain_allowed)
      return fail("the address does not begin with https://", TransferReason::Other);

    if (!session_) {
      // No proxy, whatever the system or the environment names.
      session_.reset(WinHttpOpen(wide(config_.user_agent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
      if (!session_) return fail_last();
    }

    const std::wstring url = wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return fail_last();
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!secure && !plain_allowed) return fail("the address does not begin with https://", TransferReason::Other);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail_last();
    auto exchange = std::make_unique<Exchange>();
    if (!exchange->completed) return fail_last();
    HINTERNET opened = WinHttpOpenRequest(connection.get(), wide(request.method).c_str(), target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!opened) return fail_last();
    // Declared after the connection: closed before it.
    Request req(opened, std::move(exchange));
    Exchange& x = req.exchange();

    DWORD policy = config_.max_redirects == 0 ? WINHTTP_OPTION_REDIRECT_POLICY_NEVER
                                              : WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    if (config_.max_redirects > 0) {
      DWORD most = config_.max_redirects;
      WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof most);
    }
    // No cookie of an earlier answer goes out with a request, and none is kept.
    DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&x);
    WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    if (WinHttpSetStatusCallback(req.get(), &on_status,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                     WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
      return fail_last();
    req.hand_over();

    for (const auto& [name, value] : request.headers) {
      const std::wstring line = wide(name + ": " + value);
      if (!WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return fail_last();
    }

    // Each step starts a call that completes through the callback; the wait between looks at the stop
    // flag and the call's time.
    auto step = [&](bool started) -> std::optional<CallFailure> {
      if (!started) return CallFailure{classify_winhttp_failure(GetLastError(), x.secure_flags)};
      for (;;) {
        if (request.stop && request.stop->load(std::memory_order_relaxed)) return CallFailure{stopped_failure(), true};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return CallFailure{classify_winhttp_failure(ERROR_WINHTTP_TIMEOUT, 0)};
        const auto slice = static_cast<DWORD>(std::min<std::int64_t>(left.count(), kStopLook.count()));
        if (WaitForSingleObject(x.completed, slice) == WAIT_OBJECT_0) break;
      }
      if (x.status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR)
        return CallFailure{classify_winhttp_failure(x.error, x.secure_flags)};
      return std::nullopt;
    };

    if (!limit_time(req.get(), deadline)) return timed_out();
    x.body = request.body;
    void* body = x.body.empty() ? WINHTTP_NO_REQUEST_DATA : x.body.data();
    const auto body_size = static_cast<DWORD>(x.body.size());
    if (auto f = step(WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size, 0)))
      return quelk::err(std::move(*f));
    if (!limit_time(req.get(), deadline)) return timed_out();
    if (auto f = step(WinHttpReceiveResponse(req.get(), nullptr))) return quelk::err(std::move(*f));

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail_last();
    if (config_.status_as_failure && status >= 400 && status <= 599)
      return quelk::err(CallFailure{{"the server answered with the status " + std::to_string(status), std::nullopt,
                                     TransferReason::HttpStatus, static_cast<std::uint16_t>(status)}});

    for (;;) {
      if (!limit_time(req.get(), deadline)) return timed_out();
      if (auto f = step(WinHttpQueryDataAvailable(req.get(), nullptr))) return quelk::err(std::move(*f));
      if (x.length == 0) break;
      const DWORD want = std::min<DWORD>(x.length, kWinHttpReadBuffer);
      if (auto f = step(WinHttpReadData(req.get(), x.buffer.data(), want, nullptr))) return quelk::err(std::move(*f));
      if (x.length == 0) break;
      if (auto failure = sink(std::string_view(x.buffer.data(), x.length))) return quelk::err(CallFailure{std::move(*failure), true});
    }
    return HttpAnswer{static_cast<std::uint16_t>(status)};
  }

 private:
  static quelk::Result<HttpAnswer, CallFailure> fail(std::string text, TransferReason reason) {
    return quelk::err(CallFailure{{std::move(text), std::nullopt, reason, 0}});
  }
  static quelk::Result<HttpAnswer, CallFailure> fail_last(DWORD secure_flags = 0) {
    return quelk::err(CallFailure{classify_winhttp_failure(GetLastError(), secure_flags)});
  }
  static quelk::Result<HttpAnswer, CallFailure> timed_out() {
    return quelk::err(CallFailure{classify_winhttp_failure(ERROR_WINHTTP_TIMEOUT, 0)});
  }

  // WinHTTP limits each step, not the whole call: every step may take what is left of the call's time.
  static bool limit_time(HINTERNET req, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ms = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
    WinHttpSetTimeouts(req, ms, ms, ms, ms);
    // Waiting for the answer's head has a limit of its own.
    DWORD answer_ms = static_cast<DWORD>(ms);
    WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_ms, sizeof answer_ms);
    return true;
  }

  HttpAgentConfig config_;
  std::mutex mutex_;
  Handle session_;
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(const HttpAgentConfig& config) {
  return std::make_unique<WinHttpAgent>(config);
}

}  // namespace pelorin::net

#endif
