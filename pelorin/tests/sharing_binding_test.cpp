/*
 * Checks PeerBinding, which checks the signatures of the program and of the Peer SDK library,
 * holds and loads the library through a PeerLibrarySystem and binds its functions by name. It also
 * checks the helpers init relies on: lossy_text, the key shape test, init records and the init
 * answer callback. BindingFixture pairs a fake file checker, where the program and both test
 * libraries carry one publisher's signature, with CountingLibraries over the native loader and a
 * PeerControl that scripts the test library and reads its call counts. A PeerBinding tries its
 * load once; every later call returns the same success or failure without a new hold or load.
 */
#include "sharing/peer_binding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>

#include "sharing_support.hpp"

#ifdef _WIN32
#include "quelk_win/win32_file_check.hpp"
#else
#include "quelk_x11/x11_file_check.hpp"
#endif

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using testing::PeerControl;

// The system's loader, counted, with holds that can be made to fail.
class CountingLibraries final : public PeerLibrarySystem {
 public:
  // The call is counted before anything else, so a scripted failure still shows in holds; while
  // hold_failure is set, the native loader is never asked.
  quelk::Result<std::shared_ptr<void>, HoldFailure> hold(const fs::path& file) override {
    ++holds;
    if (hold_failure) return quelk::err(*hold_failure);
    return native->hold(file);
  }
  quelk::Result<std::shared_ptr<LoadedLibrary>, std::uint32_t> load(const fs::path& file) override {
    ++loads;
    return native->load(file);
  }
  std::shared_ptr<PeerLibrarySystem> native = native_peer_libraries();
  // A case sets this to make every hold fail with it; the failure table clears it again before
  // each case.
  std::optional<HoldFailure> hold_failure;
  int holds = 0;
  int loads = 0;
};

struct BindingFixture : ::testing::Test {
  std::shared_ptr<quelk::testing::FakeFileChecks> files = std::make_shared<quelk::testing::FakeFileChecks>();
  std::shared_ptr<CountingLibraries> system = std::make_shared<CountingLibraries>();
  PeerControl peer = PeerControl::open(testing::peer_test_library());

  // The program and both test libraries get one publisher, so a load passes the signature step
  // unless a case changes an entry; the failure table calls this again to undo the previous case.
  void SetUp() override {
    files->set_own(testing::signed_by("Vantorel Pelorin"));
    files->set(testing::peer_test_library(), testing::signed_by("Vantorel Pelorin"));
    files->set(testing::peer_test_library_without_revoke(), testing::signed_by("Vantorel Pelorin"));
  }

  // A fresh binding each call, so its kept load outcome starts empty, while the file checks and
  // the counting loader stay shared with the fixture.
  PeerBinding binding(const fs::path& path) { return PeerBinding(path, files, system); }
};

TEST_F(BindingFixture, LoadsASignedLibraryAndBindsItsFunctionsByName) {
  peer.set_version("7.4.2-beta");
  PeerBinding b = binding(testing::peer_test_library());
  auto loaded = b.load_peer_library();
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ((*loaded)->sdk_version, "7.4.2-beta");
  EXPECT_EQ(system->holds, 1);
  EXPECT_EQ(system->loads, 1);
  // The library file is checked, not just the program.
  EXPECT_EQ(files->checked(), std::vector<fs::path>{testing::peer_test_library()});

  // The bound functions are the library's own.
  const PeerApi& api = (*loaded)->api;
  PeerHandle h = api.create();
  ASSERT_NE(h, nullptr);
  // 3 is what the test library's get_status gives while no status has been pushed.
  EXPECT_EQ(api.get_status(h), 3u);
  api.destroy(h);
  EXPECT_EQ(peer.count("create"), 1);
  EXPECT_EQ(peer.count("destroy"), 1);
  EXPECT_EQ(peer.count("misuse"), 0);

  // A later call gives the same outcome without touching the file.
  auto again = b.load_peer_library();
  ASSERT_TRUE(again);
  // The pointers are equal: the second call hands back the very object of the first.
  EXPECT_EQ(*again, *loaded);
  EXPECT_EQ(system->holds, 1);
  EXPECT_EQ(system->loads, 1);
}

