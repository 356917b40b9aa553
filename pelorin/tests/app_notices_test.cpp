/*
 * Tests the notice layer: which notice kinds have template text, how arguments fill the {0} and
 * {1} placeholders after translation, how the platform is named, and which window owns a notice
 * the App shows. The App cases use an AppHarness or the AppTest fixture to set window and App
 * state, then call a show method inside on_app and read the fake notice list. Each entry in that
 * list pairs an owner handle with the text. Quitting and hotkey registration act as gates on
 * notices and labels.
 */
#include "support/app_fixture.hpp"

namespace pelorin::testing {
namespace {

TEST(NoticeText, EveryKindHasItsTextAndOnlyThose) {
  // Kinds 0 through 31 are probed so both edges are covered: 0, 30 and 31 must yield no template,
  // and each of 1 to 29 must have one.
  for (int kind = 0; kind <= 31; ++kind) {
    const auto text = notice_template(static_cast<std::uint8_t>(kind));
    EXPECT_EQ(text.has_value(), kind >= 1 && kind <= 29) << kind;
    if (text) {
      EXPECT_FALSE(text->empty());
      // Every template is a full sentence ending in a period, and the kind is streamed so a
      // failure names it.
      EXPECT_TRUE(text->ends_with(".")) << kind;
    }
  }
}

TEST(NoticeText, ArgumentsGoInOncePerPlaceholder) {
  struct Case {
    NoticeKind kind;
    const char* first;
    const char* second;
    const char* text;
  };
  // Each case fills {0} with first and {1} with second. An empty second shows that a template with
  // one placeholder ignores it, and IntervalZero shows that an argument with no placeholder is
  // dropped.
  const Case cases[] = {
      {NoticeKind::HotkeyTaken, "Ctrl+F7", "", "Ctrl+F7 is being used by another program. Choose a different hotkey."},
      {NoticeKind::HotkeyTakenKept, "Alt+Q", "F6", "Alt+Q is being used by another program. Your hotkey is still F6."},
      {NoticeKind::HotkeyUsedByOwn, "Ctrl+1", "",
       "Ctrl+1 is already used by another Pelorin hotkey. Choose a different hotkey."},
      // A placeholder inside an argument is kept as it is.
      {NoticeKind::HotkeyTakenKept, "{1}", "{0}", "{1} is being used by another program. Your hotkey is still {0}."},
      {NoticeKind::IntervalZero, "ignored", "", "The click interval adds up to zero. Enter at least 1 millisecond."},
      {NoticeKind::RecordingStepLimit, "", "",
       "The recording stopped by itself because it reached the longest length Pelorin keeps."},
  };
  // An empty Translate ({}) leaves the template text unchanged.
  for (const Case& c : cases) EXPECT_EQ(notice_text(c.kind, {}, c.first, c.second), c.text);
}

TEST(NoticeText, TranslationComesBeforeTheArguments) {
  // The translator upper-cases ASCII letters, so any lower-case text in the result must have come
  // from an argument.
  const Translate upper = [](std::string_view t) {
    std::string s(t);
    for (char& ch : s)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
  };
  // The argument stays lower-case while the template is upper-cased, which holds only if the
  // template is translated before ctrl+f7 is put in.
  EXPECT_EQ(notice_text(NoticeKind::HotkeyTaken, upper, "ctrl+f7"),
            "ctrl+f7 IS BEING USED BY ANOTHER PROGRAM. CHOOSE A DIFFERENT HOTKEY.");
}

TEST(NoticeText, SystemIsTheActor) {
#ifdef _WIN32
  EXPECT_EQ(notice_text(NoticeKind::ClicksBlocked, {}), "Windows blocked the clicks, so Pelorin stopped.");
#else
  EXPECT_EQ(notice_text(NoticeKind::ClicksBlocked, {}), "The system blocked the clicks, so Pelorin stopped.");
  // Away from Windows, no template from kind 1 to 29 may name that platform, so the system wording
  // holds throughout.
  for (int kind = 1; kind <= 29; ++kind)
    EXPECT_EQ(notice_template(static_cast<std::uint8_t>(kind))->find("Windows"), std::string_view::npos) << kind;
#endif
}

TEST_F(AppTest, NoticeOwners) {
  struct Case {
    const char* name;
    bool recorder_shown;
    std::uint64_t open_box;
    bool hidden_in_tray;
    bool picking;
    int which;  // 0 plain, 1 with text, 2 notice
    std::uint64_t owner;
    bool main_shown_after;
  };
  // In these cases 0x100 is the main window and 0x101 the recorder. A nonzero open_box handle wins
  // for every kind, a text notice goes to the recorder only while it is shown, and a plain notice
  // otherwise goes to the main window.
  const Case cases[] = {
      {"plain notice: main window", true, 0, false, false, 0, 0x100, true},
      {"plain notice over an open box", true, 0x105, false, false, 0, 0x105, true},
      {"text notice with the recorder shown", true, 0, false, false, 1, 0x101, true},
      {"text notice with the recorder hidden", false, 0, false, false, 1, 0x100, true},
      {"text notice over an open box", true, 0x103, false, false, 1, 0x103, true},
      {"hidden in the tray: brought back", false, 0, true, false, 0, 0x100, true},
      {"hidden in the tray during a pick: stays hidden", false, 0, true, true, 0, 0x100, false},
      {"box notice of a recorder box", true, 0x102, false, false, 2, 0x102, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.make_app();
    h.windows.main->win.visible = !c.hidden_in_tray;
    h.windows.main->win.show_calls = 1;  // the window exists and has its handle
    h.windows.recorder->win.visible = c.recorder_shown;
    h.windows.recorder->win.show_calls = c.recorder_shown ? 1 : 0;
    h.on_app([&](App& a) {
      a.hidden_in_tray = c.hidden_in_tray;
      a.pick_state = c.picking ? PickState::Picking : PickState::Idle;
      a.notice_owners->open_box = c.open_box;
      if (c.open_box) a.box = OpenBox::plain(BoxKind::Speed);
      if (c.which == 0) a.show_plain_notice(NoticeKind::SpotOffScreen);
      if (c.which == 1) a.show_notice_text(NoticeKind::RecordingHourLimit);
      if (c.which == 2) a.show_notice(NoticeKind::GapZero);
      a.box = OpenBox{};
    });
    ASSERT_EQ(h.notices->shown.size(), 1u);
    EXPECT_EQ(h.notices->shown[0].first, c.owner);
    // A notice raised while in the tray brings the main window back and clears hidden_in_tray. The
    // exception is while a pick runs, when the window stays hidden and the flag stays set.
    EXPECT_EQ(h.windows.main->win.visible, c.main_shown_after);
    EXPECT_EQ(h.app().hidden_in_tray, !c.main_shown_after);
  }
}

TEST_F(AppTest, NoNoticeOnceQuitting) {
  make_app();
  on_app([](App& a) {
    // After quit(), none of the three show routes may add anything to the fake notice list.
    a.quit();
    a.show_plain_notice(NoticeKind::SpotOffScreen);
    a.show_notice(NoticeKind::HotkeyTaken, "F6");
    a.show_message(NoticeOwner::Front, "text", OutOfTray::Bring);
  });
  EXPECT_TRUE(notices->shown.empty());
}

TEST_F(AppTest, HotkeyLabelsReadNoneWhileNotRegistered) {
  make_app();
  // The three flags follow the slot order Click, Play, Record, with Play marked unregistered.
  on_app([](App& a) { a.hotkey_registered = {true, false, true}; });
  EXPECT_EQ(app().hotkey_label(quelk::HotkeySlot::Click), "F6");
  // An unregistered slot reads None in its label and gives an empty shortcut text.
  EXPECT_EQ(app().hotkey_label(quelk::HotkeySlot::Play), "None");
  EXPECT_EQ(app().hotkey_label(quelk::HotkeySlot::Record), "Ctrl+3");
  EXPECT_EQ(app().shortcut_text_if_registered(quelk::HotkeySlot::Play), "");
}

}  // namespace
}  // namespace pelorin::testing
