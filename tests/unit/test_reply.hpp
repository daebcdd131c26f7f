#pragma once
// A reply that records its answer and lets a test wait for it (tasks answer
// from other threads).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/reply.hpp"

namespace nuvra::testing {

class RecordingReply final : public Reply {
 public:
  struct Answer {
    bool ok;
    nlohmann::ordered_json value;
    std::string error;
  };
  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    return answer_;
  }

 protected:
  void do_resolve(nlohmann::ordered_json v) override { set({true, std::move(v), {}}); }
  void do_reject(std::string e) override { set({false, nullptr, std::move(e)}); }

 private:
  void set(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

}  // namespace nuvra::testing
