/*
 * Binds command bodies to names in the command table and carries each call to its body. A
 * main-thread command is decoded, run and answered before dispatch_own_commands returns. A task
 * command is decoded and prepared in a spawned task, then its work goes to the blocking pool,
 * which answers. A decode or prepare error is answered at that step and ends the call there.
 */
#include "lib/dispatch.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace nuvra {

// The name must be in the table with the matching Runs value, so a misplaced registration throws
// at once. emplace keeps the first body if a name is added twice.
void CommandRegistry::add_main(std::string_view name, MainBody body) {
  if (!find_command(name) || find_command(name)->runs != Runs::MainThread)
    throw std::logic_error("not a main-thread command: " + std::string(name));
  main_.emplace(std::string(name), std::move(body));
}

void CommandRegistry::add_task(std::string_view name, TaskBody body) {
  if (!find_command(name) || find_command(name)->runs != Runs::Task)
    throw std::logic_error("not a task command: " + std::string(name));
  tasks_.emplace(std::string(name), std::move(body));
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, body] : main_) out.push_back(name);
  for (const auto& [name, body] : tasks_) out.push_back(name);
  // Each map is sorted on its own, but the joined list is not until this step.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

void answer(const ReplyPtr& reply, Result<json>&& r) {
  if (r) reply->resolve(std::move(*r));
  else reply->reject(r.error().to_string());
}

// The description of a blocking job that ended without producing a result.
std::string abnormal_description(std::exception_ptr ep) {
  // Rethrowing is how the type held by an exception_ptr is recovered. A std::exception with the
  // text "x" gives "task panicked: x".
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace

bool CommandRegistry::dispatch_own_commands(IncomingCall call, const AppHandle& app, TaskRuntime& runtime) const {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) return false;

  if (auto m = main_.find(call.command); m != main_.end()) {
    auto decoded = decode_args(*spec, std::move(call.args));
    if (!decoded) {
      call.reply->reject(decoded.error());
      return true;
    }
    try {
      answer(call.reply, m->second(*decoded, app));
    } catch (const std::exception& e) {
      // A main-thread body never throws by contract; this keeps the host alive if one does.
      call.reply->reject(AppError::generic(e.what()).to_string());
    }
    return true;
  }

  auto t = tasks_.find(call.command);
  // A command that is in the table but has no registered body also returns false, with its reply
  // unused.
  if (t == tasks_.end()) return false;
  const TaskBody* body = &t->second;  // the registry outlives every task
  // The call moves into the task, but runtime is captured by reference and must outlive it.
  runtime.spawn([spec, body, app, &runtime, call = std::move(call)]() mutable {
    auto decoded = decode_args(*spec, std::move(call.args));
    if (!decoded) {
      call.reply->reject(decoded.error());
      return;
    }
    // Called on the spot, so that an exception from prepare becomes an error Result and is
    // answered like an ordinary failure.
    Result<BlockingWork> work = [&]() -> Result<BlockingWork> {
      try {
        return body->prepare(*decoded, app);
      } catch (const std::exception& e) {
        return fail(AppError{body->abnormal_kind, body->abnormal_context + abnormal_description(std::current_exception())});
      }
    }();
    if (!work) {
      call.reply->reject(work.error().to_string());
      return;
    }
    // decoded is local to the outer task and may be gone when this job runs, so work must own its
    // inputs.
    runtime.spawn_blocking(body->lane, [body, reply = call.reply, work = std::move(*work)]() mutable {
      try {
        answer(reply, work());
      } catch (...) {
        reply->reject(
            AppError{body->abnormal_kind, body->abnormal_context + abnormal_description(std::current_exception())}
                .to_string());
      }
    });
  });
  return true;
}

}  // namespace nuvra
