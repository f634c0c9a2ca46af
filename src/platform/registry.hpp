// The system registry as the index builder reads it: subkey names and values below
// HKEY_LOCAL_MACHINE. Linux has no registry (`NoRegistry`); `MemoryRegistry` holds keys and raw
// values in memory for tests and follows the same value-type rules as the real one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::platform {

// Value types, numbered as the registry numbers them.
enum class RegistryValueType : std::uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kMultiSz = 7,
  kQword = 11,
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::kNone;
  std::vector<std::uint8_t> data;  // as stored: string types are UTF-16LE code units

  // A value of a string type holding `units` as UTF-16LE bytes (no terminator is added).
  static RegistryValue of_units(RegistryValueType type, std::u16string_view units);

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A value read as text: REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ (its strings joined
// with line feeds) are decoded from UTF-16 with U+FFFD for invalid units, and trailing NULs are
// removed. Any other type is not text (nullopt).
std::optional<std::string> registry_value_text(const RegistryValue& value);

class Registry {
 public:
  virtual ~Registry() = default;
  // The names of the subkeys of `key` (a path below HKEY_LOCAL_MACHINE, parts separated by
  // backslashes) in enumeration order, or nullopt when the key cannot be opened. A name that
  // cannot be enumerated or decoded is left out.
  virtual std::optional<std::vector<std::string>> subkey_names(std::string_view key) const = 0;
  // The value `name` of `key`, or nullopt when the key cannot be opened or has no such value.
  virtual std::optional<RegistryValue> value(std::string_view key, std::string_view name) const = 0;
};

// No registry at all: every key is missing.
class NoRegistry final : public Registry {
 public:
  std::optional<std::vector<std::string>> subkey_names(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<RegistryValue> value(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

class MemoryRegistry final : public Registry {
 public:
  // Creates `key` and every missing key above it.
  void add_key(std::string_view key);
  // Sets a value, creating its key as `add_key` does.
  void set_value(std::string_view key, std::string_view name, RegistryValue value);

  std::optional<std::vector<std::string>> subkey_names(std::string_view key) const override;
  std::optional<RegistryValue> value(std::string_view key, std::string_view name) const override;

 private:
  struct Key {
    std::vector<std::string> subkeys;  // in creation order
    std::map<std::string, RegistryValue, std::less<>> values;
  };
  std::map<std::string, Key, std::less<>> keys_;
};

}  // namespace quivo::platform
