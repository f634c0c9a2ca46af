// The command arguments as a page sends them: any JSON payload is decoded or refused with an
// ArgumentError for every argument kind; decoded texts written back as JSON stay JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "core/commands.hpp"
#include "core/json_writer.hpp"

namespace {

template <typename Decode>
void try_decode(Decode decode) {
  try {
    decode();
  } catch (const quivo::ArgumentError& refused) {
    if (std::string(refused.what()).find("invalid args `") != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto json = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  const quivo::InvokePayload payload = std::move(json);
  for (const char* key : {"query", "abbr", "target", "name", "url"}) {
    try_decode([&] {
      const std::string text = quivo::decode_text_arg("search", key, payload);
      const auto back = nlohmann::json::parse(quivo::json_quote(text), nullptr, false);
      if (!back.is_string() || back.get<std::string>() != text) std::abort();
    });
  }
  for (const char* key : {"itemId", "id"}) {
    try_decode([&] { quivo::decode_integer_arg("remove_phrase", key, payload); });
  }
  try_decode([&] {
    quivo::AppConfig config;
    config.general = quivo::decode_general_config_arg("save_general", "general", payload);
    if (!nlohmann::json::accept(quivo::write_config_compact(config))) std::abort();
  });
  try_decode([&] {
    quivo::AppConfig config;
    config.shortcuts = quivo::decode_shortcuts_arg("save_shortcuts", "shortcuts", payload);
    if (!nlohmann::json::accept(quivo::write_config_compact(config))) std::abort();
  });
  // Raw bytes are refused by every command that reads arguments.
  try_decode([&] {
    quivo::decode_text_arg("search", "query",
                           quivo::InvokePayload(quivo::IpcBytes(data, data + size)));
    std::abort();
  });
  return 0;
}
