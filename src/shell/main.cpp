// Quivo, the keyboard launcher: a tray program whose hotkey shows the launcher box.
#include <cstdio>

#include "shell/command_line.hpp"
#include "shell/run.hpp"
#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (const auto code = quivo::shell::answer_command_line(argc, argv, stdout)) {
    std::fflush(stdout);
    return *code;
  }
  // Before anything else: a second start only wakes the running instance and ends.
  quivo::shell::ensure_single_instance();
  quivo::shell::run();
}
