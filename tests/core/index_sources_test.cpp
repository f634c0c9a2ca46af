/*
 * Checks the sources that fill the item index: built-in entries, Start Menu folders, the desktop's
 * application menu, uninstall entries in the registry and the search folders. Scanners append
 * IndexRow values to a vector given by the caller, and collect_index_rows joins them in a fixed
 * order with the built-in rows last. Tests build real files in a temporary folder and pass in a
 * fake environment and an in-memory registry, so the machine's own settings stay out of the
 * results. Where the file system decides the order of rows, both sides are sorted by path before
 * they are compared.
 */
#include "core/index_sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core_fixture.hpp"
#include "platform/linux/desktop_entries.hpp"
#include "platform/linux/shortcut_file.hpp"
#include "platform/registry.hpp"

namespace quivo {
namespace {

namespace fs = std::filesystem;
using platform::RegistryValue;
using platform::RegistryValueType;

// Directory listings come in no fixed order, so comparisons go through this. Paths are unique
// within the sets compared, which makes the order definite even when two rows share a name, as the
// two "Tool" rows do.
std::vector<IndexRow> sorted(std::vector<IndexRow> rows) {
  std::sort(rows.begin(), rows.end(),
            [](const IndexRow& a, const IndexRow& b) { return a.path < b.path; });
  return rows;
}

std::vector<std::string> names(const std::vector<IndexRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// The row expected for a plain file in a search folder: it is its own target, and the name keeps
// its extension and doubles as the keywords. Start Menu rows differ, as their names lose the
// suffix.
IndexRow file_row(const fs::path& p) {
  const std::string name = p.filename().string();
  return {IndexCategory::kFile, name, p.string(), p.string(), name};
}

// Positions matter here: rows 0 to 18 are settings and 19 to 24 are web entries. Adding or moving
// a built-in entry shifts these indexes and also the totals based on 25 in the other tests.
TEST(BuiltinEntries, NineteenSettingsThenSixWebEntries) {
  std::vector<IndexRow> rows;
  add_builtin_entries(rows);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const auto& r) { return r.category == IndexCategory::kSetting; }),
            19);
  EXPECT_EQ(rows[0], (IndexRow{IndexCategory::kSetting, "控制面板", "control", "control.exe",
                               "设置,控制面板,设置"}));
  EXPECT_EQ(rows[13], (IndexRow{IndexCategory::kSetting, "设置", "settings",
                                "ms-settings:", "设置,windows设置"}));
  // Rows 10 and 18 open the same target under the same name; the later one has its own path,
  // "explorer2", and its own keywords.
  EXPECT_EQ(rows[10].name, rows[18].name);
  EXPECT_EQ(rows[10].target, rows[18].target);
  EXPECT_EQ(rows[18].path, "explorer2");
  EXPECT_EQ(rows[18].keywords, "文件夹,浏览");
  const std::vector<std::string> web = {"企业官网", "Google", "Bing", "百度", "GitHub", "Gitea"};
  for (std::size_t i = 0; i < web.size(); ++i) {
    // Web entries start right after the 19 settings, so i = 5 reaches row 24, the last one. Their
    // path and target are the same address.
    const auto& r = rows[19 + i];
    EXPECT_EQ(r.category, IndexCategory::kUrl);
    EXPECT_EQ(r.name, web[i]);
    EXPECT_EQ(r.path, r.target);
    EXPECT_TRUE(r.target.starts_with("http")) << r.target;
  }
  EXPECT_EQ(rows[24].keywords, "代码,gitea,内网");
}

// Lays out a user root and a common root below one temporary folder. A test decides which of them
// a scan sees by the variables it passes, APPDATA for the first and ProgramData for the second.
class StartMenuTest : public ::testing::Test {
 protected:
  fs::path user_root() const { return dir_ / "appdata" / kStartMenuPrograms; }
  fs::path common_root() const { return dir_ / "programdata" / kStartMenuPrograms; }

  // Variables left out of the map count as unset. The registry stays empty and the .lnk files are
  // read by the real reader, so targets come from the bytes that write_lnk put on disk.
  std::vector<IndexRow> scan(std::map<std::string, std::string> env) {
    const test::FakeEnvironment environment(std::move(env));
    const platform::MemoryRegistry registry;
    const platform::LnkShortcutReader reader;
    std::vector<IndexRow> rows;
    scan_start_menu({environment, registry, reader}, rows);
    return rows;
  }

  fixtures::TempDir dir_;
};

