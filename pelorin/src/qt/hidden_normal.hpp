#pragma once
// A window hidden while it is minimised is hidden in its normal state: shown again, it opens as a
// normal window where the program placed it, and nothing of it shows while it is being hidden.
//
// The toolkit has no way of its own to do that. On Windows it keeps the state of a hidden window as
// asked and shows it that way, so the state is simply asked for. Under X, Qt's way out of the minimised
// state maps the window (a minimised window is mapped again to restore it), and a hidden window would
// show at once, past the placing hints that the toolkit gives only as it shows a window; so it leaves
// the state there only on the window manager's word (WM_STATE), which never comes for a withdrawn
// window. Once the window manager has withdrawn the window, the program gives that word itself and
// takes it back as soon as the toolkit has heard it.

#include <memory>

class QWindow;

namespace pelorin {

class NormalWhenHidden {
 public:
  NormalWhenHidden();
  ~NormalWhenHidden();
  NormalWhenHidden(const NormalWhenHidden&) = delete;
  NormalWhenHidden& operator=(const NormalWhenHidden&) = delete;

  // The window has just been hidden while minimised: it is to leave the minimised state, unseen.
  void ask(QWindow& w);
  // The toolkit's state of the window changed; once it is no longer minimised nothing waits.
  void state_changed(const QWindow& w);
  // The window is shown again: what still waited is dropped, since the window is the system's again.
  void shown();

 private:
  class Withdrawal;
  std::unique_ptr<Withdrawal> waiting_;
};

}  // namespace pelorin
