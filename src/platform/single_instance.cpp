/*
 * Decides which process owns a data folder and lets a later start wake the owner. claim() takes a
 * file lock, and the process that gets it also listens on a socket in the same folder. The owner
 * gives serve_present_requests() a callback to run from the GLib main loop, while a later start
 * calls ask_first_to_present() and waits for a fixed reply. The lock alone settles the role; the
 * socket just carries requests.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace nuvra::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".instance.lock";
constexpr const char* kSocketName = ".instance.sock";
constexpr const char kPresented[] = "presented\n";

// Runs F with the address of the socket in DATA_DIR. The folder is reached
// through a descriptor of its own, so that a data folder whose path is longer
// than a socket address can hold still works.
template <class F>
int with_socket_address(const fs::path& data_dir, F&& f) {
  int dir = ::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // For descriptor 7 this is "/proc/self/fd/7/.instance.sock", 30 characters, so the copy below
  // fits sun_path however long the real folder path is.
  std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + kSocketName;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int r = f(addr, path);
  // close() may change errno, and listen_beside() reports the error that F left there.
  int saved = errno;
  ::close(dir);
  errno = saved;
  return r;
}

int listen_beside(const fs::path& data_dir) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int r = with_socket_address(data_dir, [&](sockaddr_un& addr, const std::string& path) {
    // We hold the claim, so a socket file here is a dead holder's.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    ::chmod(path.c_str(), 0600);
    return ::listen(fd, 8);
  });
  if (r != 0) {
    spdlog::warn("later starts cannot reach this one: {}", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

struct PresentRequests {
  int listen_fd;
  std::function<void()> present;
};

gboolean on_present_request(gint fd, GIOCondition, gpointer data) {
  auto* requests = static_cast<PresentRequests*>(data);
  // Takes the waiting connections in one go; the socket is non-blocking, so accept4 fails instead
  // of stalling the main loop once the queue is empty.
  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    ucred peer{};
    socklen_t len = sizeof peer;
    // Only the same user may bring the window forward.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid()) {
      spdlog::info("another start of the app on this data folder: bringing the window to the front");
      // Runs before the reply, so a caller that reads the reply knows PRESENT has returned. A peer
      // of another user is closed without one.
      requests->present();
      (void)!::send(client, kPresented, sizeof kPresented - 1, MSG_NOSIGNAL);
    }
    ::close(client);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

InstanceClaim InstanceClaim::claim(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  // An flock belongs to the open file, so without O_CLOEXEC a child program could keep the claim
  // after this process ends. A failed create_directories shows up here as a failed open.
  int lock_fd = ::open((data_dir / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    spdlog::warn("data folder {} cannot be claimed ({}); another start on it will not be noticed", data_dir.string(),
                 std::strerror(errno));
    return InstanceClaim(Role::Unguarded, data_dir, -1, -1);
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) return InstanceClaim(Role::Second, data_dir, lock_fd, -1);
    spdlog::warn("data folder {} cannot be locked ({}); another start on it will not be noticed", data_dir.string(),
                 std::strerror(e));
    ::close(lock_fd);
    return InstanceClaim(Role::Unguarded, data_dir, -1, -1);
  }
  // The role stays First when listening fails: listen_fd_ is then -1 and serve_present_requests()
  // does nothing.
  return InstanceClaim(Role::First, data_dir, lock_fd, listen_beside(data_dir));
}

// The moved-from claim is left with nothing to close or remove. The watch survives the move
// because its data holds no pointer to the claim.
InstanceClaim::InstanceClaim(InstanceClaim&& other) noexcept
    : role_(other.role_),
      data_dir_(std::move(other.data_dir_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      watch_(std::exchange(other.watch_, 0)) {}

InstanceClaim::~InstanceClaim() {
  // The watch goes first, so GLib stops polling the descriptor before it is closed; the lock goes
  // last, so no later start takes the claim while this one still listens.
  if (watch_) g_source_remove(watch_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void InstanceClaim::serve_present_requests(std::function<void()> present) {
  if (role_ != Role::First || listen_fd_ < 0 || watch_) return;
  watch_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, listen_fd_, G_IO_IN, on_present_request,
                              new PresentRequests{listen_fd_, std::move(present)},
                              +[](gpointer p) { delete static_cast<PresentRequests*>(p); });
}

bool InstanceClaim::ask_first_to_present(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes a negative timeout as no limit, so a passed deadline must become 0.
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  };
  // The first may have taken the claim a moment ago and not be listening yet.
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int r = with_socket_address(data_dir_, [&](sockaddr_un& addr, const std::string&) {
      return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    });
    if (r == 0) {
      char answer[sizeof kPresented] = {};
      std::size_t got = 0;
      // A stream may deliver the ten bytes in pieces; each round waits just for what is left of
      // the one deadline.
      while (got < sizeof kPresented - 1) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left_ms()) <= 0) break;
        ssize_t n = ::recv(fd, answer + got, sizeof kPresented - 1 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      ::close(fd);
      return got == sizeof kPresented - 1 && std::memcmp(answer, kPresented, got) == 0;
    }
    ::close(fd);
    if (left_ms() == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace nuvra::platform
