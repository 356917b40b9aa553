#include "quelk_x11/x11_web_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "quelk_core/thread.hpp"

extern char** environ;

namespace quelk::x11 {

Status<OpenAddressError> XdgWebOpener::open(std::string_view address) {
  if (!address.starts_with("https://")) return err(OpenAddressError{OpenAddressError::Reason::NotHttps, 0});
  // A line break or another control character has no place in an address; a browser or a desktop
  // helper down the line might take it for the end of one.
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return err(OpenAddressError::from_code(EINVAL));
  }
  std::string arg(address);
  char* argv[] = {program_.data(), arg.data(), nullptr};
  pid_t pid = -1;
  int r = posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
  if (r != 0) return err(OpenAddressError::from_code(static_cast<std::uint32_t>(r)));
  auto reaper = spawn_thread("open-address", [pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  if (!reaper) waitpid(pid, nullptr, WNOHANG);  // without a thread the child is left to init at exit
  return ok_unit();
}

}  // namespace quelk::x11
