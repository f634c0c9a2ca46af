/*
 * Finds the applications a desktop menu would show, and starts them. Listing goes through the
 * application folders from the user's to the system's, gives each desktop file an id made from its
 * path below the folder, and lets the first file with an id win. The winners pass the same filter
 * as a single read, which yields nothing for an entry that is hidden, meant for another desktop or
 * without a program. Launching works from a path alone and leaves the parsing and starting to GIO,
 * without that filter.
 */
#include "platform/linux/desktop_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/environment.hpp"

namespace quivo::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
// Sub-folders of an applications folder are part of it (their names become part of the ids);
// nothing real nests deeper than a few levels.
constexpr int kMaxFolderDepth = 8;

// unique_ptr skips its deleter for a null pointer, so this and the deleters below need no check of
// their own, even where GLib's function refuses null.
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

struct StrvFree {
  void operator()(char** v) const { g_strfreev(v); }
};
using GStrv = std::unique_ptr<char*, StrvFree>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

// A variable that is not set reads as an empty one; the callers treat both alike.
std::string env_value(const Environment& env, std::string_view name) {
  return env.get(name).value_or(std::string());
}

// Empty parts are dropped: "a::b:" gives "a" and "b". Callers may therefore look at a part's first
// character without a check.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (true) {
    const auto end = text.find(separator);
    if (!text.substr(0, end).empty()) parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// The locale that picks translated values: LC_ALL, else LC_MESSAGES, else LANG, without its
// encoding (zh_CN.UTF-8 -> zh_CN; a modifier such as @latin stays). Empty for C and POSIX.
std::string message_locale(const Environment& env) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = env_value(env, name);
    if (!locale.empty()) break;
  }
  const auto dot = locale.find('.');
  if (dot != std::string::npos) {
    // The modifier comes after the encoding: in sr_RS.UTF-8@latin the dot is at 5 and the @ at 11,
    // so "sr_RS" and "@latin" are joined.
    const auto at = locale.find('@', dot);
    locale = locale.substr(0, dot) + (at == std::string::npos ? "" : locale.substr(at));
  }
  // Tested after the encoding is cut off, so that C.UTF-8 counts as C too.
  if (locale == "C" || locale == "POSIX") locale.clear();
  return locale;
}

std::optional<std::string> locale_string(GKeyFile* file, const char* key,
                                         const std::string& locale) {
  // An empty locale asks for the untranslated value. It takes a call of its own because GLib reads
  // a null locale as the process's current one. With a locale, GLib falls back by itself: for
  // de_AT it tries Name[de_AT], then Name[de], then Name.
  GString value(locale.empty()
                    ? g_key_file_get_string(file, kGroup, key, nullptr)
                    : g_key_file_get_locale_string(file, kGroup, key, locale.c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

// A key's values: a list key's items, or a string key's one value; empty values left out.
std::vector<std::string> values(GKeyFile* file, const char* key, const std::string& locale) {
  std::vector<std::string> out;
  // Of the keys asked for here only Keywords is a list; a semicolon in another key's value must
  // not split it.
  if (std::string_view(key) != "Keywords") {
    if (auto value = locale_string(file, key, locale); value && !value->empty()) {
      out.push_back(std::move(*value));
    }
    return out;
  }
  GStrv list(locale.empty() ? g_key_file_get_string_list(file, kGroup, key, nullptr, nullptr)
                            : g_key_file_get_locale_string_list(file, kGroup, key, locale.c_str(),
                                                                nullptr, nullptr));
  if (!list) return out;
  for (char** v = list.get(); *v != nullptr; ++v) {
    if (**v != '\0') out.emplace_back(*v);
  }
  return out;
}

// A key that is missing or holds no valid boolean counts as false.
bool boolean(GKeyFile* file, const char* key) {
  return g_key_file_get_boolean(file, kGroup, key, nullptr) != FALSE;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  // The file type is checked as well, since a folder with search permission passes the X_OK test
  // too.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// TryExec names a program by path or by a name looked up on the PATH of `env`.
bool program_found(const std::string& program, const Environment& env) {
  if (program.find('/') != std::string::npos) return is_executable_file(program);
  for (const auto& dir : split(env_value(env, "PATH"), ':')) {
    if (is_executable_file(dir + "/" + program)) return true;
  }
  return false;
}

// OnlyShowIn and NotShowIn against the colon-separated names of $XDG_CURRENT_DESKTOP.
bool shown_in_current_desktop(GKeyFile* file, const Environment& env) {
  const auto desktops = split(env_value(env, "XDG_CURRENT_DESKTOP"), ':');
  const auto names = [&](const char* key) {
    GStrv list(g_key_file_get_string_list(file, kGroup, key, nullptr, nullptr));
    std::vector<std::string> out;
    if (list) {
      for (char** v = list.get(); *v != nullptr; ++v) out.emplace_back(*v);
    }
    return out;
  };
  // True when the list and the current desktops share a name. Without a current desktop it is
  // false for any list, so an entry with OnlyShowIn is left out and one with only NotShowIn is
  // kept.
  const auto meets = [&](const std::vector<std::string>& list) {
    return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& desktop) {
      return std::find(list.begin(), list.end(), desktop) != list.end();
    });
  };
  // The key's presence is asked for separately: a missing OnlyShowIn allows every desktop, while
  // an empty one allows none.
  if (g_key_file_has_key(file, kGroup, "OnlyShowIn", nullptr) && !meets(names("OnlyShowIn"))) {
    return false;
  }
  return !meets(names("NotShowIn"));
}

// Keeps the order of first appearance and compares whole strings, case included.
void append_new(std::vector<std::string>& list, std::vector<std::string> values) {
  for (auto& value : values) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
  }
}

// Gives nothing both for a file that cannot be parsed and for an entry that a menu leaves out; the
// caller cannot tell which it was.
std::optional<DesktopEntry> read_entry(const std::string& path, const Environment& env) {
  KeyFile file(g_key_file_new());
  // Without this flag GLib drops translations that do not fit the process's own languages, but the
  // locale used below comes from `env`, which may differ.
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) {
    return std::nullopt;
  }
  GString start(g_key_file_get_start_group(file.get()));
  if (!start || std::string_view(start.get()) != kGroup) return std::nullopt;
  GString type(g_key_file_get_string(file.get(), kGroup, "Type", nullptr));
  if (!type || std::string_view(type.get()) != "Application") return std::nullopt;
  if (boolean(file.get(), "Hidden") || boolean(file.get(), "NoDisplay")) return std::nullopt;
  if (!shown_in_current_desktop(file.get(), env)) return std::nullopt;
  // An empty TryExec is treated as a missing one.
  if (GString try_exec(g_key_file_get_string(file.get(), kGroup, "TryExec", nullptr));
      try_exec && *try_exec != '\0' && !program_found(try_exec.get(), env)) {
    return std::nullopt;
  }
  GString exec(g_key_file_get_string(file.get(), kGroup, "Exec", nullptr));
  // An entry activated over D-Bus may do without a command line.
  if ((!exec || *exec == '\0') && !boolean(file.get(), "DBusActivatable")) return std::nullopt;

  const std::string locale = message_locale(env);
  auto name = locale_string(file.get(), "Name", locale);
  if (!name || name->empty()) return std::nullopt;

  // Typed words may be of the user's language or the entry's own (English) one: both find it.
  DesktopEntry entry{path, std::move(*name), {}};
  // Translated words go in before untranslated ones. Where no translation exists, GLib returns the
  // untranslated value both times, and append_new keeps it once.
  for (const char* key : {"GenericName", "Keywords"}) {
    if (!locale.empty()) append_new(entry.keywords, values(file.get(), key, locale));
    append_new(entry.keywords, values(file.get(), key, std::string()));
  }
  return entry;
}

