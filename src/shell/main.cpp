// Quivo, the keyboard launcher: a tray program whose hotkey shows the launcher box.
#include "shell/run.hpp"

int main() {
  quivo::shell::run();
}
