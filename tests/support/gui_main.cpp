// The main of the GUI suites (framework, shell): their web views keep their data, cache and
// configuration in a scratch folder, removed at the end, never in the user's own folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char scratch_template[] = "/tmp/quivo-fw-test-XXXXXX";
  const char* scratch = mkdtemp(scratch_template);
  if (scratch) {
    for (const char* sub : {"/data", "/cache", "/config"}) {
      std::filesystem::create_directories(std::string(scratch) + sub);
    }
    setenv("XDG_DATA_HOME", (std::string(scratch) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(scratch) + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(scratch) + "/config").c_str(), 1);
  }
  const int result = RUN_ALL_TESTS();
  if (scratch) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  return result;
}
