// The hotkey text grammar: any text is parsed or refused with a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hotkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto hotkey = quivo::parse_hotkey_text(text, &error);
  if (!hotkey) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (quivo::key_name(hotkey->key).empty() || hotkey->modifiers > 0xf) std::abort();
  // The same text parses the same way again.
  if (!(quivo::parse_hotkey_text(text) == hotkey)) std::abort();
  return 0;
}
