/*
 * Checks SharingWorker, which loads the Peer SDK, takes an instance through create, init, start
 * and status polls, withdraws consent and publishes a status byte; it also checks the thread that
 * drives the worker. WorkerFixture drives the worker by hand on a manual clock: a command goes in
 * through handle, and due() moves the clock to the worker's deadline and calls handle_deadline, so
 * each step of the worker is one due. kSequences replays lists of commands and checks the end
 * status, phase, SDK calls, reported faults, log lines and notices, then shuts down, which must
 * leave no live handle. ThreadFixture runs the real thread with short delays and waits with
 * eventually.
 */
#include "sharing/sharing_service.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <thread>

#include "sharing_support.hpp"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PeerControl;
using Kind = SharingPhase::Kind;
using Step = SharingPhase::Step;

// The thread's state on a virtual clock, with the stand-in library loaded through the real loader.
struct WorkerFixture : ::testing::Test {
  PeerControl peer = PeerControl::open(testing::peer_test_library());
  std::shared_ptr<quelk::testing::FakeFileChecks> files = std::make_shared<quelk::testing::FakeFileChecks>();
  std::shared_ptr<testing::ManualSharingClock> clock = std::make_shared<testing::ManualSharingClock>();
  std::shared_ptr<testing::RecordingReporter> reporter = std::make_shared<testing::RecordingReporter>();
  std::shared_ptr<SharingStatus> status = std::make_shared<SharingStatus>();
  testing::RecordingLog log;
  int notified = 0;
  std::unique_ptr<SharingWorker> worker;

  void SetUp() override {
    files->set_own(testing::signed_by("Vantorel Pelorin"));
    files->set(testing::peer_test_library(), testing::signed_by("Vantorel Pelorin"));
    make_worker(testing::peer_test_library());
  }

  // Replaces the worker; the new one shares the fixture's status, files, reporter and log with the
  // old one.
  void make_worker(const fs::path& library) {
    SharingStart start;
    start.library_path = library;
    start.program_version = "6.7.5";
    start.files = files;
    start.reporter = reporter;
    start.notify_consent_withdrawn = [this] { ++notified; };
    start.log = log.writer();
    start.clock = clock;
    // The manual clock drives every wait, so a due can jump ahead instead of sleeping.
    worker = std::make_unique<SharingWorker>(std::move(start), status);
  }

  // Moves the clock to the next deadline and handles it.
  void due() {
    auto d = worker->deadline();
    // A failed ASSERT here only leaves this helper; the test goes on and fails later on its own
    // checks.
    ASSERT_TRUE(d) << "nothing is due";
    clock->advance_to(*d);
    worker->handle_deadline();
  }
  // 0 means due now, and nullopt means nothing is scheduled, so only a command can move the
  // worker.
  std::optional<std::chrono::nanoseconds> wait_left() {
    auto d = worker->deadline();
    if (!d) return std::nullopt;
    return *d - clock->now();
  }
  std::vector<std::string> faults() const {
    std::vector<std::string> out;
    // Maps the fault byte of each reported AppError back to its snake name, in report order.
    for (const auto& [e, cause] : reporter->errors()) out.emplace_back(snake_name(static_cast<PeerFault>(e.fault)));
    return out;
  }
};

// ---- command sequences ----

struct Act {
  enum What { On, Off, OffFor, Due, Script } what;
  std::string id;
  std::function<void(PeerControl&)> script;
};
Act on(std::string id) { return {Act::On, std::move(id), {}}; }
Act off() { return {Act::Off, {}, {}}; }
Act off_for(std::string id) { return {Act::OffFor, std::move(id), {}}; }
// Inside the fixture's tests, the name due finds the member function first, so this Act is only
// used where it is not hidden, as in kSequences.
const Act due{Act::Due, {}, {}};
Act script(std::function<void(PeerControl&)> f) { return {Act::Script, {}, std::move(f)}; }

