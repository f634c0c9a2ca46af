// The toggle shortcut: registered from the configuration's hotkey text, removed at every end.
// Log target quivo_lib::shortcuts.
#pragma once

#include "framework/app.hpp"

namespace quivo::shell {

// Replaces every registered hotkey by the one the stored toggleBox text names. The caller must
// not hold the state lock (it is taken here to copy the text). An empty or unparsable text leaves
// no hotkey and logs nothing. Returns false only when the text names a hotkey that could not be
// registered (for instance another program holds it), which is also logged as a warning.
bool register_toggle_box(const fw::App& app);

// Removes every hotkey of the program; a failure is logged as a warning.
void unregister_shortcuts(const fw::App& app);

}  // namespace quivo::shell
