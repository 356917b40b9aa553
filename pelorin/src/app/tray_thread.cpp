/*
 * Runs the tray icon on its own thread. TrayHandle::start checks the picture, spawns the thread
 * and blocks until run_tray answers with the add result or an error. After that the UI thread
 * sends menu, balloon and end commands over a channel and wakes the host window through the shared
 * reach. run_tray handles queued commands first, then host events, then waits; menu choices become
 * TrayUiCommands posted to the UI thread.
 */
#include "app/tray_thread.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <variant>

#include "quelk_sys/reply.hpp"
#include "quelk_sys/tray_rules.hpp"

namespace pelorin {
namespace {

constexpr std::string_view kProductName = "Pelorin";

// A text cut to fit `N - 1` UTF-16 units, zero-filled after them.
template <std::size_t N>
std::array<char16_t, N> units_of(std::string_view text) {
  std::array<char16_t, N> out{};
  // Cut to N - 1 units so that a terminating zero remains. For N = 64, at most 63 units are copied
  // and out[63] stays zero.
  const std::u16string units = quelk::utf8_to_utf16_units(quelk::cut_to_utf16_units(text, N - 1));
  std::copy_n(units.begin(), std::min(units.size(), N - 1), out.begin());
  return out;
}

using StartAnswer = quelk::Result<TrayHandle::Started, quelk::TrayError>;

struct TrayThreadState {
  TrayHandle::Setup setup;
  quelk::Receiver<quelk::TrayCommand> commands;
  std::shared_ptr<TrayShared> shared;
  quelk::ReplySender<StartAnswer> answer;
};

// The tray thread's work for one menu event: show the menu, and carry out the chosen item.
void run_menu(quelk::TrayHost& host, const std::vector<quelk::TrayMenuItem>& items, const quelk::TrayEvent& event,
              TrayThreadState& state) {
  if (items.empty()) return;
  const std::uint32_t chosen = host.show_menu(items, event);
  // Choices count from 1, and 0, a number past the items or a greyed item is ignored. For example,
  // choice 2 gives index 1, which is Stop.
  if (chosen < 1 || chosen > items.size() || !items[chosen - 1].enabled) return;
  const std::uint32_t index = chosen - 1;
  // Only the four menu positions map to a command, so IconLost never comes from the menu.
  if (index > 3) return;
  const auto command = static_cast<TrayUiCommand>(index);
  // Before the UI thread hears of it, so that a busy UI thread cannot hold the stop up.
  if ((command == TrayUiCommand::Stop || command == TrayUiCommand::Quit) && state.setup.stop_switch)
    state.setup.stop_switch->stop_any();
  state.setup.post(command);
}

void run_tray(TrayThreadState& state) {
  auto made = state.setup.factory->make(state.setup.icon, units_of<128>(kProductName));
  // A host that cannot be made is sent back as start's error, and the thread ends.
  if (!made) {
    state.answer.send(quelk::err(made.error()));
    return;
  }
  std::unique_ptr<quelk::TrayHost> host = std::move(made).value();
  const quelk::TrayIconAdd added = host->add_icon();
  TrayHandle::Started started;
  started.icon_added = added.added;
  started.add_code = added.code;
  // The host is asked whether the taskbar exists only when the add failed.
  started.taskbar_exists = added.added || host->taskbar_exists();
  {
    std::unique_lock lock(state.shared->mutex);
    // The reach is published under the exclusive lock, because send and icon_place_reader read it
    // under the shared lock.
    state.shared->reach = host->reach();
  }
  state.shared->icon_shown = added.added;
  // The answer goes out only after the reach is set, so the first menu sent by start can already
  // wake the host.
  state.answer.send(std::move(started));

  std::vector<quelk::TrayMenuItem> items;
  quelk::ReplySender<quelk::Unit> end_reply;
  for (;;) {
    // Queued commands are handled before any event, so a menu that opens reflects every set_menu
    // sent before it.
    if (auto command = state.commands.try_recv()) {
      if (auto* menu = std::get_if<quelk::TrayMenuCommand>(&*command)) {
        items = std::move(menu->items);
      } else if (auto* notify = std::get_if<quelk::TrayNotifyCommand>(&*command)) {
        host->notify(notify->balloon);
      } else {
        // The end command ends the loop; its reply is kept and closed only after cleanup.
        end_reply = std::move(std::get<quelk::TrayEndCommand>(*command).reply);
        break;
      }
      continue;
    }
    if (auto event = host->take_event()) {
      switch (event->kind) {
        case quelk::TrayEvent::kMenuAtCursor:
        case quelk::TrayEvent::kMenuAtPoint: run_menu(*host, items, *event, state); break;
        case quelk::TrayEvent::kSelect: state.setup.post(TrayUiCommand::Open); break;
        case quelk::TrayEvent::kTaskbarMade: {
          // The taskbar was made again, so the icon is added anew, and the UI thread is told when
          // that fails.
          const bool again = host->add_icon().added;
          state.shared->icon_shown = again;
          if (!again) state.setup.post(TrayUiCommand::IconLost);
          break;
        }
        default: break;
      }
      continue;
    }
    // A false answer from the host's wait also ends the loop.
    if (!host->wait()) break;
  }

  // The reach is cleared before the host goes, so no thread posts to a window that is being
  // destroyed.
  state.shared->icon_shown = false;
  {
    std::unique_lock lock(state.shared->mutex);
    state.shared->reach.reset();
  }
  host.reset();  // removes the icon and destroys the window
  items.clear();
  // The post callback, the stop switch and the channel end are released before the reply closes,
  // so none of them outlives a stop that joined.
  state.setup = {};
  state.commands = {};
  end_reply.close();  // last: TrayHandle::stop waits for it
}

}  // namespace

std::vector<quelk::TrayMenuItem> build_tray_menu(const TrayMenuLabels& labels,
                                                 const std::optional<std::string>& stop_label) {
  // The order must match TrayUiCommand (Open, Stop, About, Quit), since run_menu casts the item
  // index to it. The stop item is enabled only when a label is given.
  return {{labels.open_app, true},
          {stop_label ? *stop_label : labels.idle_stop, stop_label.has_value()},
          {labels.about, true},
          {labels.quit, true}};
}

quelk::Result<TrayHandle::Started, quelk::TrayError> TrayHandle::start(Setup setup) {
  using quelk::TrayError;
  // A bad picture is refused before any thread or channel is made.
  if (!quelk::IconPicture::from_rgba(setup.icon.rgba, setup.icon.width, setup.icon.height))
    return quelk::err(TrayError{TrayError::Step::BadPicture, 0});
  auto [tx, rx] = quelk::channel<quelk::TrayCommand>();
  auto [answer_tx, answer_rx] = quelk::reply_pair<StartAnswer>();
  auto shared = std::make_shared<TrayShared>();
  auto thread_id = std::make_shared<std::atomic<std::thread::id>>();
  // The labels are copied because setup is moved into the thread's state.
  const TrayMenuLabels labels = setup.labels;
  auto state = std::make_shared<TrayThreadState>(
      TrayThreadState{std::move(setup), std::move(rx), shared, std::move(answer_tx)});
  auto thread = quelk::spawn_thread("tray", [state, thread_id] {
    thread_id->store(std::this_thread::get_id());
    run_tray(*state);
  });
  if (!thread) {
    // The body never runs: its state, with the answer's sending end, goes with the closure.
    return quelk::err(TrayError{TrayError::Step::NoThread, 0});
  }
  state.reset();  // the thread holds its own

  std::optional<StartAnswer> answer = answer_rx.wait();
  // The answer is empty when the thread ended without sending one. In both failure cases the
  // thread is joined before returning.
  if (!answer || !*answer) {
    thread->join();
    if (!answer) return quelk::err(TrayError{TrayError::Step::EndedEarly, 0});
    return quelk::err(answer->error());
  }
  Started started = std::move(*answer).value();
  started.handle.reset(new TrayHandle());
  started.handle->commands_ = std::move(tx);
  started.handle->shared_ = std::move(shared);
  started.handle->thread_ = std::move(*thread);
  started.handle->thread_id_ = std::move(thread_id);
  started.handle->labels_ = labels;
  // The first menu has the stop item greyed with its idle label.
  started.handle->set_menu(std::nullopt);
  return started;
}

TrayHandle::~TrayHandle() { stop(); }

void TrayHandle::send(Command command) {
  (void)commands_.send(std::move(command));  // a tray thread that has ended drops it
  std::shared_lock lock(shared_->mutex);
  if (shared_->reach) (void)shared_->reach->post(quelk::TrayMessage::Wake);
}

std::function<TrayHandle::IconPlace()> TrayHandle::icon_place_reader() const {
  // Captures shared_ by value, which keeps the reader usable after the handle is gone. When the
  // icon is not shown, it answers without taking the lock.
  return [shared = shared_] {
    IconPlace place;
    place.shown = shared->icon_shown.load();
    if (!place.shown) return place;
    std::shared_lock lock(shared->mutex);
    if (shared->reach) place.rect = shared->reach->icon_rect();
    return place;
  };
}

void TrayHandle::set_menu(std::optional<std::string> stop_label) {
  send(quelk::TrayMenuCommand{build_tray_menu(labels_, stop_label)});
}

void TrayHandle::notify(std::string_view text) {
  quelk::TrayNotifyCommand command;
  // An empty text sends a command with no balloon.
  if (!text.empty()) {
    quelk::TrayBalloon balloon;
    balloon.title = units_of<64>(kProductName);
    balloon.text = units_of<256>(text);
    command.balloon = balloon;
  }
  send(std::move(command));
}

void TrayHandle::stop() {
  // Runs once; the destructor calls it too.
  if (stopped_) return;
  stopped_ = true;
  auto [reply_tx, reply_rx] = quelk::reply_pair<quelk::Unit>();
  (void)commands_.send(quelk::TrayEndCommand{std::move(reply_tx)});
  const auto end_menu = [this] {
    std::shared_lock lock(shared_->mutex);
    if (shared_->reach) (void)shared_->reach->post(quelk::TrayMessage::EndMenu);
  };
  end_menu();
  if (!thread_) return;
  // Called on the tray thread itself, the thread cannot be joined, so it is detached.
  if (thread_id_->load() == std::this_thread::get_id()) {
    thread_->detach();
    return;
  }
  // A menu that was still opening let the first message pass without closing: ask again now and then.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::optional<quelk::Unit> ignored;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    // Each wait lasts at most 100 ms, with EndMenu posted again between waits. With no reply
    // within 2 seconds, the thread is detached instead of joined.
    if (reply_rx.wait_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)), ignored)) {
      thread_->join();
      return;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    end_menu();
  }
  thread_->detach();
}

}  // namespace pelorin
