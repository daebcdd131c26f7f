#pragma once
// The means to answer one call from the page, exactly once, from any thread.
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace nuvra {

class Reply {
 public:
  virtual ~Reply() = default;
  void resolve(nlohmann::ordered_json value) {
    if (!answered_.exchange(true)) do_resolve(std::move(value));
  }
  void reject(std::string error) {
    if (!answered_.exchange(true)) do_reject(std::move(error));
  }
  bool answered() const { return answered_.load(); }

 protected:
  virtual void do_resolve(nlohmann::ordered_json value) = 0;
  virtual void do_reject(std::string error) = 0;

 private:
  std::atomic<bool> answered_{false};
};

using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace nuvra