TEST_F(BindingFixture, AVersionOfNullIsAnEmptyText) {
  // get_peer_version then returns NULL, which the binding must turn into an empty text.
  peer.set_version(nullptr);
  PeerBinding b = binding(testing::peer_test_library());
  auto loaded = b.load_peer_library();
  ASSERT_TRUE(loaded) << loaded.error().debug();
  EXPECT_EQ((*loaded)->sdk_version, "");
}

TEST_F(BindingFixture, FailuresOfLoadingAndTheirTexts) {
  const fs::path dir = fs::temp_directory_path() / "pelorin-sharing-binding";
  fs::create_directories(dir);
  // The junk file takes the library's real file name and is signed in the fake checker, so only
  // its content makes the load fail, inside the loader.
  const fs::path junk = dir / std::string(kPeerLibraryFileName);
  {
    std::ofstream out(junk, std::ios::binary);
    out << "this is no library at all, just some text that fills a few bytes";
  }
  files->set(junk, testing::signed_by("Vantorel Pelorin"));
  // Used for both unreadable-signature cases; its code 32 is expected back as the failure's
  // os_code.
  const quelk::FileCheckError unread{quelk::FileCheckError::Reason::OpenForCheck, 32};
  const std::string unread_text = "the library of the Peer SDK was not loaded: " + unread.text();
  const std::string missing = "the library of the Peer SDK is not there, or its path is not a full path";
  const std::string not_taken = "the library of the Peer SDK is refused: the program does not take its signature";

  struct Case {
    const char* name;
    std::function<void()> arrange;
    fs::path path;
    PeerFault fault;
    std::string text;  // empty: only the beginning below is checked
    std::string text_begins;
    std::optional<std::uint32_t> code;
    // The expected hold count shows the order of steps: the path and the program's own signature
    // are checked before the hold (0), and the library's signature after it (1).
    int holds;
  };
  // The HoldFailure rows show its first field choosing the fault: true gives Missing, and false
  // gives Load with the os code kept (32 here).
  const std::vector<Case> cases = {
      {"relative path", [] {}, fs::path(std::string(kPeerLibraryFileName)), PeerFault::Missing, missing, "", {}, 0},
      {"no such file", [] {}, dir / "nothing-here.dll", PeerFault::Missing, missing, "", {}, 0},
      {"own signature unread", [&] { files->set_own(quelk::err(unread)); }, testing::peer_test_library(),
       PeerFault::Refused, unread_text, "", 32u, 0},
      {"library signature unread", [&] { files->set(testing::peer_test_library(), quelk::err(unread)); },
       testing::peer_test_library(), PeerFault::Refused, unread_text, "", 32u, 1},
      {"another publisher",
       [&] { files->set(testing::peer_test_library(), testing::signed_by("Somebody Else")); },
       testing::peer_test_library(), PeerFault::Refused, not_taken, "", {}, 1},
      {"unsigned library", [&] { files->set(testing::peer_test_library(), quelk::Signature{quelk::NotSigned{}}); },
       testing::peer_test_library(), PeerFault::Refused, not_taken, "", {}, 1},
      {"file vanished before it was held",
       [&] { system->hold_failure = HoldFailure{true, 2}; }, testing::peer_test_library(), PeerFault::Missing,
       missing, "", {}, 1},
      {"file held by another writer", [&] { system->hold_failure = HoldFailure{false, 32}; },
       testing::peer_test_library(), PeerFault::Load, "", "the library of the Peer SDK could not be loaded (", 32u, 1},
      {"not a library", [] {}, junk, PeerFault::Load, "", "the library of the Peer SDK could not be loaded (", {}, 1},
      {"a function missing", [] {}, testing::peer_test_library_without_revoke(), PeerFault::Load,
       "the library of the Peer SDK has no function `revoke_consent`", "", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so each first undoes the last: SetUp re-signs the files, then
    // the hold failure and hold count are cleared; loads is neither reset nor checked here.
    SetUp();
    system->hold_failure.reset();
    system->holds = 0;
    c.arrange();
    PeerBinding b = binding(c.path);
    auto first = b.load_peer_library();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().fault(), c.fault);
    if (!c.text.empty()) {
      EXPECT_EQ(first.error().text(), c.text);
    }
    if (!c.text_begins.empty()) {
      // rfind from position 0 can only match at the start, so this is a prefix test; the rest of
      // the text carries the loader's own message.
      EXPECT_EQ(first.error().text().rfind(c.text_begins, 0), 0u) << first.error().text();
    }
    if (c.code) {
      EXPECT_EQ(first.error().os_code(), c.code);
    }
    EXPECT_EQ(system->holds, c.holds);
    // Tried once per run: the same failure again, the file left alone.
    auto second = b.load_peer_library();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
    EXPECT_EQ(system->holds, c.holds);
  }
  fs::remove_all(dir);
}

