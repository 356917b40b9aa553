#pragma once
// Bandwidth Sharing and the hourly running event as the controller sees them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

class SharingHandle {
 public:
  virtual ~SharingHandle() = default;
  // Starts sharing with the device id.
  virtual void turn_on(std::string device_id) { (void)device_id; }
  // Stops sharing and withdraws the consent given for the device id, when one is given.
  virtual void turn_off(std::optional<std::string> device_id) { (void)device_id; }
  // Asks the thread to stop and waits for its answer at most `limit`; true when it answered.
  virtual bool shut_down(std::chrono::milliseconds limit) {
    (void)limit;
    return true;
  }
  // The status byte of the hourly event: 255 while off (and without a thread), 0 error, 1 idle,
  // 2 connecting, 3 authorizing, 4 connected, 5 the library could not be loaded.
  virtual std::uint8_t status() const { return 255; }
};

class HourlyReporter {
 public:
  virtual ~HourlyReporter() = default;
  // Tells the thread "still-running" to end and joins it.
  virtual void stop() {}
};

}  // namespace pelorin
