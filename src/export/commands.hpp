#pragma once
// The export commands: the tiled session (start, append, finalize, cancel),
// the single-shot export and the writing of files the page encoded itself.
#include "export/session.hpp"
#include "lib/dispatch.hpp"

namespace nuvra {

void register_export_commands(CommandRegistry& registry);

// The same, against a registry of the caller's (tests keep theirs apart).
void register_export_commands(CommandRegistry& registry, ExportSessionRegistry& sessions);

}  // namespace nuvra