// The user's folder, then the system's, per the XDG base directory rules.
std::vector<fs::path> application_folders(const Environment& env) {
  std::vector<fs::path> folders;
  const std::string data_home = env_value(env, "XDG_DATA_HOME");
  const std::string home = env_value(env, "HOME");
  // Only absolute paths count; a relative XDG_DATA_HOME is passed over in favour of the one below
  // HOME.
  if (!data_home.empty() && data_home.front() == '/') {
    folders.emplace_back(fs::path(data_home) / "applications");
  } else if (!home.empty() && home.front() == '/') {
    folders.emplace_back(fs::path(home) / ".local/share/applications");
  }
  std::vector<std::string> dirs;
  for (auto& dir : split(env_value(env, "XDG_DATA_DIRS"), ':')) {
    if (dir.front() == '/') dirs.push_back(std::move(dir));
  }
  // The defaults also apply when the variable is set but holds no absolute path.
  if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
  for (const auto& dir : dirs) folders.emplace_back(fs::path(dir) / "applications");
  return folders;
}

// The desktop-file ids below one applications folder with their files, ordered by id.
std::vector<std::pair<std::string, fs::path>> folder_entries(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  // A folder that does not exist sets ec, so the loop never starts and the result is empty. Links
  // to sub-folders are not followed.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    // Entries directly in the folder have depth 0, so a sub-folder at depth 8 may be seen but is
    // not entered.
    if (it.depth() >= kMaxFolderDepth) it.disable_recursion_pending();
    const fs::path& path = it->path();
    // A folder may itself be named like a desktop file.
    if (path.extension() != ".desktop" || it->is_directory(ec)) continue;
    // For example, kde/viewer.desktop below the folder gets the id kde-viewer.desktop.
    std::string id = path.lexically_relative(folder).string();
    std::replace(id.begin(), id.end(), '/', '-');
    found.emplace_back(std::move(id), path);
  }
  // The directory order is unspecified. Two files can also share an id, as a/b.desktop and
  // a-b.desktop do; pairs with equal ids are ordered by path, so the same one comes first each
  // time.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<DesktopEntry> GioDesktopEntries::read(const std::string& path,
                                                    const Environment& env) const {
  return read_entry(path, env);
}

std::vector<DesktopEntry> GioDesktopEntries::menu_entries(const Environment& env) const {
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  for (const auto& folder : application_folders(env)) {
    for (const auto& [id, path] : folder_entries(folder)) {
      // The id is taken before the file is read: a user's file with Hidden=true thus removes the
      // system's entry of the same id, although it yields no entry itself.
      if (!seen.insert(id).second) continue;
      if (auto entry = read_entry(path.string(), env)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

Result<void> GioDesktopEntries::launch(const std::string& path) const {
  Object<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
  GError* raw = nullptr;
  if (!info) {
    // The constructor returns only null on failure, so the file is loaded once more to find the
    // reason. If that works, the file was readable and the entry itself is what GIO turned down.
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &raw)) {
      const GErrorPtr error(raw);
      return Error{path + ": " + error->message};
    }
    return Error{path + ": the entry names no program that can be started"};
  }
  Object<GAppLaunchContext> context(g_app_launch_context_new());
  // The null list means that the program is started without files to open.
  if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), &raw)) {
    const GErrorPtr error(raw);
    return Error{path + ": " + (error ? error->message : "cannot be started")};
  }
  return {};
}

}  // namespace quivo::platform
