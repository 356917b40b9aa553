#pragma once
// A failure that ends the program: a context message and the chain of its causes.

#include <string>
#include <vector>

namespace pelorin {

struct FatalError {
  std::string context;
  std::vector<std::string> causes;

  // The context; then, with causes, a blank line, "Caused by:" and one line per cause indented by four
  // spaces, each numbered from 0 (right-aligned in five columns) when there are two or more.
  std::string text() const;
  friend bool operator==(const FatalError&, const FatalError&) = default;
};

}  // namespace pelorin