// The platform's own signature check: this test program is not signed, so it takes no library, unless a
// test build lets an unsigned program accept files.
TEST_F(BindingFixture, TheRealCheckRefusesWhatAnUnsignedProgramCannotProve) {
#ifdef _WIN32
  auto real = std::make_shared<quelk::win::Win32FileChecks>();
#else
  auto real = std::make_shared<quelk::x11::UnsignedFileChecks>();
#endif
  // Each half gets its own binding, since a binding keeps its first outcome and would only refuse
  // again.
  PeerBinding refused(testing::peer_test_library(), real, system);
  auto outcome = refused.load_peer_library();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "the library of the Peer SDK is refused: the program does not take its signature");

  // The switch is global, so it is turned back off before the assertion below can end the test and
  // leave it on for later tests.
  quelk::allow_unsigned_program_to_accept_files(true);
  PeerBinding taken(testing::peer_test_library(), real, system);
  auto loaded = taken.load_peer_library();
  quelk::allow_unsigned_program_to_accept_files(false);
  ASSERT_TRUE(loaded) << loaded.error().debug();
  // 7.1.0 is the test library's default version text.
  EXPECT_EQ((*loaded)->sdk_version, "7.1.0");
}

// A cut sequence gives one replacement for the whole, while in the overlong and surrogate cases
// each byte gives its own, as the equal counts of bytes in and replacements out show.
TEST(PeerText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      // A cut sequence is one replacement character; the byte that broke it starts anew.
      {"\xE2\x82z", "\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      // Overlong forms and surrogates are not UTF-8.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_text(c.in), c.out) << c.in;
  EXPECT_EQ(lossy_text(nullptr), "");
}

// The refused cases show the rules: hex digits must be lowercase, a changed character before the
// underscore is refused, the separator there must be an underscore, and the groups after it must
// keep their lengths.
TEST(PeerKey, HasTheShapeThePartnerGives) {
  EXPECT_TRUE(is_peer_public_key(peer_public_key()));
  EXPECT_TRUE(is_peer_public_key("abcdef_01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_FALSE(is_peer_public_key("abcdef_01234567-89AB-cdef-0123-456789abcdef"));
  EXPECT_FALSE(is_peer_public_key("abcde1_01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_FALSE(is_peer_public_key("abcdef-01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_FALSE(is_peer_public_key("abcdef_0123456789ab-cdef-0123-456789abcdef0"));
}

// The keys record gets the partner key with tag 1, and the client record the kind native with tag
// 0; only the device id and the two versions come from the caller.
TEST(InitRecords, CarryTheFiveTextsAndTheirTwoConstants) {
  auto r = make_init_record("dev-1", "7.1.0", "6.7.5");
  ASSERT_TRUE(r);
  const InitRecord& rec = **r;
  EXPECT_EQ(std::string(rec.keys.public_key), peer_public_key());
  EXPECT_STREQ(rec.keys.device_id, "dev-1");
  EXPECT_EQ(rec.keys.tag, 1u);
  EXPECT_STREQ(rec.client.client_kind, "native");
  EXPECT_EQ(rec.client.tag, 0u);
  EXPECT_STREQ(rec.client.sdk_version, "7.1.0");
  EXPECT_STREQ(rec.client.program_version, "6.7.5");

  // Each text carries a NUL inside an explicit length; as a C string it would end there without a
  // word, so the whole record is refused instead.
  for (auto texts : {std::array<std::string_view, 3>{std::string_view("de\0v", 4), "7.1.0", "6.7.5"},
                     std::array<std::string_view, 3>{"dev", std::string_view("7\0", 2), "6.7.5"},
                     std::array<std::string_view, 3>{"dev", "7.1.0", std::string_view("\0", 1)}}) {
    auto refused = make_init_record(texts[0], texts[1], texts[2]);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PeerFailure::make(PeerFault::Init, "a text for the Peer SDK holds a NUL character"));
  }
}

// register_init_context turns an owned InitContext into the opaque pointer the SDK passes back.
// The callback takes it back, sets answered and sends the lossy text, or nullopt for a null text,
// which the test library uses for success. It then drops the context.
TEST(InitAnswerCallback, SendsOnceAndFreesItsContext) {
  struct Case {
    const char* text;
    InitAnswer answer;
  };
  const Case cases[] = {{nullptr, std::nullopt}, {"no \xFF way", std::string("no \xEF\xBF\xBD way")}};
  for (const Case& c : cases) {
    auto answers = std::make_shared<AnswerChannel>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    void* context = register_init_context(std::unique_ptr<InitContext>(new InitContext{answers, answered}));
    init_answer_callback(c.text, context);
    EXPECT_TRUE(answered->load());
    EXPECT_EQ(answers->try_recv(), std::optional<InitAnswer>(c.answer));
    // The context went with the call: its side of the channel is closed.
    EXPECT_TRUE(answers->closed());
    // A second call with the same context finds nothing (and touches no freed memory).
    answered->store(false);
    init_answer_callback("again", context);
    EXPECT_FALSE(answered->load());
    EXPECT_EQ(answers->try_recv(), std::nullopt);
  }
  // Without a context there is nobody to tell.
  init_answer_callback("ignored", nullptr);
}

// With the receiving side already closed, the callback still marks the init answered, and the send
// is simply lost.
TEST(InitAnswerCallback, AnAnswerNobodyWaitsForIsDropped) {
  auto answers = std::make_shared<AnswerChannel>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  answers->close();
  init_answer_callback("late", register_init_context(std::unique_ptr<InitContext>(new InitContext{answers, answered})));
  EXPECT_TRUE(answered->load());
  EXPECT_EQ(answers->try_recv(), std::nullopt);
}

TEST_F(BindingFixture, ReleasingKeepsTheRecordsOfAnUnansweredInit) {
  PeerBinding b = binding(testing::peer_test_library());
  auto loaded = b.load_peer_library();
  ASSERT_TRUE(loaded);
  const PeerApi& api = (*loaded)->api;

  // Answered: the records go with the instance.
  {
    PeerInstance instance(api.create(), api);
    auto record = make_init_record("dev-a", (*loaded)->sdk_version, "6.7.5");
    ASSERT_TRUE(record);
    // The weak pointer expires once nothing holds the answered flag any more, which shows whether
    // the init's records were freed.
    std::weak_ptr<std::atomic<bool>> flag = (*record)->answered;
    auto answers = instance.init(std::move(record).value());
    // The test library answered at once with a null text, which arrives as an empty InitAnswer.
    EXPECT_EQ(answers->try_recv(), std::optional<InitAnswer>(InitAnswer{}));
    instance.release();
    EXPECT_TRUE(flag.expired());
  }
  EXPECT_EQ(peer.count("destroy"), 1);

  // Never answered: the handle is destroyed all the same, the records stay for a late answer.
  peer.never_answer_init();
  std::weak_ptr<std::atomic<bool>> flag;
  std::shared_ptr<AnswerChannel> answers;
  {
    PeerInstance instance(api.create(), api);
    auto record = make_init_record("dev-b", (*loaded)->sdk_version, "6.7.5");
    ASSERT_TRUE(record);
    flag = (*record)->answered;
    answers = instance.init(std::move(record).value());
    // The text the test library formats, field by field, from the two records it was given.
    EXPECT_EQ(std::string(peer.last_init()),
              "public_key=" + std::string(peer_public_key()) +
                  ";device_id=dev-b;keys_tag=1;client_kind=native;client_tag=0;sdk_version=7.1.0;program_version=6.7.5");
    instance.release();
  }
  EXPECT_EQ(peer.count("destroy"), 2);
  EXPECT_EQ(peer.count("live"), 0);
  ASSERT_FALSE(flag.expired());
  EXPECT_FALSE(flag.lock()->load());
  // The SDK answers long after; the kept context takes it.
  EXPECT_EQ(peer.answer_pending("too late"), 1);
  EXPECT_TRUE(flag.lock()->load());
  EXPECT_EQ(answers->try_recv(), std::optional<InitAnswer>(InitAnswer{"too late"}));
  EXPECT_EQ(peer.count("misuse"), 0);
}

}  // namespace
}  // namespace pelorin
