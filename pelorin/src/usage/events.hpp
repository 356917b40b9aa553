#pragma once
// What the analytics client sends for each usage event: the distinct id, the event name and the
// properties, keyed in ascending order.

#include <string>
#include <string_view>

#include "quelk_core/usage/app_error.hpp"
#include "quelk_core/usage/properties.hpp"
#include "services/usage.hpp"

namespace pelorin {

struct BuiltEvent {
  std::string distinct_id;
  std::string event;
  quelk::usage::Properties properties = quelk::usage::Properties::object();
};

BuiltEvent build_usage_event(const UsageEvent& event, std::string_view distinct_id);

// The error that stands in for a report without a cause of its own: its text is the kind's sent text.
struct KindOnly {
  quelk::usage::AppErrorKind kind;
  std::string text() const { return std::string(quelk::usage::sent_text(kind)); }
  // "KindOnly(SharingFailed)"
  std::string debug() const { return "KindOnly(" + std::string(quelk::usage::kind_name(kind)) + ")"; }
};

}  // namespace pelorin
