// The WinHTTP agent against a loopback HTTPS server. The tests run under wine: they start the
// server (a Linux program, which wine starts like any other) and trust its test CA in the current
// user's root store of the throw-away wine prefix for as long as they run.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "net/https.hpp"
#include "net_fetch_cases.hpp"

namespace pelorin::net {
namespace {

// The test server's folder as Linux names it and as wine reaches it (drive Z: is the root).
struct ServerFolder {
  std::string unix_path;
  std::string windows_path() const {
    std::string p = "Z:" + unix_path;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
};

class WinHttpAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server is a Linux program: on Windows itself there is nothing to start.
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
      skip_ = true;
      return;
    }
    folder_.unix_path = "/tmp/pelorin-winhttp-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(GetTickCount64());
    const std::string line = std::string("/usr/bin/python3 ") + PELORIN_TLS_SERVER_SCRIPT + " " + folder_.unix_path;
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      problem_ = "the test server could not be started: " + std::to_string(GetLastError());
      return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The server writes its ports once it listens; making the certificates takes a moment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::ifstream ports;
    while (std::chrono::steady_clock::now() < until) {
      ports.open(folder_.windows_path() + "\\ports");
      if (ports) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ports) {
      problem_ = "the test server gave no ports";
      return;
    }
    std::string name;
    int port = 0;
    while (ports >> name >> port) ports_[name] = port;

    std::ifstream der(folder_.windows_path() + "\\ca.der", std::ios::binary);
    const std::string ca((std::istreambuf_iterator<char>(der)), std::istreambuf_iterator<char>());
    ca_ = ca;
    // The store writes to the registry only when it is closed with no certificate of it held, and a
    // chain check reads the registry when it first runs: so before the first request.
    HCERTSTORE root = open_root();
    if (!root || !CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca.data()),
                                                   static_cast<DWORD>(ca.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                   nullptr)) {
      problem_ = "the test CA could not be trusted: " + std::to_string(GetLastError());
    }
    if (root) CertCloseStore(root, 0);
  }

  static HCERTSTORE open_root() {
    return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  }

  static void TearDownTestSuite() {
    if (skip_) return;
    if (HCERTSTORE root = open_root()) {
      PCCERT_CONTEXT made = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(ca_.data()),
                                                         static_cast<DWORD>(ca_.size()));
      if (made) {
        if (PCCERT_CONTEXT held = CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, made, nullptr))
          CertDeleteCertificateFromStore(held);  // frees `held` too
        CertFreeCertificateContext(made);
      }
      CertCloseStore(root, 0);
    }
    std::ofstream(folder_.windows_path() + "\\stop") << "stop";
  }

  void SetUp() override {
    if (skip_) GTEST_SKIP() << "the loopback server runs only where the tests run under wine";
    ASSERT_TRUE(problem_.empty()) << problem_;
  }

  static std::string url(const std::string& server, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(ports_.at(server)) + path;
  }

  static inline ServerFolder folder_;
  static inline std::map<std::string, int> ports_;
  static inline std::string problem_;
  static inline bool skip_ = false;
  static inline std::string ca_;  // the test CA, DER
  std::atomic<bool> stop_{false};
};

