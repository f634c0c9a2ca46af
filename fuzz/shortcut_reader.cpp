// The shortcut reader: any bytes are read or refused, never a crash, and never an allocation
// that the size of the bytes does not bound (scripts/fuzz runs this target with a malloc limit
// far below what a declared size can ask for). A target that is read is a non-empty text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/shortcut_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto target = quivo::platform::lnk_target(bytes);
  if (target && target->empty()) std::abort();
  return 0;
}
