// quivo-invoke.exe as a user runs it: the configuration, the phrases and the index under
// %APPDATA% (in folders with Chinese names), programs from the uninstall entries and the Start
// Menu found by name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "platform/path_text.hpp"
#include "platform/win32/wide.hpp"
#include "win32_support.hpp"

namespace quivo {
namespace {

using nlohmann::json;
using platform::path_to_text;
using platform::win32::to_wide;
namespace win32 = platform::win32;

// Each subkey of this key, opened under HKEY_LOCAL_MACHINE, stands for one installed program.
const std::wstring kX64Node = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X64Node";

// Runs quivo-invoke.exe as a process of its own and gives back its exit code and output. A null
// payload, the default, leaves the second argument out altogether. Calls share no memory, only
// what earlier ones left on disk, and APPDATA must be set before the first.
win32_test::RunResult invoke(const std::string& command, const json& payload = nullptr) {
  std::vector<std::wstring> arguments = {to_wide(command)};
  if (!payload.is_null()) arguments.push_back(to_wide(payload.dump()));
  return win32_test::run(win32_test::host_path(QUIVO_INVOKE_PATH), arguments);
}

// The results of a search, as (name, target) pairs.
std::vector<std::pair<std::string, std::string>> search(const std::string& query) {
  const auto result = invoke("search", {{"query", query}});
  // The ASSERT macros need a function returning void, so a failed search goes on to the parse,
  // which throws if the output is not JSON and fails the test that way.
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  std::vector<std::pair<std::string, std::string>> found;
  const json answer = json::parse(result.out);
  for (const auto& r : answer.at("results")) {
    found.emplace_back(r.at("name").get<std::string>(), r.at("target").get<std::string>());
  }
  return found;
}

// The steps build on each other: the entries and variables must exist before build_index, and each
// later process reads what the earlier ones stored under the same APPDATA folder.
TEST(QuivoInvoke, FindsProgramsOfTheRegistryAndTheStartMenuAndFilesOfSearchFolders) {
  fixtures::TempDir dir;
  const auto user = dir.path() / L"用户" / L"AppData" / L"Roaming";
  const auto common = dir.path() / L"公共数据";
  const auto painter = dir.path() / L"程序" / L"paint.exe";
  fixtures::write_file(painter, "MZ");
  win32_test::make_shortcut(
      common / L"Microsoft" / L"Windows" / L"Start Menu" / L"Programs" / L"画板工具.lnk", painter);
  win32_test::TestKey entry(HKEY_LOCAL_MACHINE, kX64Node + L"\\QuivoInvokeTest");
  entry.set_text(L"", L"DisplayName", REG_SZ, win32_test::terminated(L"测试应用 Pro"));
  entry.set_text(L"", L"InstallLocation", REG_SZ, win32_test::terminated(L"C:\\测试应用"));
  // Nothing has created this folder yet, so the build has to make it and cope with a user Start
  // Menu that does not exist. The variables are restored before the temporary folder goes, since
  // they are declared after it.
  win32_test::ScopedEnv appdata(L"APPDATA", user.native());
  win32_test::ScopedEnv program_data(L"ProgramData", common.native());

  const auto built = invoke("build_index");
  ASSERT_EQ(built.exit_code, 0u) << built.err;
  const auto app_dir = user / L"com.pemrow.quivo";
  EXPECT_TRUE(std::filesystem::exists(app_dir / L"quivo.db"));

  using Found = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(search("测试应用"), (Found{{"测试应用 Pro", "C:\\测试应用"}}));
  // The target is the file the shortcut points to, not the path of the .lnk file.
  EXPECT_EQ(search("画板"), (Found{{"画板工具", path_to_text(painter)}}));

  // save_general stores config.json and rebuilds from the new search folder before it ends.
  const auto scripts = dir.path() / L"脚本";
  // One folder down, so the search folder has to be walked recursively to find it.
  fixtures::write_file(scripts / L"深层" / L"运行.bat", "@echo off\r\n");
  const json general = {{"autoStart", false},
                        {"theme", "light"},
                        {"blacklistDirs", json::array()},
                        {"searchPaths", {path_to_text(scripts)}}};
  const auto saved = invoke("save_general", {{"general", general}});
  ASSERT_EQ(saved.exit_code, 0u) << saved.err;
  const json config = json::parse(fixtures::read_file(app_dir / L"config.json"));
  // A list holding one string, not the bare string.
  EXPECT_EQ(config.at("general").at("searchPaths"), json::array({path_to_text(scripts)}));
  EXPECT_EQ(search("运行"), (Found{{"运行.bat", path_to_text(scripts / L"深层" / L"运行.bat")}}));

  const auto added =
      invoke("add_phrase", {{"abbr", "yy"}, {"expansion", "易跃"}, {"description", "名字"}});
  ASSERT_EQ(added.exit_code, 0u) << added.err;
  // A second process expands the phrase, so the text can only come from what add_phrase stored.
  const auto expanded = invoke("expand_phrase", {{"abbr", "yy"}});
  ASSERT_EQ(expanded.exit_code, 0u) << expanded.err;
  EXPECT_EQ(json::parse(expanded.out).at("expansion"), "易跃");
  EXPECT_NE(fixtures::read_file(app_dir / L"phrases.json").find("易跃"), std::string::npos);
}

TEST(QuivoInvoke, ADamagedIndexHeldOpenElsewhereIsKeptAsideAndBuiltAfresh) {
  fixtures::TempDir dir;
  win32_test::ScopedEnv appdata(L"APPDATA", dir.path().native());
  const auto app_dir = dir.path() / L"com.pemrow.quivo";
  // An SQLite file begins with a fixed header text, which this run of one repeated byte lacks.
  const std::string damaged(5000, '\x5a');
  fixtures::write_file(app_dir / L"quivo.db", damaged);
  {
    // Another connection of the program has the file open, with the sharing SQLite asks for.
    win32::Handle held(::CreateFileW((app_dir / L"quivo.db").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    // Without FILE_SHARE_DELETE on the open handle, Windows refuses to rename or delete quivo.db,
    // so the build must succeed without moving the file away.
    const auto built = invoke("build_index");
    ASSERT_EQ(built.exit_code, 0u) << built.err;
    EXPECT_NE(built.err.find("Index file damaged (file is not a database), kept as " +
                             path_to_text(app_dir / L"quivo.db.corrupt-")),
              std::string::npos)
        << built.err;
  }
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(app_dir)) {
    if (entry.path().filename().wstring().starts_with(L"quivo.db.corrupt-")) {
      copies.push_back(entry.path());
    }
  }
  // Exactly one copy, and fatal otherwise, because copies[0] is read next.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(fixtures::read_file(copies[0]), damaged);
  EXPECT_EQ(search("计算器"),
            (std::vector<std::pair<std::string, std::string>>{{"计算器", "calc.exe"}}));
}

TEST(QuivoInvoke, AnUnknownCommandAndABadPayload) {
  fixtures::TempDir dir;
  win32_test::ScopedEnv appdata(L"APPDATA", dir.path().native());
  const auto unknown = invoke("no_such_command");
  EXPECT_EQ(unknown.exit_code, 2u);
  EXPECT_EQ(unknown.err, "Command no_such_command not found\n");
  // Calls run directly because invoke can only send well-formed JSON, and this payload is an
  // unclosed brace.
  const auto bad = win32_test::run(win32_test::host_path(QUIVO_INVOKE_PATH), {L"search", L"{"});
  EXPECT_EQ(bad.exit_code, 64u);
}

}  // namespace
}  // namespace quivo
