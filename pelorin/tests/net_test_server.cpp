#ifndef _WIN32

#include "net_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace pelorin::testing {

TestCertificate make_certificate(const std::string& alt_name) {
  static std::mutex mutex;
  static std::map<std::string, TestCertificate> made;
  std::lock_guard lock(mutex);
  // The static map under the mutex makes repeated calls with one alt_name, from any thread, return
  // the same files.
  if (auto it = made.find(alt_name); it != made.end()) return it->second;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("pelorin-net-test-" + std::to_string(::getpid()) + "-" + std::to_string(made.size()));
  std::filesystem::create_directories(dir);
  TestCertificate c{dir / "cert.pem", dir / "key.pem"};
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=pelorin-test -addext "
                          "subjectAltName=" + alt_name + " -keyout '" + c.key.string() + "' -out '" +
                          c.cert.string() + "' >/dev/null 2>&1";
  // A failed command throws before caching, so a later call for the same name tries again.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
  made[alt_name] = c;
  return c;
}

TestAnswer answer_with(int status, const std::string& body, const std::string& extra_headers) {
  return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body,
          std::chrono::milliseconds(0)};
}

TlsTestServer::TlsTestServer(const TestCertificate& cert, std::function<TestAnswer(const TestRequest&)> handler,
                             int max_connections)
    : max_connections_(max_connections), handler_(std::move(handler)) {
  // A client that gave up must not end the test program when the server writes to it.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(ctx, cert.cert.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(ctx, cert.key.c_str(), SSL_FILETYPE_PEM);
  ctx_ = ctx;
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 8);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<TestRequest> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsTestServer::serve() {
  for (int served = 0; served < max_connections_ && !stop_;) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms poll timeout lets an idle server notice stop_ quickly.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    // Connections whose handshake fails still count towards max_connections_.
    ++served;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // The receive timeout bounds SSL_read when a client sends less than its Content-Length.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (SSL_accept(ssl) == 1) {
      std::string in;
      char buf[4096];
      std::size_t head_end = std::string::npos;
      std::size_t need = 0;
      for (;;) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
          need = 0;
          // Dropping the first letter matches both "Content-Length: " and "content-length: "; 15
          // is the length of the matched text.
          const auto cl = in.find("ontent-Length: ");
          const auto cl2 = in.find("ontent-length: ");
          const auto at = cl != std::string::npos ? cl : cl2;
          if (at != std::string::npos && at < head_end) need = std::stoul(in.substr(at + 15));
        }
        // For example, head_end 100 and Content-Length 12 end the read once 116 bytes are in.
        if (head_end != std::string::npos && in.size() >= head_end + 4 + need) break;
      }
      if (head_end != std::string::npos) {
        TestRequest r;
        r.head = in.substr(0, head_end);
        r.method = r.head.substr(0, r.head.find(' '));
        const auto t0 = r.head.find(' ') + 1;
        r.target = r.head.substr(t0, r.head.find(' ', t0) - t0);
        // The body keeps any bytes read beyond Content-Length.
        r.body = in.substr(head_end + 4);
        {
          // The request is recorded before the handler runs, so requests() sees it even while the
          // answer stalls.
          std::lock_guard lock(mutex_);
          requests_.push_back(r);
        }
        const TestAnswer a = handler_(r);
        auto wait = [&](std::chrono::milliseconds how_long) {
          const auto until = std::chrono::steady_clock::now() + how_long;
          while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        wait(a.delay);
        std::size_t off = 0;
        // stalled is true once no stall is pending; with a zero stall the whole answer is written
        // at once.
        bool stalled = a.stall.count() == 0;
        while (off < a.raw.size()) {
          // For example, 100 bytes with stall_at 40 are written as bytes 0 to 40, the stall wait,
          // then 40 to 100.
          const std::size_t end = stalled ? a.raw.size() : std::min(a.stall_at, a.raw.size());
          if (off == end) {
            wait(a.stall);
            stalled = true;
            continue;
          }
          const int n = SSL_write(ssl, a.raw.data() + off, static_cast<int>(end - off));
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
        SSL_shutdown(ssl);
      }
    }
    // Clearing the error queue keeps one connection's OpenSSL errors out of the next on this
    // thread.
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace pelorin::testing

#endif