// Compared as a whole; PrintTo makes a mismatch readable in gtest's message.
struct Calls {
  int create = 0, init = 0, start = 0, stop = 0, destroy = 0, revoke = 0;
  friend bool operator==(const Calls&, const Calls&) = default;
};
void PrintTo(const Calls& c, std::ostream* os) {
  *os << "create " << c.create << ", init " << c.init << ", start " << c.start << ", stop " << c.stop << ", destroy "
      << c.destroy << ", revoke " << c.revoke;
}

struct Sequence {
  const char* name;
  std::vector<Act> acts;
  std::uint8_t status;
  Kind phase;
  Step step;  // for On
  Calls calls;
  std::vector<std::string> faults;
  // Notices expected from notify_consent_withdrawn; 0 for the rows that leave it out.
  int notified = 0;
};

// One due is one step: the first makes create and init and leaves TellStart, the second calls
// start and leaves Poll, and each later one calls get_status. The rows show off as 255, a failed
// attempt as 0, and a polled SDK state 0 to 3 as that state plus one, so the default 3 gives 4. A
// single idle poll is borne, but a second in a row fails. Revoke answers 3, -1 and 1 all fail a
// withdrawal, which stays Withdrawing and is tried again; 0 records it.
const Sequence kSequences[] = {
    {"on connects and polls", {on("d1"), due, due, due}, 4, Kind::On, Step::Poll, {1, 1, 1, 0, 0, 0}, {}},
    {"turned on, not yet due", {on("d1")}, 1, Kind::On, Step::Start, {}, {}},
    {"the same id twice starts once", {on("d1"), due, on("d1"), due, due, on("d1")}, 4, Kind::On, Step::Poll,
     {1, 1, 1, 0, 0, 0}, {}},
    {"a new id stops at once and the next attempt releases the old instance",
     {on("d1"), due, due, due, on("d2")}, 1, Kind::On, Step::Start, {1, 1, 1, 1, 0, 0}, {}},
    {"a new id's attempt", {on("d1"), due, due, due, on("d2"), due}, 1, Kind::On, Step::TellStart,
     {2, 2, 1, 1, 1, 0}, {}},
    {"off without id", {on("d1"), due, due, off()}, 255, Kind::Off, Step::Start, {1, 1, 1, 1, 1, 0}, {}},
    {"off with id withdraws and tells the app", {on("d1"), due, due, off_for("d1"), due}, 255, Kind::Off,
     Step::Start, {1, 1, 1, 1, 1, 1}, {}, 1},
    {"a refused withdrawal is tried again",
     {script([](PeerControl& p) { p.revoke_answers(3); }), off_for("d1"), due, due, due}, 255, Kind::Withdrawing,
     Step::Start, {0, 0, 0, 0, 0, 3}, {"withdrawal", "withdrawal", "withdrawal"}},
    {"a withdrawal recorded at the second try",
     {script([](PeerControl& p) { p.revoke_answers(-1); }), off_for("d1"), due,
      script([](PeerControl& p) { p.revoke_answers(0); }), due},
     255, Kind::Off, Step::Start, {0, 0, 0, 0, 0, 2}, {"withdrawal"}, 1},
    {"on drops a pending withdrawal", {off_for("d1"), on("d1"), due}, 1, Kind::On, Step::TellStart,
     {1, 1, 0, 0, 0, 0}, {}},
    {"another off replaces the pending withdrawal", {off_for("d1"), off()}, 255, Kind::Off, Step::Start, {}, {}},
    {"idle once keeps sharing on",
     {script([](PeerControl& p) { p.push_status(0); p.push_status(3); p.push_status(0); }), on("d1"), due, due, due,
      due, due},
     1, Kind::On, Step::Poll, {1, 1, 1, 0, 0, 0}, {}},
    {"idle twice in a row fails and leaves status idle",
     {script([](PeerControl& p) { p.push_status(0); }), on("d1"), due, due, due, due}, 1, Kind::On, Step::Start,
     {1, 1, 1, 1, 1, 0}, {"status"}},
    {"the states connecting and authorizing",
     {script([](PeerControl& p) { p.push_status(1); p.push_status(2); }), on("d1"), due, due, due, due}, 3, Kind::On,
     Step::Poll, {1, 1, 1, 0, 0, 0}, {}},
    {"a state of 4 or more is the error state",
     {script([](PeerControl& p) { p.push_status(2); p.push_status(17); }), on("d1"), due, due, due, due}, 0, Kind::On,
     Step::Start, {1, 1, 1, 1, 1, 0}, {"status"}},
    {"create gives no handle", {script([](PeerControl& p) { p.create_gives_null(1); }), on("d1"), due}, 0, Kind::On,
     Step::Start, {1, 0, 0, 0, 0, 0}, {"no_handle"}},
    {"init answers with a failure", {script([](PeerControl& p) { p.answer_init_with("quota"); }), on("d1"), due},
     0, Kind::On, Step::Start, {1, 1, 0, 1, 1, 0}, {"init"}},
    {"init never answers", {script([](PeerControl& p) { p.never_answer_init(); }), on("d1"), due}, 0, Kind::On,
     Step::Start, {1, 1, 0, 1, 1, 0}, {"init"}},
    {"a NUL in the device id", {on(std::string("d\0" "1", 3)), due}, 0, Kind::On, Step::Start, {1, 0, 0, 1, 1, 0},
     {"init"}},
    {"a failed attempt is made again and succeeds",
     {script([](PeerControl& p) { p.create_gives_null(1); }), on("d1"), due,
      script([](PeerControl& p) { p.create_gives_null(0); }), due, due},
     1, Kind::On, Step::Poll, {2, 1, 1, 0, 0, 0}, {"no_handle"}},
    {"off while the attempt waits for its retry",
     {script([](PeerControl& p) { p.answer_init_with("quota"); }), on("d1"), due, off()}, 255, Kind::Off,
     Step::Start, {1, 1, 0, 1, 1, 0}, {"init"}},
};

