#pragma once
// "load_board_state" and "save_board_state": tasks that resolve the board file
// path, then load or save it on the blocking pool.
#include "lib/dispatch.hpp"

namespace nuvra {

void register_board_commands(CommandRegistry& registry);

}  // namespace nuvra
