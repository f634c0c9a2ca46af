/*
 * Pins how raw registry values turn into text and how the in-memory registry, filled through
 * set_value and add_key, answers look-ups, with nullopt for a key or value that does not exist.
 */
#include "platform/registry.hpp"

#include <gtest/gtest.h>

namespace quivo::platform {
namespace {

using T = RegistryValueType;

// NULs at the end are dropped but inner ones stay: the units "a\0b\0" give the three bytes "a\0b".
// A kMultiSz joins its strings with line breaks, and %ProgramFiles% is left unexpanded. Numbers
// and binary data give nullopt, which is not the same as the empty text of an empty string.
TEST(RegistryValueText, FollowsTheValueTypeRules) {
  struct Case {
    RegistryValue value;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {RegistryValue::of_units(T::kSz, u"App\0"), "App"},
      {RegistryValue::of_units(T::kSz, std::u16string(u"App\0\0\0", 6)), "App"},
      {RegistryValue::of_units(T::kSz, std::u16string(u"a\0b\0", 4)), std::string("a\0b", 3)},
      {RegistryValue::of_units(T::kExpandSz, u"%ProgramFiles%\\App"), "%ProgramFiles%\\App"},
      {RegistryValue::of_units(T::kMultiSz, std::u16string(u"one\0two\0\0", 9)), "one\ntwo"},
      {RegistryValue::of_units(T::kSz, u"易跃"), "易跃"},
      {RegistryValue::of_units(T::kSz, std::u16string(1, char16_t(0xD800))), "\uFFFD"},
      {RegistryValue::of_units(T::kSz, u""), ""},
      {RegistryValue{T::kDword, {1, 0, 0, 0}}, std::nullopt},
      {RegistryValue{T::kBinary, {'A', 0}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_value_text(c.value), c.text);
}

TEST(MemoryRegistry, KeysAndValues) {
  MemoryRegistry reg;
  // Setting a value also creates the keys above it, so "A" lists "B" below.
  reg.set_value("A\\B\\One", "DisplayName", RegistryValue::of_units(T::kSz, u"One"));
  reg.add_key("A\\B\\Two");

  EXPECT_EQ(reg.subkey_names("A\\B"), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(reg.subkey_names("A"), (std::vector<std::string>{"B"}));
  EXPECT_EQ(reg.subkey_names("A\\Missing"), std::nullopt);
  EXPECT_EQ(registry_value_text(*reg.value("A\\B\\One", "DisplayName")), "One");
  EXPECT_EQ(reg.value("A\\B\\One", "InstallLocation"), std::nullopt);
  EXPECT_EQ(reg.value("A\\B\\Three", "DisplayName"), std::nullopt);

  EXPECT_EQ(NoRegistry().subkey_names("A"), std::nullopt);
}

}  // namespace
}  // namespace quivo::platform