class SharingSequence : public WorkerFixture, public ::testing::WithParamInterface<Sequence> {};

TEST_P(SharingSequence, EndsInItsStatusPhaseAndCalls) {
  const Sequence& s = GetParam();
  for (const Act& a : s.acts) {
    switch (a.what) {
      case Act::On: ASSERT_TRUE(worker->handle(TurnOn{a.id})); break;
      case Act::Off: ASSERT_TRUE(worker->handle(TurnOff{})); break;
      case Act::OffFor: ASSERT_TRUE(worker->handle(TurnOff{a.id})); break;
      case Act::Due: due(); break;
      case Act::Script: a.script(peer); break;
    }
  }
  EXPECT_EQ(status->get(), s.status);
  EXPECT_EQ(worker->phase().kind, s.phase);
  if (s.phase == Kind::On) {
    EXPECT_EQ(worker->phase().step, s.step);
  }
  const Calls calls{peer.count("create"), peer.count("init"),    peer.count("start"),
                    peer.count("stop"),   peer.count("destroy"), peer.count("revoke_consent")};
  // The NUL row shows init refused before the SDK's init is called, yet stop and destroy still
  // run. The new-id rows show stop called at once and destroy only at the next attempt.
  EXPECT_EQ(calls, s.calls);
  EXPECT_EQ(faults(), s.faults);
  // Each reported fault writes exactly one log line.
  EXPECT_EQ(log.lines().size(), s.faults.size());
  EXPECT_EQ(notified, s.notified);
  EXPECT_EQ(peer.count("misuse"), 0);

  // Shutting down always leaves the SDK stopped and released.
  quelk::Sender<quelk::Unit> reply;
  // handle gives false here, telling the loop to end; every other command above was asserted to
  // give true.
  EXPECT_FALSE(worker->handle(ShutDown{reply}));
  EXPECT_EQ(status->get(), 255);
  EXPECT_EQ(peer.count("live"), 0);
  EXPECT_FALSE(worker->in_use());
  EXPECT_EQ(worker->instance(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Commands, SharingSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           std::string n;
                           // Parameter names may hold only letters, digits and underscores, so the
                           // rest become underscores; the cast keeps isalnum from getting a
                           // negative char.
                           for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return n;
                         });

// ---- the three durations ----

TEST_F(WorkerFixture, WaitsTheRetryPollAndInitDurations) {
  EXPECT_EQ(wait_left(), std::nullopt);  // off: only a command moves it
  worker->handle(TurnOn{"d1"});
  EXPECT_EQ(wait_left(), 0ns);
  due();
  EXPECT_EQ(wait_left(), 0ns);  // tell it to start at once
  due();
  EXPECT_EQ(wait_left(), 60s);  // the first poll
  due();
  EXPECT_EQ(wait_left(), 60s);

  // An init without an answer waits 60 s, then the next attempt is 60 s later.
  peer.never_answer_init();
  worker->handle(TurnOn{"d2"});
  const auto before = clock->now();
  due();
  // The deadline was now, so the whole 60 s passed inside handle_deadline: the init wait runs on
  // the manual clock itself.
  EXPECT_EQ(clock->now() - before, 60s);
  EXPECT_EQ(wait_left(), 60s);
  EXPECT_EQ(log.lines().back(),
            "bandwidth sharing failed (init): the Peer SDK gave no answer to init within 60s; tried again in 60s");

  // A withdrawal with an id is due at once; revoke answer 1 fails it, so the retry is 60 s away.
  worker->handle(TurnOff{"d2"});
  EXPECT_EQ(wait_left(), 0ns);
  peer.revoke_answers(1);
  due();
  EXPECT_EQ(wait_left(), 60s);
}

TEST_F(WorkerFixture, AnInitFailureHidesTheDeviceIdFromLogAndReport) {
  // The id appears in two letter cases in the SDK's text; both are hidden, in the log line and in
  // the reported cause.
  peer.answer_init_with("device 6F1C-AA09 is not allowed (6f1c-aa09)");
  worker->handle(TurnOn{"6f1c-aa09"});
  due();
  const std::string expected = "device <device> is not allowed (<device>)";
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "bandwidth sharing failed (init): " + expected + "; tried again in 60s");
  const auto errors = reporter->errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first.kind, quelk::usage::AppErrorKind::SharingFailed);
  EXPECT_EQ(errors[0].first.fault, static_cast<std::uint8_t>(PeerFault::Init));
  EXPECT_EQ(errors[0].first.os_code, std::nullopt);
  EXPECT_EQ(errors[0].second, expected);
}

