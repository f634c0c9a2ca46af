// The hotkey text grammar: any text is parsed or refused with a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hotkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto hotkey = quivo::parse_hotkey_text(text);
  if (!hotkey) {
    if (hotkey.error().empty()) std::abort();
    return 0;
  }
  if (quivo::key_name(hotkey->key).empty() || hotkey->modifiers > 0xf) std::abort();
  // The same text parses the same way again.
  const auto again = quivo::parse_hotkey_text(text);
  if (!again || !(*again == *hotkey)) std::abort();
  return 0;
}
