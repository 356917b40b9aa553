// Any bytes as setup-settings.json: the start reads an answer, and rewriting the file with a new
// answer always gives a text that reads back with that answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelk_core/usage/sharing_answer.hpp"

using quelk::usage::SharingAnswer;
using quelk::usage::SharingState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = quelk::usage::read_setup_answer_text(text);
  if (answer.download_id && answer.download_id->size() != 10) std::abort();

  const auto rewritten = quelk::usage::sharing_answer_text(text, SharingAnswer::Declined);
  if (quelk::usage::read_setup_answer_text(rewritten).sharing != SharingState::Declined) std::abort();
  return 0;
}