TEST_F(WorkerFixture, InitReceivesTheKeyTheIdAndBothVersions) {
  // Both records reach init, and the later revoke gets the same key and id.
  worker->handle(TurnOn{"dev-42"});
  due();
  EXPECT_EQ(std::string(peer.last_init()),
            "public_key=" + std::string(peer_public_key()) +
                ";device_id=dev-42;keys_tag=1;client_kind=native;client_tag=0;sdk_version=7.1.0;program_version=6.7.5");
  worker->handle(TurnOff{"dev-42"});
  due();
  EXPECT_EQ(std::string(peer.last_revoke()), std::string(peer_public_key()) + ";dev-42");
}

TEST_F(WorkerFixture, AnSdkWithoutAVersionGetsAnEmptyText) {
  peer.set_version(nullptr);
  worker->handle(TurnOn{"dev"});
  due();
  EXPECT_NE(std::string(peer.last_init()).find(";sdk_version=;"), std::string::npos) << peer.last_init();
}

TEST_F(WorkerFixture, AnUnansweredInitKeepsItsRecordsWhenReleasedAndTheLateAnswerIsDropped) {
  peer.never_answer_init();
  worker->handle(TurnOn{"dev"});
  due();
  EXPECT_EQ(peer.count("destroy"), 1);
  // The init wait ran out: the instance was destroyed, and the status shows the failure as 0.
  EXPECT_EQ(status->get(), 0);
  // The SDK answers after the wait: nothing breaks and nothing changes.
  EXPECT_EQ(peer.answer_pending(nullptr), 1);
  EXPECT_EQ(status->get(), 0);
  EXPECT_EQ(worker->phase().step, Step::Start);
}