// A row's name is the file name without .lnk and then without .exe, so "Tool.exe.lnk" and
// "Tool.lnk" both become "Tool" and ".lnk" becomes an empty name. The keywords keep the full file
// name. Of the ten entries in the user root six become rows: Sub, Upper.LNK, readme.txt and the
// name that is not UTF-8 drop out.
TEST_F(StartMenuTest, TakesShortcutsAndProgramsLyingDirectlyInEachRoot) {
  const fs::path u = user_root();
  test::write_lnk(u / "Tool.lnk", "C:\\Tools\\tool.exe");
  test::write_lnk(u / "Tool.exe.lnk", "C:\\Tools\\tool2.exe");
  test::write_lnk(u / "O'Brien ‘x’.lnk", "C:\\O'Brien\\app.exe");
  test::write_lnk(u / ".lnk", "C:\\empty-name.exe");
  fixtures::write_file(u / "App.exe", "MZ");
  test::write_lnk(u / "Sub/Nested.lnk", "C:\\nested.exe");  // sub-folders are not entered
  test::write_lnk(u / "Upper.LNK", "C:\\upper.exe");        // suffixes are case-sensitive
  fixtures::write_file(u / "readme.txt", "");
  test::write_lnk(u / std::string("bad\xFF.lnk"), "C:\\bad.exe");  // name not UTF-8
  // A folder cannot be read as a shortcut, so its row falls back to its own path as target.
  fs::create_directories(u / "Folder.lnk");                        // any type passes
  test::write_lnk(common_root() / "Common.lnk", "\\\\server\\share\\common.exe");

  const auto rows = scan(
      {{"APPDATA", (dir_ / "appdata").string()}, {"ProgramData", (dir_ / "programdata").string()}});
  const auto p = [&](const char* name) { return (u / name).string(); };
  const std::vector<IndexRow> expected_user = sorted({
      {IndexCategory::kProgram, "", p(".lnk"), "C:\\empty-name.exe", ".lnk"},
      {IndexCategory::kProgram, "App", p("App.exe"), p("App.exe"), "App.exe"},
      {IndexCategory::kProgram, "Folder", p("Folder.lnk"), p("Folder.lnk"), "Folder.lnk"},
      {IndexCategory::kProgram, "O'Brien ‘x’", p("O'Brien ‘x’.lnk"), "C:\\O'Brien\\app.exe",
       "O'Brien ‘x’.lnk"},
      {IndexCategory::kProgram, "Tool", p("Tool.exe.lnk"), "C:\\Tools\\tool2.exe", "Tool.exe.lnk"},
      {IndexCategory::kProgram, "Tool", p("Tool.lnk"), "C:\\Tools\\tool.exe", "Tool.lnk"},
  });
  // Stops the test before the slice of six and rows[6] below could read past the end.
  ASSERT_EQ(rows.size(), 7u);
  // The user's root comes first, then the common one.
  EXPECT_EQ(sorted({rows.begin(), rows.begin() + 6}), expected_user);
  EXPECT_EQ(rows[6],
            (IndexRow{IndexCategory::kProgram, "Common", (common_root() / "Common.lnk").string(),
                      "\\\\server\\share\\common.exe", "Common.lnk"}));
}

// The shortcut exists throughout, and the last scan finds it with nothing changed but APPDATA. The
// empty results before it therefore come from the variables: none set, one that is not valid
// UTF-8, and one naming a folder that does not exist.
TEST_F(StartMenuTest, RootsComeOnlyFromSetValidVariables) {
  test::write_lnk(user_root() / "Tool.lnk", "C:\\tool.exe");
  EXPECT_TRUE(scan({}).empty());
  EXPECT_TRUE(scan({{"APPDATA", (dir_ / "appdata").string() + "\xFF"}}).empty());
  EXPECT_TRUE(scan({{"ProgramData", (dir_ / "missing").string()}}).empty());
  EXPECT_EQ(scan({{"APPDATA", (dir_ / "appdata").string()}}).size(), 1u);
}

