// The host's hand-off of an accepted agent batch to the page: from the
// checked request body to the script that delivers it, for a 5 MB batch of
// small commands (the most values per byte). "Rewritten" writes the parsed
// tree out again, as the hand-off did before; "Text" passes the body's own
// JSON text as a string literal. Target: under 50 ms.
//
//   cmake --build build --target nuvra_handoff_bench && build/bench/companion/nuvra_handoff_bench
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "companion/payload.hpp"
#include "host/event_script.hpp"

namespace {

const std::string& batch() {
  static const std::string text = [] {
    constexpr std::size_t limit = 5'242'880;
    std::string out = "{\"commands\":[";
    for (int i = 0;; ++i) {
      std::string c = nlohmann::json{{"action", "add_node"},
                                     {"id", "n" + std::to_string(i)},
                                     {"title", "Concept number " + std::to_string(i)},
                                     {"text", "Visual direction and notes"},
                                     {"x", i * 3},
                                     {"y", 120},
                                     {"color", "#b289ef"}}
                          .dump();
      if (out.size() + c.size() + 3 > limit) break;
      if (i) out += ',';
      out += c;
    }
    out += "]}";
    return out;
  }();
  return text;
}

void Rewritten(benchmark::State& state) {
  auto parsed = nuvra::companion::parse_body(batch());
  for (auto _ : state) {
    std::string script = "window.__NUVRA_HOST__ && window.__NUVRA_HOST__.__dispatch(\"nuvra-agent-command\", " +
                         parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch().size()));
}

void Text(benchmark::State& state) {
  for (auto _ : state) {
    std::string script = nuvra::json_text_dispatch_script("nuvra-agent-command", batch());
    benchmark::DoNotOptimize(script.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch().size()));
}

}  // namespace

BENCHMARK(Rewritten)->Unit(benchmark::kMillisecond);
BENCHMARK(Text)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
