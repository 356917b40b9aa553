#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

using Tag = UpdateState::Tag;

UpdateState state(Tag tag, std::uint16_t reason = 0) {
  UpdateState s;
  s.tag = tag;
  s.version = quelk::Version{6, 8, 0};
  s.reason = reason;
  return s;
}

TEST_F(AppTest, UpdateStatesShowInTheAboutBoxAndNewFailuresAreReported) {
  make_app();
  struct Step {
    UpdateState next;
    std::uint8_t shown;
    const char* version;
    std::size_t reports_after;
  };
  const Step steps[] = {
      {state(Tag::NotInstalled), 1, "", 0}, {state(Tag::Idle), 0, "", 0},
      {state(Tag::Checking), 2, "", 0},     {state(Tag::Downloading), 4, "6.8.0", 0},
      {state(Tag::Failed, 3), 6, "", 1},    {state(Tag::Failed, 4), 6, "", 1},  // still failed: no new report
      {state(Tag::UpToDate), 3, "", 1},     {state(Tag::Failed, 17), 6, "", 1},  // quitting: never reported
      {state(Tag::Ready), 5, "6.8.0", 1},   {state(Tag::Failed, 9), 6, "", 2},
  };
  for (const Step& s : steps) {
    on_app([&](App& a) { a.set_update_state(s.next); });
    EXPECT_EQ(windows.about->update_state_, s.shown);
    EXPECT_EQ(windows.about->update_version_, s.version);
    EXPECT_EQ(usage->errors.size(), s.reports_after);
  }
  EXPECT_EQ(usage->errors.back().first.kind, quelk::usage::AppErrorKind::UpdateFailed);
  EXPECT_EQ(usage->errors.back().first.reason, 9);
}

}  // namespace
}  // namespace pelorin::testing
