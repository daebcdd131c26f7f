#pragma once
// "load_board_state" and "save_board_state": tasks that resolve the board file
// path, then load or save it in the board file's own blocking lane.
#include "lib/dispatch.hpp"

namespace nuvra {

void register_board_commands(CommandRegistry& registry);

}  // namespace nuvra
