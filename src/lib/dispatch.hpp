#pragma once
// The single handler for the application's own commands: main-thread commands
// run inline, the others become tasks whose heavy part runs on the blocking pool.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app_error.hpp"
#include "core/app_handle.hpp"
#include "core/reply.hpp"
#include "host/task_runtime.hpp"
#include "lib/command_table.hpp"

namespace nuvra {

struct IncomingCall {
  std::string command;
  CallArgs args;
  ReplyPtr reply;
};

// Runs on the main thread and answers before returning.
using MainBody = std::function<Result<json>(DecodedArgs&, const AppHandle&)>;

// What a task hands to the blocking pool: owns its inputs, returns the answer.
using BlockingWork = std::function<Result<json>()>;

struct TaskBody {
  // Cheap preparation on a worker; its failure is answered before any hand-off.
  std::function<Result<BlockingWork>(DecodedArgs&, const AppHandle&)> prepare;
  // An abnormal end of the blocking work is answered as KIND: CONTEXT + description.
  ErrorKind abnormal_kind;
  std::string abnormal_context;
  BlockingLane lane = BlockingLane::Shared;
};

class CommandRegistry {
 public:
  void add_main(std::string_view name, MainBody body);
  void add_task(std::string_view name, TaskBody body);
  bool has(std::string_view name) const { return main_.contains(name) || tasks_.contains(name); }
  // Every registered command, main-thread and task, in name order.
  std::vector<std::string> names() const;

  // Answers the call and returns true, or returns false when the name is not a
  // registered command (the host then answers "Command NAME not found").
  bool dispatch_own_commands(IncomingCall call, const AppHandle& app, TaskRuntime& runtime) const;

 private:
  std::map<std::string, MainBody, std::less<>> main_;
  std::map<std::string, TaskBody, std::less<>> tasks_;
};

// Every command body that exists, registered once at start.
CommandRegistry build_command_registry();

}  // namespace nuvra