// The desktop's application menu comes after the Start Menu folders, one program row per visible
// entry, its file name and words as keywords.
TEST_F(StartMenuTest, DesktopMenuEntriesFollowTheStartMenuFolders) {
  // An ordinary Start Menu program, there to show that its row comes before those of the menu.
  fixtures::write_file(user_root() / "App.exe", "MZ");
  const fs::path user_apps = dir_ / "data/applications";
  const fs::path system_apps = dir_ / "share/applications";
  fixtures::write_file(user_apps / "editor.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=Editor\n"
                       "Name[zh_CN]=编辑器\nGenericName=Text Editor\nKeywords=text;notes;\n");
  // Unlike the Start Menu roots, an applications folder is searched in its sub-folders too. The
  // keywords hold just "tool.desktop", without "kit/", since the entry has no further words.
  fixtures::write_file(user_apps / "kit/tool.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=Tool\n");
  // Same relative name as the user's editor.desktop, which takes precedence, so "Shadowed" must
  // not appear.
  fixtures::write_file(system_apps / "editor.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=Shadowed\n");
  // Left out because of NoDisplay, which does not add to the count returned below.
  fixtures::write_file(system_apps / "hidden.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=H\nNoDisplay=true\n");
  // Its file is its target, and its name is not valid UTF-8: left out.
  fixtures::write_file(user_apps / "b\xFF.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=Bad\n");

  // LANG picks the Name[zh_CN] line over the plain Name, so the editor's row is called 编辑器.
  const test::FakeEnvironment environment({{"APPDATA", (dir_ / "appdata").string()},
                                           {"XDG_DATA_HOME", (dir_ / "data").string()},
                                           {"XDG_DATA_DIRS", (dir_ / "share").string()},
                                           {"LANG", "zh_CN.UTF-8"}});
  const platform::MemoryRegistry registry;
  const platform::LnkShortcutReader reader;
  const platform::GioDesktopEntries menu;
  std::vector<IndexRow> rows;
  // The return value counts entries left out for their names: 1, for b\xFF.desktop.
  EXPECT_EQ(scan_start_menu({environment, registry, reader, menu}, rows), 1u);

  const std::string exe = (user_root() / "App.exe").string();
  const std::string editor = (user_apps / "editor.desktop").string();
  const std::string tool = (user_apps / "kit/tool.desktop").string();
  // Compared without sorting, so the order is part of the check. Keywords are joined by commas:
  // file name, then GenericName, then the Keywords list.
  EXPECT_EQ(rows, (std::vector<IndexRow>{
                      {IndexCategory::kProgram, "App", exe, exe, "App.exe"},
                      {IndexCategory::kProgram, "编辑器", editor, editor,
                       "editor.desktop,Text Editor,text,notes"},
                      {IndexCategory::kProgram, "Tool", tool, tool, "tool.desktop"},
                  }));
}

// A desktop entry under a search folder is a file row with the entry's name and words; one that
// is no visible application is left out. Scripts beside it stay rows of their own.
TEST_F(StartMenuTest, DesktopEntriesUnderSearchFoldersAreFileRowsOfTheirEntry) {
  const fs::path folder = dir_ / "search";
  fixtures::write_file(folder / "viewer.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=Viewer\n"
                       "Name[zh_CN]=查看器\nKeywords=image;\n");
  fixtures::write_file(folder / "hidden.desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\nName=H\nHidden=true\n");
  // A file that cannot be parsed as an entry gives no row at all, not even one under its file
  // name.
  fixtures::write_file(folder / "broken.desktop", "not a key file");
  fixtures::write_file(folder / "run.bat", "");

  // Both data folders point at a path that does not exist, so the menu adds no rows and the
  // entries can only come from the search folder.
  const test::FakeEnvironment environment({{"XDG_DATA_HOME", (dir_ / "none").string()},
                                           {"XDG_DATA_DIRS", (dir_ / "none").string()},
                                           {"LANG", "zh_CN.UTF-8"}});
  const platform::MemoryRegistry registry;
  const platform::LnkShortcutReader reader;
  const platform::GioDesktopEntries menu;
  const auto rows =
      collect_index_rows({environment, registry, reader, menu}, {folder.string()}, {});

  const std::string viewer = (folder / "viewer.desktop").string();
  const std::string bat = (folder / "run.bat").string();
  // The built-in rows are the last 25, so cutting them off leaves the rows of the search folder.
  const std::vector<IndexRow> files(rows.begin(), rows.end() - 25);
  EXPECT_EQ(sorted(files),
            sorted({
                {IndexCategory::kFile, "查看器", viewer, viewer, "viewer.desktop,image"},
                {IndexCategory::kFile, "run.bat", bat, bat, "run.bat"},
            }));
}

