/*
 * Checks PeerFailure, the sharing error value made of a fault, an optional os code and a text, in
 * its three outward forms: the plain text, a debug record and the usage AppError. It also checks
 * with_hidden, which masks a secret in the text.
 */
#include "sharing/peer_failure.hpp"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The enum name, its snake form and the fault byte are what analytics receives, so each row pins
// all three for every fault.
TEST(PeerFailure, NamesEveryFaultAsUsageAnalyticsExpects) {
  struct Case {
    PeerFault fault;
    const char* name;
    const char* snake;
  };
  const Case cases[] = {
      {PeerFault::Missing, "Missing", "missing"},
      {PeerFault::Refused, "Refused", "refused"},
      {PeerFault::Load, "Load", "load"},
      {PeerFault::NoHandle, "NoHandle", "no_handle"},
      {PeerFault::Init, "Init", "init"},
      {PeerFault::Status, "Status", "status"},
      {PeerFault::AnswerNotSaved, "AnswerNotSaved", "answer_not_saved"},
      {PeerFault::Withdrawal, "Withdrawal", "withdrawal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fault_name(c.fault), c.name);
    EXPECT_EQ(snake_name(c.fault), c.snake);
    const auto error = PeerFailure::make(c.fault, "x").app_error();
    EXPECT_EQ(error.kind, quelk::usage::AppErrorKind::SharingFailed);
    EXPECT_EQ(error.fault, static_cast<std::uint8_t>(c.fault));
  }
}

TEST(PeerFailure, TextIsTheTextAloneAndDebugIsTheRecord) {
  const auto plain = PeerFailure::make(PeerFault::NoHandle, "the Peer SDK made no handle");
  EXPECT_EQ(plain.text(), "the Peer SDK made no handle");
  EXPECT_EQ(plain.debug(), R"(PeerFailure { fault: NoHandle, os_code: None, text: "the Peer SDK made no handle" })");

  const auto coded = PeerFailure::make(PeerFault::Load, "could not be loaded", 193);
  EXPECT_EQ(coded.os_code(), 193u);
  EXPECT_EQ(coded.debug(), R"(PeerFailure { fault: Load, os_code: Some(193), text: "could not be loaded" })");
  EXPECT_EQ(coded.app_error().os_code, 193u);

  // An SDK's text with quotes and line breaks cannot end the record early.
  const auto odd = PeerFailure::make(PeerFault::Init, "said \"no\"\nthen\\left");
  // Quotes, backslashes and line breaks are written escaped, so the text's closing quote stays the
  // record's last.
  EXPECT_EQ(odd.debug(), R"(PeerFailure { fault: Init, os_code: None, text: "said \"no\"\nthen\\left" })");
}

// 0 is taken as no code at all, both in the failure and in its AppError.
TEST(PeerFailure, ACodeOfZeroIsNone) {
  const auto f = PeerFailure::make(PeerFault::Refused, "refused", 0);
  EXPECT_EQ(f.os_code(), std::nullopt);
  EXPECT_EQ(f.app_error().os_code, std::nullopt);
}

// Matching ignores ASCII case and replaces every occurrence, even back to back. It leaves the text
// alone for an empty secret or one longer than the text, and it keeps the fault and the code.
TEST(PeerFailure, HidesASecretWhateverItsAsciiCase) {
  struct Case {
    const char* text;
    const char* secret;
    const char* hidden;
  };
  const Case cases[] = {
      {"device 0f3a-BC is banned", "0F3A-bc", "device <device> is banned"},
      {"0f3a0f3a", "0f3a", "<device><device>"},
      {"nothing to hide", "0f3a", "nothing to hide"},
      {"an empty secret hides nothing", "", "an empty secret hides nothing"},
      {"short", "a longer secret", "short"},
  };
  for (const Case& c : cases) {
    const auto f = PeerFailure::make(PeerFault::Init, c.text, 5).with_hidden(c.secret, "<device>");
    EXPECT_EQ(f.text(), c.hidden) << c.text;
    EXPECT_EQ(f.fault(), PeerFault::Init);
    EXPECT_EQ(f.os_code(), 5u);
  }
}

}  // namespace
}  // namespace pelorin
