/*
 * Gathers the rows of one index build from the programs menu, the registry's uninstall entries,
 * the search folders and two built-in tables. The smaller sources append to a vector that
 * add_index_rows empties into the sink, while the folder walk writes to the sink directly. Reading
 * and handing on follow different orders: the walk starts before the menu is read, but its rows
 * are taken only after the program rows and before the built-in ones. A source that cannot be read
 * adds no rows and does not stop the build.
 */
#include "core/index_sources.hpp"

#include <filesystem>
#include <utility>

#include "core/folder_walk.hpp"
#include "core/logging.hpp"
#include "core/web_entry_settings.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/environment.hpp"
#include "platform/folder_listing.hpp"
#include "platform/path_text.hpp"
#include "platform/registry.hpp"
#include "platform/shortcut_file.hpp"
#include "platform/utf8.hpp"

namespace quivo {

// clang-format off
const BuiltinSetting BUILTIN_SETTINGS[19] = {
    {"控制面板", "control", "control.exe", "设置,控制面板,设置"},
    {"设备管理器", "devmgmt", "devmgmt.msc", "设备管理器,硬件,驱动"},
    {"任务管理器", "taskmgr", "taskmgr.exe", "任务管理器,进程,性能"},
    {"注册表编辑器", "regedit", "regedit.exe", "注册表,regedit"},
    {"磁盘管理", "diskmgmt", "diskmgmt.msc", "磁盘管理,分区,格式化"},
    {"服务管理", "services", "services.msc", "服务,windows服务"},
    {"组策略", "gpedit", "gpedit.msc", "组策略,gpo,策略"},
    {"事件查看器", "eventvwr", "eventvwr.msc", "事件查看器,日志,系统"},
    {"资源监视器", "resmon", "resmon.exe", "资源监视器,cpu,内存"},
    {"系统配置", "msconfig", "msconfig.exe", "系统配置,启动项,引导"},
    {"文件资源管理器", "explorer", "explorer.exe", "文件管理器,资源管理器,我的电脑"},
    {"命令提示符", "cmd", "cmd.exe", "命令提示符,命令行,cmd,终端"},
    {"PowerShell", "powershell", "powershell.exe", "powershell,命令行,脚本"},
    {"设置", "settings", "ms-settings:", "设置,windows设置"},
    {"计算器", "calc", "calc.exe", "计算器,计算"},
    {"记事本", "notepad", "notepad.exe", "记事本,文本编辑"},
    {"画图", "mspaint", "mspaint.exe", "画图,绘图"},
    {"截图工具", "snipping", "snippingtool.exe", "截图,截屏"},
    {"文件资源管理器", "explorer2", "explorer.exe", "文件夹,浏览"},
};

const BuiltinWebEntry BUILTIN_WEB_ENTRIES[6] = {
    {"企业官网", build_settings::kWebCompanyUrl, "官网,公司"},
    {"Google", build_settings::kWebGoogleUrl, "搜索,google"},
    {"Bing", build_settings::kWebBingUrl, "搜索,bing"},
    {"百度", build_settings::kWebBaiduUrl, "搜索,百度"},
    {"GitHub", build_settings::kWebGithubUrl, "代码,github,开源"},
    {"Gitea", build_settings::kWebGiteaUrl, "代码,gitea,内网"},
};
// clang-format on

namespace {

// Removes the suffix as often as it repeats, so "a.lnk.lnk" becomes "a". The comparison is by
// exact bytes, and `suffix` must not be empty, as the loop would then never end. The result is a
// view into the caller's text.
std::string_view strip_suffixes(std::string_view name, std::string_view suffix) {
  while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return name;
}

std::string path_text(const std::filesystem::path& path) {
  return platform::utf8_lossy(platform::path_to_text(path));
}

void add_row(std::vector<IndexRow>& rows, IndexCategory category, std::string name,
             std::string path, std::string target, std::string keywords) {
  rows.push_back(
      {category, std::move(name), std::move(path), std::move(target), std::move(keywords)});
}

}  // namespace

// Undecodable bytes are replaced before trimming, so the result can be stored as UTF-8 text. The
// comparison with a pair of quotes comes after trimming, so a target of two quotes with blanks
// around them falls back to `entry_path` as well.
std::string resolve_shortcut_target(const platform::ShortcutReader& shortcuts,
                                    const std::string& entry_path) {
  const auto target = shortcuts.target(entry_path);
  if (!target) return entry_path;
  const std::string text = platform::utf8_lossy(*target);
  const std::string_view trimmed = platform::trim_unicode_white_space(text);
  if (trimmed.empty() || trimmed == "\"\"") return entry_path;
  // `trimmed` points into the local `text`, so the result has to be a copy.
  return std::string(trimmed);
}

std::size_t scan_start_menu(const IndexSources& sources, std::vector<IndexRow>& rows) {
  std::size_t left_out = 0;
  for (const char* variable : {"APPDATA", "ProgramData"}) {
    const auto base = sources.environment.get(variable);
    // An unset variable or one that is not valid UTF-8 skips this root only; the other root and
    // the desktop menu are still read.
    if (!base || !platform::is_valid_utf8(*base)) continue;
    const std::filesystem::path root =
        (platform::path_from_text(*base) / kStartMenuPrograms).make_preferred();
    const auto listing = platform::list_folder(platform::path_to_text(root));
    if (!listing) continue;
    for (const auto& entry : listing->entries) {
      const std::string_view file_name = entry.name;
      // Checked before the extension, so an entry with an undecodable name counts as left out
      // whatever its kind.
      if (!platform::is_valid_utf8(file_name)) {
        ++left_out;
        continue;
      }
      if (!file_name.ends_with(".lnk") && !file_name.ends_with(".exe")) continue;
      const std::string full = path_text(root / platform::path_from_text(file_name));
      std::string target = resolve_shortcut_target(sources.shortcuts, full);
      // The order matters: "tool.exe.lnk" loses ".lnk" first and then ".exe", giving "tool". The
      // full file name still goes into the keywords, so the removed endings stay there.
      const std::string_view name = strip_suffixes(strip_suffixes(file_name, ".lnk"), ".exe");
      add_row(rows, IndexCategory::kProgram, std::string(name), full, std::move(target),
              std::string(file_name));
    }
  }
  for (const auto& entry : sources.desktop_entries.menu_entries(sources.environment)) {
    // Its file is its target: a path that is not valid Unicode would name another file.
    if (!platform::is_valid_utf8(entry.path)) {
      ++left_out;
      continue;
    }
    rows.push_back(desktop_entry_row(IndexCategory::kProgram, entry));
  }
  return left_out;
}

// The keywords are joined with commas: a file "editor.desktop" with the words "text" and "write"
// gives "editor.desktop,text,write", and without words just the file name. The category comes from
// the caller because the menu scan files these rows as programs and the folder walk as files.
IndexRow desktop_entry_row(IndexCategory category, const platform::DesktopEntry& entry) {
  std::string keywords = path_text(std::filesystem::path(entry.path).filename());
  for (const auto& word : entry.keywords) keywords += "," + word;
  return {category, entry.name, entry.path, entry.path, std::move(keywords)};
}

// An entry becomes a row only when it has both a non-empty DisplayName and an InstallLocation;
// otherwise it is passed over without being counted. The install location serves as path and
// target, and the display name also as keywords.
void scan_uninstall_entries(const platform::Registry& registry, std::vector<IndexRow>& rows) {
  const auto names = registry.subkey_names(kUninstallKey);
  if (!names) return;
  for (const auto& name : *names) {
    const std::string key = std::string(kUninstallKey) + "\\" + name;
    const auto read_text = [&](std::string_view value_name) -> std::optional<std::string> {
      const auto value = registry.value(key, value_name);
      if (!value) return std::nullopt;
      return platform::registry_value_text(*value);
    };
    const auto display_name = read_text("DisplayName");
    const auto install_location = read_text("InstallLocation");
    if (!display_name || !install_location || display_name->empty()) continue;
    add_row(rows, IndexCategory::kProgram, *display_name, *install_location, *install_location,
            *display_name);
  }
}

// Only the text after the last dot counts, so "setup.tar.EXE" matches, while ".exe" does not, its
// only dot being the first character.
bool has_indexed_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  // The length limit cannot reject a match: the longest spelling is "ln" plus the three-byte
  // Kelvin sign, five bytes.
  if (ext.size() > 6 || !platform::is_valid_utf8(ext)) return false;
  // Lower-cased by Unicode rules. Only ASCII letters and the Kelvin sign (U+212A, which lowers
  // to "k") can lower-case into the ASCII names compared here.
  std::string lower;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    if (ext.substr(i).starts_with("\xE2\x84\xAA")) {
      lower.push_back('k');
      // Together with the loop's own step this passes all three bytes of the sign.
      i += 2;
    } else {
      lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return lower == "exe" || lower == "lnk" || lower == "bat" || lower == "cmd" || lower == "ps1";
}

// Each call is a walk of its own, and it sets no `read_desktop_entry`, unlike add_index_rows.
void scan_dir(const std::string& folder, const std::vector<std::string>& blacklist,
              std::vector<IndexRow>& rows) {
  walk_search_folders({folder}, blacklist, {list_search_folder, default_walk_threads(), {}}, rows);
}

void add_builtin_entries(std::vector<IndexRow>& rows) {
  for (const auto& s : BUILTIN_SETTINGS) {
    // The path of a setting is a short key, not a file: "explorer" and "explorer2" tell apart two
    // rows that share their name and the target explorer.exe.
    add_row(rows, IndexCategory::kSetting, std::string(s.name), std::string(s.path),
            std::string(s.target), std::string(s.keywords));
  }
  for (const auto& w : BUILTIN_WEB_ENTRIES) {
    add_row(rows, IndexCategory::kUrl, std::string(w.name), std::string(w.address),
            std::string(w.address), std::string(w.keywords));
  }
}

void add_index_rows(const IndexSources& sources, const std::vector<std::string>& search_paths,
                    const std::vector<std::string>& blacklist, IndexRowSink& sink) {
  // One walk for all search folders (a folder is entered once per build, whatever leads to it);
  // its pool lists them while the other sources are read.
  FolderWalkOptions options{list_search_folder, default_walk_threads(), {}};
  // Without desktop entries, a `.desktop` file is indexed as any other file.
  if (sources.desktop_entries.available()) {
    // Captures `sources` by reference, which is sound because the walk using it is local to this
    // function.
    options.read_desktop_entry = [&sources](const std::string& path) -> std::optional<IndexRow> {
      const auto entry = sources.desktop_entries.read(path, sources.environment);
      if (!entry) return std::nullopt;
      return desktop_entry_row(IndexCategory::kFile, *entry);
    };
  }
  SearchFolderWalk walk(search_paths, blacklist, std::move(options));
  const auto hand_on = [&sink](std::vector<IndexRow>& rows) {
    for (const auto& row : rows) sink.add(ref_of(row));
    // Cleared only after the sink has seen the rows, since each reference views strings held in
    // this vector. Emptying it also lets the built-in entries reuse it without handing the program
    // rows on twice.
    rows.clear();
  };
  std::vector<IndexRow> rows;
  std::size_t left_out = scan_start_menu(sources, rows);
  scan_uninstall_entries(sources.registry, rows);
  // Must come before the walk's rows are taken, or files would reach the sink ahead of the
  // programs.
  hand_on(rows);
  left_out += walk.add_rows(sink);
  add_builtin_entries(rows);
  hand_on(rows);
  if (left_out > 0) {
    log_for(kLogIndex).debug("Left out {} files and folders whose names are not valid Unicode",
                             left_out);
  }
}

std::vector<IndexRow> collect_index_rows(const IndexSources& sources,
                                         const std::vector<std::string>& search_paths,
                                         const std::vector<std::string>& blacklist) {
  std::vector<IndexRow> rows;
  IndexRowCollector collector(rows);
  add_index_rows(sources, search_paths, blacklist, collector);
  return rows;
}

}  // namespace quivo
