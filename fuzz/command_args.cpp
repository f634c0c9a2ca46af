// The command arguments as a page sends them: any JSON payload is decoded or refused with the
// "invalid args" text for every argument kind; decoded texts written back as JSON stay JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/commands.hpp"
#include "core/json_writer.hpp"

namespace {

// Whether the argument was decoded; a refusal must be the refusal text.
template <typename T>
bool decoded(const quivo::Result<T>& result) {
  if (result) return true;
  if (result.error().find("invalid args `") != 0) std::abort();
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  const quivo::InvokePayload payload = std::move(json);
  for (const char* key : {"query", "abbr", "target", "name", "url"}) {
    const auto text = quivo::decode_text_arg("search", key, payload);
    if (decoded(text)) {
      const auto back = nlohmann::json::parse(quivo::json_quote(*text), nullptr, false);
      if (!back.is_string() || back.get<std::string>() != *text) std::abort();
    }
  }
  for (const char* key : {"itemId", "id"}) {
    (void)decoded(quivo::decode_integer_arg("remove_phrase", key, payload));
  }
  if (const auto general = quivo::decode_general_config_arg("save_general", "general", payload);
      decoded(general)) {
    quivo::AppConfig config;
    config.general = *general;
    if (!nlohmann::json::accept(quivo::write_config_compact(config))) std::abort();
  }
  if (const auto shortcuts = quivo::decode_shortcuts_arg("save_shortcuts", "shortcuts", payload);
      decoded(shortcuts)) {
    quivo::AppConfig config;
    config.shortcuts = *shortcuts;
    if (!nlohmann::json::accept(quivo::write_config_compact(config))) std::abort();
  }
  // Raw bytes are refused by every command that reads arguments.
  if (decoded(quivo::decode_text_arg("search", "query",
                                     quivo::InvokePayload(quivo::IpcBytes(data, data + size))))) {
    std::abort();
  }
  return 0;
}
