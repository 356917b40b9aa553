// The feed and a package over a loopback HTTPS server.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "net_test_server.hpp"
#include "updates/feed.hpp"
#include "updates/framework.hpp"
#include "updates_support.hpp"

namespace pelorin {
namespace {

using testing::answer_with;
using testing::TestAnswer;
using testing::TestRequest;
using testing::TlsTestServer;

using testing::kFile;

// The agent starts from the default configuration and adds the test certificate as an extra CA
// file, so the server's self-issued certificate verifies. FeedSource's origin takes the agent as a
// shared_ptr.
std::shared_ptr<net::HttpAgent> agent_trusting(const testing::TestCertificate& cert) {
  net::HttpAgentConfig c = net::http_agent_config();
  c.extra_ca_file = cert.cert.string();
  return std::shared_ptr<net::HttpAgent>(net::make_http_agent(c));
}

TEST(UpdatesOverHttps, FeedAndPackageFromTheWebsiteFolder) {
  const std::string package = testing::good_package("6.8.0");
  const std::string feed_text = testing::feed_for("6.8.0", kFile, package);
  const auto cert = testing::make_certificate("IP:127.0.0.1");
  TlsTestServer server(cert, [&](const TestRequest& r) -> TestAnswer {
    if (r.target == "/download/releases.win.json") return answer_with(200, feed_text);
    if (r.target == "/download/" + kFile) return answer_with(200, package);
    if (r.target == "/download/cut-full.nupkg")
      return {"HTTP/1.1 200 X\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nonly a part", std::chrono::milliseconds(0)};
    return answer_with(404, "no");
  }, 16);
  auto shared = std::make_shared<UpdateShared>();
  // The base URL ends in "/download/", and the handler above matches the full targets built from
  // it.
  FeedSource feed(WebsiteOrigin{server.url("/download/"), agent_trusting(cert)}, shared);

  auto entries = feed.get_feed();
  ASSERT_TRUE(entries.ok()) << entries.error().text;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Size, package.size());

  std::atomic<bool> stop{false};
  // The size limit equals the package's exact size, so a file of exactly the limit is accepted.
  auto whole = feed.fetch(kFile, package.size(), 10, stop);
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_EQ(*whole, package);

  // A limit one byte below the real size fails as Mismatch. The text names the full URL and the
  // limit.
  auto over = feed.fetch(kFile, package.size() - 1, 10, stop);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().why(), UpdateReason::Mismatch);
  EXPECT_EQ(over.error().text, server.url("/download/" + kFile) + ": the file is longer than the " +
                                   std::to_string(package.size() - 1) + " bytes it may have");

  auto cut = feed.fetch("cut-full.nupkg", 100000, 10, stop);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().why(), UpdateReason::Connection) << cut.error().text;

  // A 404 answer keeps its status in http_status alongside the HttpStatus reason.
  auto missing = feed.fetch("absent-full.nupkg", 100, 10, stop);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().why(), UpdateReason::HttpStatus);
  EXPECT_EQ(missing.error().http_status, 404);
}

TEST(UpdatesOverHttps, AnUntrustedCertificateFailsTheCheckWithItsReason) {
  const auto cert = testing::make_certificate("IP:127.0.0.1");
  TlsTestServer server(cert, [](const TestRequest&) { return answer_with(200, "{}"); }, 2);
  auto shared = std::make_shared<UpdateShared>();
  // The default configuration holds no extra CA, so the self-issued certificate is not trusted.
  // from_framework, reading the shared state, turns that failure into CertificateUntrusted.
  FeedSource feed(WebsiteOrigin{server.url("/download"), std::shared_ptr<net::HttpAgent>(net::make_http_agent(net::http_agent_config()))},
                  shared);
  auto r = feed.get_feed();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(from_framework(r.error(), *shared, UpdateReason::Velopack).why(), UpdateReason::CertificateUntrusted);

  // The refusal here comes from the URL's scheme, and the text shows it; the origin carries an
  // empty agent. from_framework maps it to Other.
  FeedSource plain(WebsiteOrigin{"http://127.0.0.1:9/download", std::shared_ptr<net::HttpAgent>()}, shared);
  auto refused = plain.get_feed();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the feed http://127.0.0.1:9/download does not begin with https://");
  EXPECT_EQ(from_framework(refused.error(), *shared, UpdateReason::Velopack).why(), UpdateReason::Other);
}

}  // namespace
}  // namespace pelorin

#endif
