// Helpers of the Windows suites: registry keys that clean up after themselves, shell links made
// with the shell's own link object, environment variables set for one test, and child programs
// whose output is captured.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quivo::win32_test {

// A path of the build tree (a host path such as /a/b) as Windows programs under Wine reach it.
std::filesystem::path host_path(const std::string& unix_path);

// A registry key created for the test and deleted with everything below it when dropped.
class TestKey {
 public:
  TestKey(HKEY root, std::wstring path, DWORD options = REG_OPTION_NON_VOLATILE);
  ~TestKey();
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const std::wstring& path() const { return path_; }
  // Creates `subkey` (relative, may be empty for this key) and sets a value of raw bytes.
  void set(const std::wstring& subkey, const std::wstring& name, DWORD type,
           const std::vector<std::uint8_t>& data) const;
  // A string value; `units` as given (no terminator added unless it holds one).
  void set_text(const std::wstring& subkey, const std::wstring& name, DWORD type,
                const std::wstring& units) const;
  void create(const std::wstring& subkey) const;

 private:
  HKEY root_;
  std::wstring path_;
};

// A string with its terminating NUL, as programs usually store it.
std::wstring terminated(std::wstring text);

// Writes a shell link at `link` pointing to `target` through IShellLinkW and IPersistFile.
void make_shortcut(const std::filesystem::path& link, const std::filesystem::path& target);

// Sets an environment variable of this process (and of its future children) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::wstring& name, const std::optional<std::wstring>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

struct RunResult {
  DWORD exit_code = 0;
  std::string out;  // standard output, bytes as written
  std::string err;
};

// Runs `program` with `arguments` (each quoted by the rules CommandLineToArgvW reads) and waits.
RunResult run(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

}  // namespace quivo::win32_test
