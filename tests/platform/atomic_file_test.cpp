#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include "files.hpp"

namespace quivo::platform {
namespace {

TEST(ReplaceFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  fixtures::TempDir dir;
  const auto file = dir / "data.json";
  fixtures::write_file(file, "old content that is longer");
  ASSERT_TRUE(replace_file(file, "new").ok());
  EXPECT_EQ(fixtures::read_file(file), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json.tmp"));
}

TEST(ReplaceFile, AFailureKeepsTheOldFile) {
  fixtures::TempDir dir;
  const auto file = dir / "data.json";
  fixtures::write_file(file, "old");
  std::filesystem::create_directory(dir / "data.json.tmp");  // the temporary file cannot be made
  const auto status = replace_file(file, "new");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error().find("data.json.tmp"), std::string::npos) << status.error();
  EXPECT_EQ(fixtures::read_file(file), "old");

  const auto missing = replace_file(dir / "no-such-folder/x.json", "new");
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace quivo::platform