// ---- a library that cannot be loaded ----

TEST_F(WorkerFixture, ALibraryThatCannotBeLoadedIsTriedOnceAndReportedOnce) {
  // An absolute path into a folder that does not exist, which gives the Missing fault.
  make_worker(fs::absolute("no-such-folder") / std::string(kPeerLibraryFileName));
  worker->handle(TurnOn{"d1"});
  due();
  EXPECT_EQ(status->get(), 5);
  EXPECT_EQ(worker->phase().step, Step::NotLoaded);
  // No deadline: the load is not tried again in this launch, and only commands move the worker.
  EXPECT_EQ(worker->deadline(), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "bandwidth sharing failed (missing): the library of the Peer SDK is not there, or its path is not a full "
            "path; not tried again in this launch");

  // The same id changes nothing; another id, and an off and on again, set the status again unreported.
  worker->handle(TurnOn{"d1"});
  worker->handle(TurnOn{"d2"});
  EXPECT_EQ(status->get(), 5);
  EXPECT_EQ(worker->phase().step, Step::NotLoaded);
  // Off shows 255 and the next on shows 5 again, with no new report for either.
  worker->handle(TurnOff{});
  EXPECT_EQ(status->get(), 255);
  worker->handle(TurnOn{"d3"});
  EXPECT_EQ(status->get(), 5);

  // A withdrawal ends in Off without asking anyone and without a second report.
  worker->handle(TurnOff{"d3"});
  due();
  EXPECT_EQ(worker->phase().kind, Kind::Off);
  EXPECT_EQ(status->get(), 255);
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(faults(), std::vector<std::string>{"missing"});
  EXPECT_EQ(peer.count("revoke_consent"), 0);
}

// A withdrawal must load the library first; a signature from another publisher refuses it, which
// is reported, and the worker ends in Off without a notice.
TEST_F(WorkerFixture, AWithdrawalFirstReportsTheLoadFailure) {
  files->set(testing::peer_test_library(), testing::signed_by("Somebody Else"));
  worker->handle(TurnOff{"d1"});
  due();
  EXPECT_EQ(worker->phase().kind, Kind::Off);
  EXPECT_EQ(status->get(), 255);
  EXPECT_EQ(faults(), std::vector<std::string>{"refused"});
  EXPECT_EQ(peer.count("revoke_consent"), 0);
  EXPECT_EQ(notified, 0);
}

// ---- the thread ----

