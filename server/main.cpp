// kestrune-server: the maker's side of Kestrune Desktop.
#include <cstdio>
#include <exception>

#include "cli.h"

int main(int argc, char** argv) {
  try {
    auto cmd = kestrune::server::parse_command(argc, argv);
    return kestrune::server::run_command(cmd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrune-server: %s\n", e.what());
    return 2;
  }
}
