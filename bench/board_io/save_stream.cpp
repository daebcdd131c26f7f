// The board file's save and load in a process of their own, for
// kill_during_saves.mjs --direct: loads the board file in DIR once (as a start
// does), prints "loaded " and its text (or "loaded null"), then saves every line of standard input as
// a document and prints "ack" after each save has answered.
//
//   nuvra_board_save_stream DIR
#include <cstdio>
#include <iostream>
#include <string>

#include "commands/board_storage.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nuvra_board_save_stream DIR\n");
    return 2;
  }
  const std::filesystem::path board = std::filesystem::path(argv[1]) / nuvra::kBoardFileName;
  auto loaded = nuvra::load_board_state_blocking(board);
  if (!loaded) {
    std::printf("load-failed %s\n", loaded.error().to_string().c_str());
  } else {
    std::printf("loaded %s\n", *loaded ? (*loaded)->content.c_str() : "null");
  }
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto saved = nuvra::save_board_file(board, line);
    std::printf(saved ? "ack\n" : "failed %s\n", saved ? "" : saved.error().to_string().c_str());
    std::fflush(stdout);
  }
  return 0;
}