struct ThreadFixture : WorkerFixture {
  // No clock is set here, so the worker waits in real time with the given delays.
  SharingStart start(SharingDelays delays) {
    SharingStart s;
    s.library_path = testing::peer_test_library();
    s.program_version = "6.7.5";
    s.files = files;
    s.reporter = reporter;
    s.notify_consent_withdrawn = [this] { notes.fetch_add(1); };
    s.log = log.writer();
    s.delays = delays;
    return s;
  }
  // Polls every 2 ms until the limit, then checks once more, so a condition met just at the limit
  // still counts.
  static bool eventually(const std::function<bool()>& what, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (what()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return what();
  }
  std::atomic<int> notes{0};
};

TEST_F(ThreadFixture, RunsConnectsAndAnswersShutDown) {
  // The delays read as retry, poll and init wait: 20 ms polls let get_status be called twice
  // quickly, and a test below waits 400 ms for init.
  auto sharing = start_sharing(start({60s, 20ms, 5s}));
  ASSERT_NE(sharing, nullptr);
  EXPECT_EQ(sharing->status(), 255);
  sharing->turn_on("d1");
  // 4 is what the test library's default state 3 shows, as in the sequences.
  EXPECT_TRUE(eventually([&] { return sharing->status() == 4; }));
  EXPECT_TRUE(eventually([&] { return peer.count("get_status") >= 2; }));
  EXPECT_TRUE(sharing->shut_down(3s));
  EXPECT_EQ(sharing->status(), 255);
  EXPECT_EQ(peer.count("live"), 0);
  EXPECT_TRUE(eventually([&] { return sharing->ended(); }));
  // Later commands are dropped without a word.
  sharing->turn_on("d2");
  EXPECT_FALSE(sharing->shut_down(3s));
  EXPECT_EQ(peer.count("create"), 1);
}

TEST_F(ThreadFixture, AWithdrawalPostsItsNoticeFromTheThread) {
  // With default delays the withdrawal is due at once, and its notice comes from the thread, hence
  // the atomic counter.
  auto sharing = start_sharing(start({}));
  ASSERT_NE(sharing, nullptr);
  sharing->turn_off(std::string("d1"));
  EXPECT_TRUE(eventually([&] { return notes.load() == 1; }));
  EXPECT_TRUE(sharing->shut_down(3s));
}

TEST_F(ThreadFixture, ShutDownDuringInitIsAnsweredOnlyAfterTheWait) {
  peer.never_answer_init();
  auto sharing = start_sharing(start({60s, 60s, 400ms}));
  ASSERT_NE(sharing, nullptr);
  sharing->turn_on("d1");
  ASSERT_TRUE(eventually([&] { return peer.count("init") == 1; }));
  // The caller gives up first; the thread still ends once the init wait is over.
  EXPECT_FALSE(sharing->shut_down(20ms));
  EXPECT_TRUE(eventually([&] { return sharing->ended(); }));
  EXPECT_EQ(peer.count("live"), 0);
  EXPECT_EQ(sharing->status(), 255);
}

TEST_F(ThreadFixture, DroppingTheHandleReleasesTheSdkAndEndsTheThread) {
  auto sharing = start_sharing(start({60s, 20ms, 5s}));
  ASSERT_NE(sharing, nullptr);
  sharing->turn_on("d1");
  ASSERT_TRUE(eventually([&] { return peer.count("start") == 1; }));
  // Dropping the last handle stops and destroys the instance without any shut_down.
  sharing.reset();
  EXPECT_TRUE(eventually([&] { return peer.count("live") == 0 && peer.count("stop") == 1; }));
}

TEST_F(ThreadFixture, AThreadThatCannotStartLeavesNoHandleAndOneLogLine) {
  // An injected spawn function that fails, so start_sharing returns null and logs the thread error
  // once.
  auto sharing = start_sharing(start({}), [](const std::string& name, std::function<void()>) {
    EXPECT_EQ(name, "sharing");
    return quelk::Result<quelk::ThreadHandle, quelk::ThreadError>(quelk::err(quelk::ThreadError{11}));
  });
  EXPECT_EQ(sharing, nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "bandwidth sharing is off in this launch: its thread could not be started: " +
                                quelk::ThreadError{11}.text());
}

TEST_F(ThreadFixture, ADeadlineThatPassedGoesBeforeAWaitingCommand) {
  // On a virtual clock the loop itself runs: TurnOn's attempt is due at once, so it is made before the
  // TurnOff queued behind it is taken.
  auto commands = std::make_shared<SharingCommands>();
  // Queued before run_sharing starts; close lets it return once the queue is drained, so no thread
  // is needed.
  commands->send(TurnOn{"d1"});
  commands->send(TurnOff{});
  commands->close();
  run_sharing(*worker, *commands);
  EXPECT_EQ(peer.count("create"), 1);
  // The attempt ran first and created the instance, and the TurnOff then destroyed it.
  EXPECT_EQ(peer.count("destroy"), 1);
  EXPECT_EQ(status->get(), 255);
}

}  // namespace
}  // namespace pelorin
