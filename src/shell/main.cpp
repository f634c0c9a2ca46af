// Quivo, the keyboard launcher: a tray program whose hotkey shows the launcher box.
#include <cstdio>

#include "shell/command_line.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  if (const auto code = quivo::shell::answer_command_line(argc, argv, stdout)) {
    std::fflush(stdout);
    return *code;
  }
  quivo::shell::run();
}
