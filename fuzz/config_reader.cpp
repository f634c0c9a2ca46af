// config.json's reader: any text is read or refused with a description, never a crash; what is
// read is written back and reads as the same configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "platform/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = quivo::read_app_config(text);
  if (!config) {
    if (config.error().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // load_config reads only UTF-8 text; other bytes inside a text are mended when written.
  if (!quivo::platform::is_valid_utf8(text)) return 0;
  const std::string written = quivo::write_config_pretty(*config);
  const auto again = quivo::read_app_config(written);
  if (!again || !(*again == *config)) std::abort();
  if (quivo::write_config_compact(*again).empty()) std::abort();
  return 0;
}
