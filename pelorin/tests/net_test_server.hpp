#pragma once
// A loopback HTTPS server for the tests: a certificate made by `openssl req` for the run, an
// ephemeral port on 127.0.0.1, a bounded number of connections, and a handler that answers each
// request with raw bytes. It stops by itself when the test drops it.
#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::testing {

struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// A self-signed certificate for the given subjectAltName ("IP:127.0.0.1", "DNS:other.example"),
// made once per run in a temporary folder.
TestCertificate make_certificate(const std::string& alt_name);

struct TestRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers
  std::string body;
};

struct TestAnswer {
  std::string raw;  // the whole answer as sent
  std::chrono::milliseconds delay{0};
  // After the first `stall_at` bytes of the answer the server sends nothing for `stall` (until the
  // server is dropped), then the rest.
  std::size_t stall_at = 0;
  std::chrono::milliseconds stall{0};
};

// "HTTP/1.1 <status> X", Content-Length and the body.
TestAnswer answer_with(int status, const std::string& body, const std::string& extra_headers = "");

class TlsTestServer {
 public:
  TlsTestServer(const TestCertificate& cert, std::function<TestAnswer(const TestRequest&)> handler,
                int max_connections = 8);
  ~TlsTestServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<TestRequest> requests() const;

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  int max_connections_;
  std::atomic<bool> stop_{false};
  std::function<TestAnswer(const TestRequest&)> handler_;
  mutable std::mutex mutex_;
  std::vector<TestRequest> requests_;
  void* ctx_ = nullptr;
  std::thread thread_;
};

}  // namespace pelorin::testing

#endif
