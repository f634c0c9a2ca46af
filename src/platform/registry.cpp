/*
 * Converts registry values between raw bytes and text, and keeps a tree of keys in memory. The
 * tree is a flat map from full path to key, and each key also lists the names of its children, so
 * keys have to be created through add_key to show up under their parent. Paths and value names are
 * compared byte for byte, case included.
 */
#include "platform/registry.hpp"

#include <algorithm>

#include "platform/utf8.hpp"

namespace quivo::platform {

RegistryValue RegistryValue::of_units(RegistryValueType type, std::u16string_view units) {
  RegistryValue value{type, {}};
  value.data.reserve(units.size() * 2);
  for (const char16_t u : units) {
    // Low byte first whatever the host's byte order: 0x20AC is stored as AC 20.
    value.data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return value;
}

std::optional<std::string> registry_value_text(const RegistryValue& value) {
  const bool multi = value.type == RegistryValueType::kMultiSz;
  if (value.type != RegistryValueType::kSz && value.type != RegistryValueType::kExpandSz &&
      !multi) {
    return std::nullopt;
  }
  std::u16string units;
  units.reserve(value.data.size() / 2);
  // The bound i + 1 drops an odd last byte, so five bytes give two units.
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  // Runs after the trailing NULs are gone, so "a\0b\0\0" becomes "a\nb" without line feeds at the
  // end.
  if (multi) std::replace(units.begin(), units.end(), u'\0', u'\n');
  return utf16_to_utf8_lossy(units);
}

void MemoryRegistry::add_key(std::string_view key) {
  // Ends the recursion, and keeps a parent from listing the same child twice.
  if (keys_.find(key) != keys_.end()) return;
  const auto slash = key.rfind('\\');
  if (slash != std::string_view::npos) {
    const std::string_view parent = key.substr(0, slash);
    // The parent must exist before the lookup below dereferences it.
    add_key(parent);
    keys_.find(parent)->second.subkeys.emplace_back(key.substr(slash + 1));
  }
  keys_.emplace(std::string(key), Key{});
}

void MemoryRegistry::set_value(std::string_view key, std::string_view name, RegistryValue value) {
  add_key(key);
  keys_.find(key)->second.values.insert_or_assign(std::string(name), std::move(value));
}

std::optional<std::vector<std::string>> MemoryRegistry::subkey_names(std::string_view key) const {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  return it->second.subkeys;
}

std::optional<RegistryValue> MemoryRegistry::value(std::string_view key,
                                                   std::string_view name) const {
  const auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  const auto v = it->second.values.find(name);
  if (v == it->second.values.end()) return std::nullopt;
  return v->second;
}

}  // namespace quivo::platform