// The target is trimmed of white space, Unicode spaces included. If nothing is left, or just a
// pair of quotes, or the reader has no answer, the shortcut's own path is used. So \" \"\" \"
// trims to two quotes and gives \"d\", while quotes around a real path are kept as they are.
TEST(ResolveShortcutTarget, FallsBackToTheEntryItself) {
  struct Reader final : platform::ShortcutReader {
    std::map<std::string, std::string> targets;
    std::optional<std::string> target(const std::string& path) const override {
      const auto it = targets.find(path);
      if (it == targets.end()) return std::nullopt;
      return it->second;
    }
  } reader;
  reader.targets = {{"a", " \tC:\\a.exe\u3000\n"},
                    {"b", ""},
                    {"c", "\"\""},
                    {"d", " \"\" "},
                    {"e", "\"C:\\e.exe\""}};
  EXPECT_EQ(resolve_shortcut_target(reader, "a"), "C:\\a.exe");
  EXPECT_EQ(resolve_shortcut_target(reader, "b"), "b");
  EXPECT_EQ(resolve_shortcut_target(reader, "c"), "c");
  EXPECT_EQ(resolve_shortcut_target(reader, "d"), "d");
  EXPECT_EQ(resolve_shortcut_target(reader, "e"), "\"C:\\e.exe\"");
  EXPECT_EQ(resolve_shortcut_target(reader, "unreadable"), "unreadable");
}

// A subkey gives a row when it has a non-empty DisplayName of a string type and an InstallLocation
// value, which may be empty. So EmptyLocation is listed with an empty path and target, while
// NoLocation, EmptyName and Number are not. The location serves as both path and target, and the
// name doubles as the keywords.
TEST(UninstallEntries, ReadsDisplayNameAndInstallLocationOfEachSubkey) {
  platform::MemoryRegistry reg;
  const std::string base(kUninstallKey);
  const auto sz = [](std::u16string_view s) {
    return RegistryValue::of_units(RegistryValueType::kSz, s);
  };
  reg.set_value(base + "\\App", "DisplayName", sz(u"App\0"));
  reg.set_value(base + "\\App", "InstallLocation", sz(u"C:\\Program Files\\App\\"));
  reg.set_value(base + "\\NoLocation", "DisplayName", sz(u"No location"));
  reg.set_value(base + "\\EmptyLocation", "DisplayName", sz(u"Empty location"));
  reg.set_value(base + "\\EmptyLocation", "InstallLocation", sz(u""));
  reg.set_value(base + "\\EmptyName", "DisplayName", sz(u""));
  reg.set_value(base + "\\EmptyName", "InstallLocation", sz(u"C:\\x"));
  reg.set_value(base + "\\Number", "DisplayName",
                RegistryValue{RegistryValueType::kDword, {1, 0, 0, 0}});
  reg.set_value(base + "\\Number", "InstallLocation", sz(u"C:\\n"));
  // The length of 5 keeps the embedded zeros; without it the string would end after "A". The two
  // parts come out joined by a line break, "A\nB".
  reg.set_value(
      base + "\\Expand", "DisplayName",
      RegistryValue::of_units(RegistryValueType::kMultiSz, std::u16string(u"A\0B\0\0", 5)));
  // Variables in the location are not expanded: %ProgramFiles% reaches the row as written.
  reg.set_value(base + "\\Expand", "InstallLocation",
                RegistryValue::of_units(RegistryValueType::kExpandSz, u"%ProgramFiles%\\E"));
  // Entries of the Uninstall key itself are not read, only those under X64Node.
  reg.set_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", "DisplayName",
                sz(u"Other"));
  reg.set_value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", "InstallLocation",
                sz(u"C:\\o"));

  std::vector<IndexRow> rows;
  scan_uninstall_entries(reg, rows);
  const std::vector<IndexRow> expected = {
      {IndexCategory::kProgram, "App", "C:\\Program Files\\App\\", "C:\\Program Files\\App\\",
       "App"},
      {IndexCategory::kProgram, "Empty location", "", "", "Empty location"},
      {IndexCategory::kProgram, "A\nB", "%ProgramFiles%\\E", "%ProgramFiles%\\E", "A\nB"},
  };
  EXPECT_EQ(rows, expected);

  rows.clear();
  // A registry without any keys adds no rows and is no error.
  scan_uninstall_entries(platform::NoRegistry(), rows);
  EXPECT_TRUE(rows.empty());
}

