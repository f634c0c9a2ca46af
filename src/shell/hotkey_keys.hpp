// The launcher's parsed hotkey in the framework's terms: modifier bits and the X keysyms that
// name the key.
#pragma once

#include "common/result.hpp"
#include "core/hotkey.hpp"
#include "framework/types.hpp"

namespace quivo::shell {

fw::Hotkey framework_hotkey(const ParsedHotkey& hotkey);

}  // namespace quivo::shell