TEST_F(WinHttpAgentTest, FetchesAFileWithItsStatusAndTheProgramsUserAgent) {
  auto agent = make_http_agent(http_agent_config());
  auto whole = fetch_file(*agent, url("good", "/file"), 70000, 10, stop_);
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_EQ(*whole, std::string(70000, 'f'));

  std::string head;
  HttpRequest request;
  request.url = url("good", "/head");
  auto answer = agent->send(request, [&](std::string_view chunk) -> std::optional<TransferFailure> {
    head.append(chunk);
    return std::nullopt;
  });
  ASSERT_TRUE(answer.ok()) << answer.error().failure.text;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(head.rfind("GET /head HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("User-Agent: Vantorel.Pelorin\r\n"), std::string::npos) << head;
}

TEST_F(WinHttpAgentTest, TheStopFlagEndsAStalledTransfer) {
  auto agent = make_http_agent(http_agent_config());
  for (const std::string& path : stalling_paths()) {
    SCOPED_TRACE(path);
    expect_stop_ends_stall(*agent, url("good", path));
  }
  // The agent serves the next call as before.
  EXPECT_TRUE(fetch_file(*agent, url("good", "/file"), 70000, 10, stop_).ok());
}

// A cookie that a server sets is never sent back: the program's requests carry nothing of earlier ones.
TEST_F(WinHttpAgentTest, KeepsNoCookies) {
  auto agent = make_http_agent(http_agent_config());
  ASSERT_TRUE(fetch_file(*agent, url("good", "/cookie"), 1000, 10, stop_).ok());
  auto head = fetch_file(*agent, url("good", "/head"), 100000, 10, stop_);
  ASSERT_TRUE(head.ok()) << head.error().text;
  EXPECT_EQ(head->find("Cookie"), std::string::npos) << *head;
  EXPECT_EQ(head->find("pelorin_test"), std::string::npos) << *head;
}

TEST_F(WinHttpAgentTest, AnswersThatAreNotTheFile) {
  auto agent = make_http_agent(http_agent_config());
  expect_not_the_file(*agent, [](const std::string& path) { return url("good", path); });
}

// wine's WinHTTP refuses a certificate with ERROR_WINHTTP_SECURE_CHANNEL_ERROR alone and sends no
// secure-failure notification, so under wine every refusal reads as "tls"; Windows tells the fault.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST_F(WinHttpAgentTest, RefusesCertificatesItCannotTrust) {
  auto agent = make_http_agent(http_agent_config());
  struct Case {
    const char* server;
    TransferReason on_windows;
  };
  for (const Case c : {Case{"untrusted", TransferReason::CertificateUntrusted},
                       Case{"other_name", TransferReason::CertificateName}}) {
    auto r = fetch_file(*agent, url(c.server, "/file"), 100000, 10, stop_);
    ASSERT_FALSE(r.ok()) << c.server;
    EXPECT_EQ(r.error().reason, under_wine() ? TransferReason::Tls : c.on_windows) << r.error().text;
    EXPECT_EQ(r.error().text.rfind(url(c.server, "/file") + " was not read: ", 0), 0u) << r.error().text;
  }
  // The good server still answers: the refusals left nothing behind.
  EXPECT_TRUE(fetch_file(*agent, url("good", "/file"), 70000, 10, stop_).ok());
}

TEST(WinHttpFailures, SortedIntoTheTransferReasons) {
  struct Case {
    std::uint32_t code;
    std::uint32_t secure_flags;
    TransferReason reason;
    std::optional<std::uint32_t> os_code;
  };
  const Case cases[] = {
      {ERROR_WINHTTP_TIMEOUT, 0, TransferReason::Timeout, std::nullopt},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, 0, TransferReason::NameLookup, std::nullopt},
      {ERROR_WINHTTP_CANNOT_CONNECT, 0, TransferReason::Connection, std::nullopt},
      {ERROR_WINHTTP_CONNECTION_ERROR, 0, TransferReason::Connection, std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, TransferReason::CertificateUntrusted,
       std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, TransferReason::CertificateName,
       std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE,
       WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID | WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
       TransferReason::CertificateDate, std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, TransferReason::CertificateOther,
       std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE, WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, TransferReason::Tls,
       std::nullopt},
      {ERROR_WINHTTP_SECURE_FAILURE, 0, TransferReason::Tls, std::nullopt},
      {ERROR_WINHTTP_SECURE_INVALID_CA, 0, TransferReason::CertificateUntrusted, std::nullopt},
      {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, 0, TransferReason::Tls, std::nullopt},
      {ERROR_WINHTTP_REDIRECT_FAILED, 0, TransferReason::Other, std::nullopt},
      {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, 0, TransferReason::Other, std::nullopt},
      {ERROR_WINHTTP_LOGIN_FAILURE, 0, TransferReason::Other, std::nullopt},
      // Errors of the sockets below WinHTTP keep their code.
      {11001, 0, TransferReason::NameLookup, 11001u},
      {10060, 0, TransferReason::Timeout, 10060u},
      {10054, 0, TransferReason::Connection, 10054u},
  };
  for (const Case& c : cases) {
    const TransferFailure f = classify_winhttp_failure(c.code, c.secure_flags);
    EXPECT_EQ(f.reason, c.reason) << c.code << " " << c.secure_flags;
    EXPECT_EQ(f.os_code, c.os_code) << c.code;
    EXPECT_EQ(f.status, 0) << c.code;
    EXPECT_FALSE(f.text.empty());
  }
}

TEST_F(WinHttpAgentTest, RefusesPlainHttpWithoutConnecting) {
  auto agent = make_http_agent(http_agent_config());
  auto plain = fetch_file(*agent, "http://127.0.0.1:9/file", 10, 5, stop_);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().reason, TransferReason::Other);
  EXPECT_EQ(plain.error().text, "http://127.0.0.1:9/file was not read: the address does not begin with https://");
}

TEST_F(WinHttpAgentTest, TimeLimitOfTheWholeCall) {
  auto agent = make_http_agent(http_agent_config());
  auto slow = fetch_file(*agent, url("good", "/slow"), 1000, 1, stop_);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().reason, TransferReason::Timeout) << slow.error().text;
}

TEST_F(WinHttpAgentTest, StopFlagEndsTheTransfer) {
  auto agent = make_http_agent(http_agent_config());
  stop_ = true;
  auto stopped = fetch_file(*agent, url("good", "/file"), 100000, 10, stop_);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text, url("good", "/file") + ": the app is quitting");
  EXPECT_EQ(stopped.error().reason, TransferReason::Stopped);

  // A body that the caller refuses part way ends the call there, as a failure of the body.
  HttpRequest request;
  request.url = url("good", "/file");
  int chunks = 0;
  auto answer = agent->send(request, [&](std::string_view) -> std::optional<TransferFailure> {
    ++chunks;
    return TransferFailure{"the app is quitting", std::nullopt, TransferReason::Stopped, 0};
  });
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().in_body);
  EXPECT_EQ(answer.error().failure.reason, TransferReason::Stopped);
  EXPECT_EQ(chunks, 1);
}

TEST_F(WinHttpAgentTest, NoServerOnThePort) {
  // Nothing listens on port 1 of the loopback address.
  auto agent = make_http_agent(http_agent_config());
  auto refused = fetch_file(*agent, "https://127.0.0.1:1/file", 100, 10, stop_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().reason, TransferReason::Connection) << refused.error().text;
}

}  // namespace
}  // namespace pelorin::net

#endif