// What counts is the part after the last dot, compared without regard to case, and something must
// stand before that dot. So "a.b.cmd" passes while ".exe" and "x.exe.txt" do not.
TEST(HasIndexedExtension, Cases) {
  struct Case {
    const char* name;
    bool indexed;
  };
  const Case cases[] = {
      {"Setup.EXE", true},
      {"run.Bat", true},
      {"x.ps1", true},
      {"a.b.cmd", true},
      {"Tool.LNK", true},
      {"x.LN\u212A", true},
      {".exe", false},
      {"readme.txt", false},
      {"exe", false},
      {"x.exe.txt", false},
      {"x.", false},
      {"x.ps", false},
      {"x.EXE ", false},
      {"x.\xFF"
       "exe",
       false},
      {"\xFF.exe", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_indexed_extension(c.name), c.indexed) << c.name;
}

// Scans a folder with an optional blacklist and returns the rows unsorted. root() only names the
// folder; it comes into being when a test writes a file below it. Its name "search" is used by the
// blacklist test.
class ScanDirTest : public ::testing::Test {
 protected:
  std::vector<IndexRow> scan(const fs::path& folder, std::vector<std::string> blacklist = {}) {
    std::vector<IndexRow> rows;
    scan_dir(folder.string(), blacklist, rows);
    return rows;
  }
  fs::path root() const { return dir_ / "search"; }
  fixtures::TempDir dir_;
};

TEST_F(ScanDirTest, IndexesProgramsAndScriptsInEveryFolderBelow) {
  const fs::path r = root();
  for (const char* f : {"Setup.EXE", "run.Bat", "x.ps1", ".exe", "readme.txt", "noext",
                        "sub/deep/a.cmd", "sub/Tool.LNK", "sub/b.exe"}) {
    fixtures::write_file(r / f, "");
  }
  fs::create_symlink(r / "missing-target", r / "broken.exe");  // unreadable metadata: a file

  const auto rows = scan(r);
  // Seven rows remain: .exe, readme.txt and noext have no extension that counts.
  EXPECT_EQ(sorted(rows),
            sorted({file_row(r / "Setup.EXE"), file_row(r / "run.Bat"), file_row(r / "x.ps1"),
                    file_row(r / "sub/deep/a.cmd"), file_row(r / "sub/Tool.LNK"),
                    file_row(r / "sub/b.exe"), file_row(r / "broken.exe")}));
  // Depth first: the three rows below sub/ follow each other.
  const auto first_sub = std::find_if(rows.begin(), rows.end(), [&](const IndexRow& row) {
    return row.path.starts_with((r / "sub").string());
  });
  ASSERT_LE(first_sub + 3, rows.end());
  // Those three are deep/a.cmd, Tool.LNK and b.exe. A walk that finished the root's files between
  // them would break the run.
  for (auto it = first_sub; it != first_sub + 3; ++it) {
    EXPECT_TRUE(it->path.starts_with((r / "sub/").string())) << it->path;
  }
}

// An entry is a plain substring, not a folder name, so "node_modules" drops node_modules_old as
// well. The text tested is the whole path, including the folders above the search folder.
TEST_F(ScanDirTest, BlacklistMatchesAnywhereInThePathText) {
  const fs::path r = root();
  fixtures::write_file(r / "keep.exe", "");
  fixtures::write_file(r / "node_modules/pkg/skip.exe", "");
  fixtures::write_file(r / "a/node_modules_old/skip2.exe", "");
  fixtures::write_file(r / "Node_Modules/keep2.exe", "");  // case-sensitive

  EXPECT_EQ(sorted(scan(r, {"node_modules"})),
            sorted({file_row(r / "keep.exe"), file_row(r / "Node_Modules/keep2.exe")}));
  EXPECT_TRUE(scan(r, {"search"}).empty());  // the search folder itself is tested too
  EXPECT_TRUE(scan(r, {""}).empty());        // an empty entry skips every folder
  // One matching entry is enough. "search/a" drops just a/node_modules_old/skip2.exe and leaves
  // the other three.
  EXPECT_EQ(scan(r, {"zzz", "search/a"}).size(), 3u);
}

TEST_F(ScanDirTest, FollowsFolderLinksEnteringEachFolderOnce) {
  const fs::path r = root();
  fixtures::write_file(r / "a/one.exe", "");
  fixtures::write_file(r / "b/two.exe", "");
  fixtures::write_file(dir_ / "outside/three.exe", "");
  fs::create_directory_symlink(r, r / "a/loop");                // back to an ancestor
  fs::create_directory_symlink(dir_ / "outside", r / "b/out");  // out of the tree: followed

  // Rows carry the path the walk took, so three.exe appears below b/out and not below outside. The
  // loop link adds nothing, as its folder was already entered.
  EXPECT_EQ(sorted(scan(r)), sorted({file_row(r / "a/one.exe"), file_row(r / "b/two.exe"),
                                     file_row(r / "b/out/three.exe")}));
  // A link across the tree leads to a folder that the walk enters once, under whichever path
  // the system lists first.
  fs::create_directory_symlink(r / "a", r / "b/to-a");
  const auto rows = scan(r);
  ASSERT_EQ(rows.size(), 3u);
  // Counted by name, because the path may be a/one.exe or b/to-a/one.exe depending on which the
  // walk reaches first.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const IndexRow& row) { return row.name == "one.exe"; }),
            1);
}

