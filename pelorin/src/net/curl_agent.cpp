// The HTTPS agent over libcurl (OpenSSL), for the Linux build.
#ifndef _WIN32

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <mutex>

#include "net/https.hpp"

namespace pelorin::net {
namespace {

// curl_global_init runs once per process, the first time any agent is made.
std::once_flag g_curl_init;

// These deleters free the easy handle, the multi handle and the header list with their own libcurl
// functions.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The server's certificate was refused: sort by what the verification found.
TransferReason certificate_reason(long verify_result) {
  // verify_result is the OpenSSL verification code for the connection. Date errors, missing or
  // self-signed issuers, and name mismatches each get their own reason; any other code is
  // CertificateOther.
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return TransferReason::CertificateDate;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TransferReason::CertificateUntrusted;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TransferReason::CertificateName;
    default:
      return TransferReason::CertificateOther;
  }
}

// Sorts a failed transfer into a TransferReason: timeout, name lookup, broken connection,
// certificate refusal or TLS setup. Any other code is Other.
TransferReason classify_curl(CURLcode code, long verify_result, std::string_view text) {
  // libcurl checks the host name itself after a sound chain, and says so only in its text.
  if (code == CURLE_PEER_FAILED_VERIFICATION && text.find("target host name") != std::string_view::npos)
    return TransferReason::CertificateName;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransferReason::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST: return TransferReason::NameLookup;
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return TransferReason::Connection;
    case CURLE_PEER_FAILED_VERIFICATION: return certificate_reason(verify_result);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return TransferReason::Tls;
    default: return TransferReason::Other;
  }
}

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(HttpAgentConfig config) : config_(std::move(config)) {
    // The global initialisation runs before this agent can make its first easy handle.
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  quelk::Result<HttpAnswer, CallFailure> send(const HttpRequest& request, const BodySink& sink) override {
    // One easy handle and one multi handle serve every call, so calls on one agent run one at a
    // time under the mutex.
    std::lock_guard lock(mutex_);
    // The handles are made on the first send and then kept. A make that fails is tried again on
    // the next call.
    if (!handle_) handle_.reset(curl_easy_init());
    if (!multi_) multi_.reset(curl_multi_init());
    CURL* c = handle_.get();
    if (!c || !multi_) return quelk::err(CallFailure{{"the transfer could not be set up", std::nullopt, TransferReason::Other, 0}});
    // The reset clears the previous call's options, so each request starts from libcurl's
    // defaults.
    curl_easy_reset(c);

    const bool plain_allowed = config_.allow_loopback_http && is_loopback_http(request.url);
    if (config_.https_only && !request.url.starts_with("https://") && !plain_allowed)
      return quelk::err(CallFailure{{"the address does not begin with https://", std::nullopt, TransferReason::Other, 0}});

    // state lives on this frame. The write and progress callbacks reach it through the data
    // pointers set below.
    State state{&sink, std::nullopt, request.stop};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain_allowed ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, config_.user_agent.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which a threaded program needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // An empty proxy and a no-proxy list of "*" make libcurl ignore any proxy, including one set
    // in the environment.
    if (!config_.use_proxy) {
      curl_easy_setopt(c, CURLOPT_PROXY, "");
      curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    // A max_redirects of 0 turns following off; otherwise libcurl follows up to that many
    // redirects.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, config_.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(config_.max_redirects));
    // The peer's chain is always verified, and a VERIFYHOST of 2 also requires the host name to
    // match the certificate.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config_.extra_ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config_.extra_ca_file.c_str());
    // The time limit covers the whole transfer, in milliseconds.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlAgent::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    // Progress reporting must be on, or the progress callback that checks the stop flag never
    // runs.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlAgent::on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      // Each header is appended as "Name: value". The list stays owned by headers and is freed
      // when send returns.
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl reads the body from request.body without copying it, and the request outlives
      // perform here.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
      // Methods other than GET and POST are sent by name, with no body.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = perform(c, state);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The handle must not keep pointers into this call's frame.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    // A raised stop flag outranks every other outcome and is reported with the in-body mark set.
    if (state.stopped) return quelk::err(CallFailure{stopped_failure(), true});
    // A failure that the sink returned is passed on unchanged.
    if (state.failure) return quelk::err(CallFailure{std::move(*state.failure), true});
    if (code != CURLE_OK) {
      long verify = 0;
      curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
      // The error buffer holds libcurl's detail when it wrote one; otherwise the generic text for
      // the code is used. A trailing newline is cut off.
      std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      const TransferReason reason = classify_curl(code, verify, text);
      return quelk::err(CallFailure{{std::move(text), std::nullopt, reason, 0}});
    }
    // Statuses from 400 to 599 are failures only when the config asks for that; otherwise the
    // caller gets the status.
    if (config_.status_as_failure && status >= 400 && status <= 599)
      return quelk::err(CallFailure{{"the server answered with the status " + std::to_string(status), std::nullopt,
                                     TransferReason::HttpStatus, static_cast<std::uint16_t>(status)}});
    return HttpAnswer{static_cast<std::uint16_t>(status)};
  }

 private:
  // This is the per-call state shared with the callbacks: the sink, the first failure the sink
  // returned, and the stop flag.
  struct State {
    const BodySink* sink;
    std::optional<TransferFailure> failure;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;
    bool raised() {
      // stopped latches: once the flag has been seen set, it stays true even if the flag is later
      // cleared.
      stopped = stopped || (stop && stop->load(std::memory_order_relaxed));
      return stopped;
    }
  };

  // The transfer through the multi interface, so that a server that sends nothing cannot hold the call
  // past a raised stop flag: the wait for the socket is cut into slices and the flag read between them.
  // Inside a slice the progress callback reads it too.
  CURLcode perform(CURL* c, State& state) {
    CURLM* m = multi_.get();
    // If the handle cannot be added, the call fails as if libcurl could not start it.
    if (curl_multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      // When no transfer is left running, this handle's result comes from its DONE message. If no
      // such message is read, code stays CURLE_OK.
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &left))
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) code = msg->data.result;
        break;
      }
      // The flag is read between slices, so a raised stop ends the loop without waiting for the
      // server.
      if (state.raised()) {
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      // Waits at most kStopLook's length for socket activity, then loops to check the flag again.
      curl_multi_poll(m, nullptr, 0, static_cast<int>(kStopLook.count()), nullptr);
    }
    // The easy handle is removed on every path, so the next call can add it again.
    curl_multi_remove_handle(m, c);
    return code;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<State*>(user);
    return state && state->raised() ? 1 : 0;  // non-zero ends the transfer
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<State*>(user);
    const std::size_t n = size * count;
    // After the sink has refused once, every later chunk is refused at once.
    if (state->failure) return 0;
    // size times count is the chunk's length. The sink returns a failure to stop the transfer, or
    // nothing to go on.
    state->failure = (*state->sink)(std::string_view(data, n));
    return state->failure ? 0 : n;  // 0 ends the transfer
  }

  HttpAgentConfig config_;
  std::mutex mutex_;
  std::unique_ptr<CURL, CurlDeleter> handle_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(const HttpAgentConfig& config) {
  return std::make_unique<CurlAgent>(config);
}

}  // namespace pelorin::net

#endif
