#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "quelk_x11/x11_web_opener.hpp"

namespace quelk::x11 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for xdg-open that writes each argument it got on a line of its own.
class WebOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/x11-open-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::path script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << (dir_ / "args").string()
                          << ".part\"; done\nmv \"" << (dir_ / "args").string() << ".part\" \""
                          << (dir_ / "args").string() << "\"\n";
    chmod(script.c_str(), 0755);
    saved_path_ = std::getenv("PATH");
    setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::string args() {
    for (int i = 0; i < 400 && !fs::exists(dir_ / "args"); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(dir_ / "args");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string saved_path_;
};

TEST_F(WebOpenerTest, TheAddressIsOneArgumentThatNoShellReads) {
  const std::string address = "https://vantorel.example/help?a=1&b=$(touch " + (dir_ / "owned").string() +
                              ");x=`id` 'q' \"dq\"";
  XdgWebOpener opener;
  ASSERT_TRUE(opener.open(address));
  EXPECT_EQ(args(), address + "\n");
  EXPECT_FALSE(fs::exists(dir_ / "owned"));
}

TEST_F(WebOpenerTest, RefusesWhatIsNotAPlainHttpsAddress) {
  XdgWebOpener opener;
  const std::pair<const char*, OpenAddressError> cases[] = {
      {"http://vantorel.example/help", {OpenAddressError::Reason::NotHttps, 0}},
      {"HTTPS://vantorel.example/help", {OpenAddressError::Reason::NotHttps, 0}},
      {"file:///etc/passwd", {OpenAddressError::Reason::NotHttps, 0}},
      {"--help", {OpenAddressError::Reason::NotHttps, 0}},
      {"https://vantorel.example/\n--help", OpenAddressError::from_code(EINVAL)},
  };
  for (const auto& [address, error] : cases) {
    auto r = opener.open(address);
    ASSERT_FALSE(r) << address;
    EXPECT_EQ(r.error(), error) << address;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(WebOpenerTest, AMissingOpenerIsAnErrorWithItsCode) {
  XdgWebOpener opener("x11-no-such-opener");
  auto r = opener.open("https://vantorel.example/help");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), OpenAddressError::from_code(ENOENT));
  EXPECT_EQ(r.error().text(), "the system did not open the address (error 2)");
}

}  // namespace
}  // namespace quelk::x11
