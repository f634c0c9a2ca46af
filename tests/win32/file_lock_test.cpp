// The lock around a read-modify-write of a stored file, between two processes.
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "files.hpp"
#include "platform/path_text.hpp"
#include "win32_support.hpp"

namespace quivo::platform {
namespace {

TEST(FileLock, ASecondProcessWaitsUntilTheLockIsReleased) {
  fixtures::TempDir dir;
  const auto file = dir.path() / L"短语.json";
  const auto marker = dir.path() / L"second.txt";
  std::optional<FileLock> lock;
  {
    auto acquired = FileLock::acquire(file);
    ASSERT_TRUE(acquired.ok()) << acquired.error();
    lock.emplace(std::move(*acquired));
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / L"短语.json.lock"));

  auto second = std::async(std::launch::async, [&] {
    return win32_test::run(win32_test::host_path(QUIVO_PROBE_PATH),
                           {L"lock", file.native(), marker.native()})
        .exit_code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(marker));  // still waiting
  lock.reset();
  EXPECT_EQ(second.get(), 0u);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // The lock file stays: removing it would let two processes lock two different files.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / L"短语.json.lock"));
}

TEST(FileLock, AFolderThatCannotHoldTheLockFileGivesAnError) {
  fixtures::TempDir dir;
  const auto refused = FileLock::acquire(dir.path() / L"missing" / L"x.json");
  EXPECT_FALSE(refused.ok());
  const std::string& error = refused.error();
  EXPECT_NE(error.find("x.json.lock"), std::string::npos) << error;
}

}  // namespace
}  // namespace quivo::platform
