// The Windows build has no HTTPS agent yet: every request fails with a clear reason, and the callers
// log it as they log any failed transfer.
#ifdef _WIN32

#include "net/https.hpp"
#include "quelk_core/log.hpp"

namespace pelorin::net {
namespace {

class UnavailableAgent final : public HttpAgent {
 public:
  quelk::Result<HttpAnswer, CallFailure> send(const HttpRequest&, const BodySink&) override {
    return quelk::err(CallFailure{
        {"https transfers are not available in this build", std::nullopt, TransferReason::Other, 0}});
  }
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(const HttpAgentConfig&) {
  quelk::log_line("https transfers are not available in this build: requests fail without leaving the computer");
  return std::make_unique<UnavailableAgent>();
}

}  // namespace pelorin::net

#endif
