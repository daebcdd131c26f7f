#pragma once
// One running app per data folder. Two processes on one board file would
// overwrite each other's saves, and only one of them can hold the companion
// port, so a later start hands over to the running one instead.
//
// The data folder (not the desktop session) decides: tests and several users
// of one machine run apps side by side, each with its own folders. The claim
// is an flock on a file in the data folder, released by the kernel however
// the holder ends; the holder listens on a unix socket beside it, through
// which a later start asks it to bring its window to the front.
#include <chrono>
#include <filesystem>
#include <functional>

namespace nuvra::platform {

class InstanceClaim {
 public:
  enum class Role {
    First,      // this process holds the data folder
    Second,     // another live process holds it
    Unguarded,  // the folder cannot be locked (read-only, no lock support): run anyway
  };

  // Takes the data folder's claim, creating the folder when it is missing.
  static InstanceClaim claim(const std::filesystem::path& data_dir);

  InstanceClaim(InstanceClaim&& other) noexcept;
  InstanceClaim& operator=(InstanceClaim&&) = delete;
  InstanceClaim(const InstanceClaim&) = delete;
  ~InstanceClaim();

  Role role() const { return role_; }

  // First only: from now on every later start's request calls PRESENT on the
  // main loop of the default GLib context.
  void serve_present_requests(std::function<void()> present);

  // Second only: asks the first to present its window and waits at most
  // WAIT for its answer. True when it answered.
  bool ask_first_to_present(std::chrono::milliseconds wait) const;

 private:
  InstanceClaim(Role role, std::filesystem::path data_dir, int lock_fd, int listen_fd)
      : role_(role), data_dir_(std::move(data_dir)), lock_fd_(lock_fd), listen_fd_(listen_fd) {}

  Role role_;
  std::filesystem::path data_dir_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
};

}  // namespace nuvra::platform
