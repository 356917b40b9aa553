#pragma once
// A key combination held on the X display by a client of the test's own, as another program that
// took it for a hotkey of its own would hold it; let go when the object ends.

#include <string>

struct _XDisplay;

namespace pelorin::testing {

class HeldKey {
 public:
  // `key` is a keysym's name ("F6", "1"); `ctrl` adds Ctrl to it.
  HeldKey(const char* key, bool ctrl);
  ~HeldKey();
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

  // Whether the X server gave the grab to this client.
  bool held() const { return held_; }
  // Why not, where it is not: its display could not be opened, the key is unknown, or the server refused.
  const std::string& failure() const { return failure_; }

 private:
  _XDisplay* display_ = nullptr;
  unsigned keycode_ = 0;
  unsigned mods_ = 0;
  bool held_ = false;
  std::string failure_;
};

}  // namespace pelorin::testing