// With the search folder at depth 0, files in the folder at depth kMaxScanDepth are still indexed
// and those one level further down are not. One file on either side of the limit catches an error
// by one.
TEST_F(ScanDirTest, StopsAtTheDepthCap) {
  fs::path deepest = root();
  for (std::size_t i = 0; i < kMaxScanDepth; ++i) deepest /= "d";
  fixtures::write_file(deepest / "last.exe", "");
  fixtures::write_file(deepest / "d/too-deep.exe", "");
  const auto rows = scan(root());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "last.exe");
}

TEST_F(ScanDirTest, UnreadableOrMissingFoldersAddNothing) {
  EXPECT_TRUE(scan(dir_ / "missing").empty());
  fixtures::write_file(dir_ / "file.exe", "");
  // A search path that names a file is not indexed itself, even though its extension would
  // qualify.
  EXPECT_TRUE(scan(dir_ / "file.exe").empty());
  EXPECT_TRUE(scan("").empty());
}

// The total of 29 is one shortcut, one installed program, two files and 25 built-in rows. The
// search folders are given as second, then first, and two.exe comes before one.exe, so they are
// scanned in the order given and not sorted.
TEST(CollectIndexRows, SourcesInOrder) {
  fixtures::TempDir dir;
  test::write_lnk(dir / "appdata" / kStartMenuPrograms / "Tool.lnk", "C:\\tool.exe");
  fixtures::write_file(dir / "first/one.exe", "");
  fixtures::write_file(dir / "second/two.exe", "");
  const test::FakeEnvironment env({{"APPDATA", (dir / "appdata").string()}});
  platform::MemoryRegistry reg;
  reg.set_value(std::string(kUninstallKey) + "\\App", "DisplayName",
                RegistryValue::of_units(RegistryValueType::kSz, u"Installed"));
  reg.set_value(std::string(kUninstallKey) + "\\App", "InstallLocation",
                RegistryValue::of_units(RegistryValueType::kSz, u"C:\\app"));
  const platform::LnkShortcutReader reader;

  const auto rows = collect_index_rows({env, reg, reader},
                                       {(dir / "second").string(), (dir / "first").string()}, {});
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_EQ(names({rows.begin(), rows.begin() + 5}),
            (std::vector<std::string>{"Tool", "Installed", "two.exe", "one.exe", "控制面板"}));
  EXPECT_EQ(rows.back().name, "Gitea");
}

// A file or folder whose name is not valid UTF-8 is no row: the count of those left out is logged
// at DEBUG, and every row's target is the file found.
TEST(CollectIndexRows, NamesThatAreNotValidUnicodeAreLeftOutAndCounted) {
  fixtures::TempDir dir;
  test::write_lnk(dir / "appdata" / kStartMenuPrograms / "b\xFF.lnk", "C:\\tool.exe");
  fixtures::write_file(dir / "search/bad\xFF\xFEname.sh", "#!/bin/sh\n");
  fs::permissions(dir / "search/bad\xFF\xFEname.sh", fs::perms(0755));
  // The folder counts once as left out. It is not entered, so inner.exe gives neither a row nor a
  // count of its own.
  fixtures::write_file(dir / "search/sub\xE9/inner.exe", "");
  fixtures::write_file(dir / "search/good.exe", "");
  const test::FakeEnvironment env({{"APPDATA", (dir / "appdata").string()}});
  const platform::MemoryRegistry reg;
  const platform::LnkShortcutReader reader;
  // Captures at debug level, since the count is logged there, and has to exist before the rows are
  // collected.
  test::LogCapture log("debug");

  const auto rows = collect_index_rows({env, reg, reader}, {(dir / "search").string()}, {});
  // good.exe plus the 25 built-in rows. The three left out are the shortcut, the script and the
  // folder.
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows.front(), file_row(dir / "search/good.exe"));
  EXPECT_EQ(log.count("Left out 3 files and folders whose names are not valid Unicode"), 1u);
}

}  // namespace
}  // namespace quivo
