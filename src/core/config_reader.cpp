#include <nlohmann/json.hpp>

#include "core/config.hpp"

namespace quivo {

std::optional<AppConfig> read_app_config(std::string_view, std::string* error) {
  if (error) *error = "reader not built yet";
  return std::nullopt;
}

std::optional<Shortcuts> deserialize_shortcuts(const nlohmann::json&, std::string* error) {
  if (error) *error = "reader not built yet";
  return std::nullopt;
}

std::optional<GeneralConfig> deserialize_general_config(const nlohmann::json&, std::string* error) {
  if (error) *error = "reader not built yet";
  return std::nullopt;
}

}  // namespace quivo
