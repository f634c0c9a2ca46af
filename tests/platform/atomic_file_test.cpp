#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>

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

// The system's error number for a refused access, as a rename step reports it.
#ifdef _WIN32
constexpr int kAccessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kAccessDenied = EACCES;
#endif

TEST(ReplaceFile, FailedRenameKeepsTheOldFileAndTheNextSaveCleansUp) {
  fixtures::TempDir dir;
  const auto target = dir / "config.json";
  const auto tmp = dir / "config.json.tmp";
  fixtures::write_file(target, "old");
  const auto failed =
      replace_file(target, "new", [](const auto&, const auto&) { return kAccessDenied; });
  EXPECT_FALSE(failed.ok());
  // "Permission denied" on Linux, "Access denied" on Windows.
  EXPECT_NE(failed.reason().find("denied"), std::string::npos) << failed.reason();
  EXPECT_EQ(fixtures::read_file(target), "old");
  EXPECT_EQ(fixtures::read_file(tmp), "new");

  EXPECT_TRUE(replace_file(target, "newer").ok());
  EXPECT_EQ(fixtures::read_file(target), "newer");
  EXPECT_FALSE(std::filesystem::exists(tmp));
}

}  // namespace
}  // namespace quivo::platform
