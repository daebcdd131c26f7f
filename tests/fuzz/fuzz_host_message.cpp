// A page script can post any value to the host. Whatever it posts, the
// message-to-dispatch path (message decoding, permission check, plug-in or
// command lookup, argument decoding, main-thread and task bodies) must answer
// exactly once, never throw, and answer in text the page can receive (UTF-8).
//
// The bodies here read every decoded argument through its typed accessor, as
// the real bodies do, but touch no files: the real bodies' own inputs have
// their own fuzz targets and tests.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/router.hpp"
#include "host/save_dialog_options.hpp"

using namespace nuvra;

namespace {

class WaitingReply final : public Reply {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
  }
  bool ok = false;
  std::string text;

 protected:
  void do_resolve(json v) override {
    // The host writes answers with invalid UTF-8 replaced; the writer must not throw.
    finish(true, v.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void do_reject(std::string e) override { finish(false, std::move(e)); }

 private:
  void finish(bool resolved, std::string t) {
    std::lock_guard lock(mu_);
    if (done_) std::abort();  // answered twice
    ok = resolved;
    text = std::move(t);
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

// Reads every argument of SPEC as its body would.
json read_all(const CommandSpec& spec, DecodedArgs& a) {
  json out = json::object();
  for (const auto& arg : spec.args) {
    std::string key(arg.key);
    switch (arg.type) {
      case ArgType::String: out[key] = a.str(arg.key).size(); break;
      case ArgType::U32: out[key] = a.u32(arg.key); break;
      case ArgType::U64: out[key] = a.u64(arg.key); break;
      case ArgType::OptU8:
        if (auto v = a.opt_u8(arg.key)) out[key] = *v;
        break;
      case ArgType::OptString:
        if (auto v = a.opt_str(arg.key)) out[key] = v->size();
        break;
    }
  }
  return out;
}

struct World {
  TaskRuntime runtime{2, 2};
  CommandRegistry registry;
  PluginTable plugins;
  AppHandle app{AppPaths{}, nullptr};
  Router router{&registry, &plugins, app, &runtime};

  World() {
    for (const auto& spec : command_table()) {
      const CommandSpec* s = &spec;
      if (spec.runs == Runs::MainThread) {
        registry.add_main(spec.name, [s](DecodedArgs& a, const AppHandle&) -> Result<json> { return read_all(*s, a); });
      } else {
        registry.add_task(spec.name, TaskBody{[s](DecodedArgs& a, const AppHandle&) -> Result<BlockingWork> {
                                                json read = read_all(*s, a);
                                                return BlockingWork([read]() -> Result<json> { return read; });
                                              },
                                              ErrorKind::Generic, "Task failed: "});
      }
    }
    plugins["plugin:dialog|save"] = [](const json& args, ReplyPtr r) {
      auto o = decode_save_dialog_options(args);
      if (!o) r->reject(o.error());
      else r->resolve(o->default_path ? json(*o->default_path) : json(nullptr));
    };
    plugins["plugin:app|version"] = [](const json&, ReplyPtr r) { r->resolve("1.2.1"); };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A leading 0xFF stands for a posted value that has no JSON form. A leading
  // byte below 0x08 builds the envelope itself, so that mutations go straight
  // at one command's arguments or at the bytes flag: the next byte picks the
  // command, the rest is the value of "args" (or, when the first byte is odd,
  // of "bytes").
  std::optional<std::string_view> message;
  std::string built;
  const auto lead = input.empty() ? 0xFFu : static_cast<unsigned char>(input[0]);
  if (lead < 0x08 && input.size() >= 2) {
    static const std::vector<std::string> names = [] {
      std::vector<std::string> n;
      for (const auto& c : command_table()) n.emplace_back(c.name);
      n.emplace_back("plugin:dialog|save");
      n.emplace_back("plugin:app|version");
      return n;
    }();
    const std::string& name = names[static_cast<unsigned char>(input[1]) % names.size()];
    built = std::string(R"({"cmd":")") + name + (lead % 2 ? R"(","bytes":)" : R"(","args":)");
    built.append(input.substr(2));
    built += '}';
    message = built;
  } else if (lead != 0xFF) {
    message = input;
  }

  auto reply = std::make_shared<WaitingReply>();
  world->router.route_message("main", message, reply);
  reply->wait();
  // Valid UTF-8 (NUL included: a page may name a command with one).
  try {
    (void)json(reply->text).dump();
  } catch (const json::type_error&) {
    std::abort();
  }
  return 0;
}
