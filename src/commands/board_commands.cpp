/*
 * Connects the page's load and save commands to the board storage functions. Each body resolves
 * the board file path first and returns that error without creating any work; otherwise the
 * closure owns all it needs and does the file access when run. Both tasks name the BoardFile lane.
 */
#include "commands/board_commands.hpp"

#include <string>
#include <utility>

#include "commands/board_storage.hpp"

namespace nuvra {

void register_board_commands(CommandRegistry& registry) {
  registry.add_task(
      "load_board_state",
      TaskBody{[](DecodedArgs&, const AppHandle& app) -> Result<BlockingWork> {
                 auto path = resolve_board_file_path(app);
                 if (!path) return fail(path.error());
                 return BlockingWork([path = std::move(*path)]() -> Result<json> {
                   auto loaded = load_board_state_blocking(path);
                   if (!loaded) return fail(loaded.error());
                   // No board file exists yet: the page gets null, which is a success and distinct
                   // from an error.
                   if (!*loaded) return json(nullptr);
                   // The first dereference opens the Result, the second the optional. Moving
                   // spares a copy of the board text.
                   return json(to_ordered_json(std::move(**loaded)));
                 });
               },
               ErrorKind::Storage, "Async load task failed: ", BlockingLane::BoardFile});

  registry.add_task(
      "save_board_state",
      TaskBody{[](DecodedArgs& args, const AppHandle& app) -> Result<BlockingWork> {
                 std::string content = args.take_str("jsonContent");
                 auto path = resolve_board_file_path(app);
                 if (!path) return fail(path.error());
                 return BlockingWork([path = std::move(*path), content = std::move(content)]() -> Result<json> {
                   // save_board_file takes a view of the text, which stays valid because the
                   // closure holds the string for the whole call.
                   auto saved = save_board_file(path, content);
                   if (!saved) return fail(saved.error());
                   return json(to_ordered_json(*saved));
                 });
               },
               ErrorKind::Storage, "Async save task failed: ", BlockingLane::BoardFile});
}

}  // namespace nuvra
