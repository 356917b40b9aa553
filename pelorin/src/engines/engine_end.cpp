#include "engines/engine_end.hpp"

namespace pelorin {

const std::atomic<bool>& engine_stop_flag(const EngineLink& link) {
  static const std::atomic<bool> never{false};
  return link.stop ? *link.stop : never;
}

void end_engine(const EngineLink& link, WorkerReport report) {
  if (link.stop_switch) link.stop_switch->disarm(link.generation);
  if (link.report) link.report(std::move(report));
}

}  // namespace pelorin
