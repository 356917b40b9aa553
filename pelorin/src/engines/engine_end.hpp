#pragma once
// What every engine thread does last: give up its claim on the stop switch, then report once.

#include "app/engine_starter.hpp"
#include "app/worker.hpp"

namespace pelorin {

// The link's stop flag; a link without one gets a flag that is never set.
const std::atomic<bool>& engine_stop_flag(const EngineLink& link);

// Disarms the stop switch for the link's generation (so that a late hotkey or tray stop finds nothing
// to set), then hands the report to the link's callback.
void end_engine(const EngineLink& link, WorkerReport report);

}  // namespace pelorin
