#include "quelk_x11/x11_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "quelk_core/thread.hpp"
#include "quelk_sys/reply.hpp"

namespace quelk::x11 {

namespace fs = std::filesystem;

fs::path default_runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') return xdg;
  return fs::temp_directory_path() / ("runtime-" + std::to_string(getuid()));
}

namespace {

// A folder that only this user can enter: made with mode 0700, or already there as a real folder
// (not a link) of this user that nobody else may enter. Another user's or a world-open folder would
// let that user take the lock or answer our connection.
// The runtime folder may be shared (a fallback under the temporary folder): it must be a real folder
// of this user or of root, and where others may write in it, only with the sticky bit, so that
// nobody else can move our folder away and put theirs in its place.
bool safe_parent(const fs::path& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != getuid() && st.st_uid != 0) return false;
  return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool private_folder(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

void signal_first_copy(const fs::path& socket_path) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The first copy may close before this byte arrives; that must not end this copy by SIGPIPE.
    char wake = 'w';
    [[maybe_unused]] auto r = send(fd, &wake, 1, MSG_NOSIGNAL);
  }
  close(fd);
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

void wait_for_second_launch(int listen_fd, int stop_fd, const std::function<void()>& on_second_launch) {
  for (;;) {
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    bool ours = peer_is_this_user(conn);
    close(conn);
    if (ours && on_second_launch) on_second_launch();
  }
}

class LockGuard final : public InstanceGuard {
 public:
  LockGuard(int lock_fd, fs::path socket_path) : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}
  ~LockGuard() override {
    bool joined = false;
    if (waiter_) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto r = write(stop_fd_, &one, sizeof one);
      std::optional<Unit> out;
      if (std::this_thread::get_id() != waiter_id_ && ReplyReceiver<Unit>(ended_).wait_for(std::chrono::seconds(2), out)) {
        waiter_->join();
        joined = true;
      } else {
        waiter_->detach();  // it may still poll its descriptors: they stay open for it
      }
    }
    if (listen_fd_ >= 0) unlink(socket_path_.c_str());
    if (joined) {
      close(listen_fd_);
      close(stop_fd_);
    }
    // Closing the descriptor frees the lock. The lock file stays: removing it would let a copy that
    // opened it just now lock a file that a third copy can no longer find.
    close(lock_fd_);
  }

  bool has_waiter() const override { return waiter_.has_value(); }

  void start_waiter(std::function<void()> on_second_launch) {
    sockaddr_un addr{};
    if (!fill_address(socket_path_, addr)) return;
    unlink(socket_path_.c_str());  // a socket left by a copy that crashed; the lock says it is gone
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
      close(fd);
      return;
    }
    int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
      close(fd);
      unlink(socket_path_.c_str());
      return;
    }
    ended_ = std::make_shared<ReplyState<Unit>>();
    auto [id_tx, id_rx] = reply_pair<std::thread::id>();
    auto id_sender = std::make_shared<ReplySender<std::thread::id>>(std::move(id_tx));
    auto thread = spawn_thread("second-launch", [fd, stop, ended = ended_, id_sender, cb = std::move(on_second_launch)] {
      ReplySender<Unit> end_signal(ended);
      id_sender->send(std::this_thread::get_id());
      wait_for_second_launch(fd, stop, cb);
    });
    if (!thread) {
      close(fd);
      close(stop);
      unlink(socket_path_.c_str());
      return;
    }
    id_sender.reset();
    waiter_id_ = id_rx.wait().value_or(std::thread::id());
    listen_fd_ = fd;
    stop_fd_ = stop;
    waiter_.emplace(std::move(thread).value());
  }

 private:
  int lock_fd_;
  fs::path socket_path_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::optional<ThreadHandle> waiter_;
  std::thread::id waiter_id_;
  std::shared_ptr<ReplyState<Unit>> ended_;
};

}  // namespace

InstanceAcquire LockFileInstances::acquire(std::string_view app_id, bool at_login,
                                           std::function<void()> on_second_launch) {
  check_app_id(app_id);
  // The id names a folder: it must stay one name inside the runtime folder.
  if (app_id.empty() || app_id == "." || app_id == ".." || app_id.find('/') != std::string_view::npos) {
    return RunUnguarded{};
  }
  if (mkdir(runtime_.c_str(), 0700) != 0 && errno != EEXIST) return RunUnguarded{};
  if (!safe_parent(runtime_)) return RunUnguarded{};
  const fs::path dir = runtime_ / std::string(app_id);
  if (!private_folder(dir)) return RunUnguarded{};
  const fs::path lock_path = dir / "instance.lock";
  const fs::path socket_path = dir / "second-launch";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return RunUnguarded{};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    if (e != EWOULDBLOCK) return RunUnguarded{};
    if (!at_login) signal_first_copy(socket_path);
    return AnotherCopyRuns{};
  }
  auto guard = std::make_unique<LockGuard>(fd, socket_path);
  guard->start_waiter(std::move(on_second_launch));
  return std::unique_ptr<InstanceGuard>(std::move(guard));
}

}  // namespace quelk::x11
