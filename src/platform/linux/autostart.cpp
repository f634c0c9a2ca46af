/*
 * Keeps the logon registration as one desktop entry file: enable writes it whole, disable deletes
 * it and is_enabled parses it. No state is cached, so each query sees what other programs have
 * done to the file since. The program path passes through desktop_exec_argument on its way into
 * the Exec line.
 */
#include "platform/linux/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace quivo::platform {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A carriage return is dropped at the end only, so that lines ending in CR LF still compare equal
// to "true" or a group header.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Escapes in two layers whose order matters: first the quoting of the argument, then the escaping
// of the key's value, which must also double the backslashes that quoting added. So /opt/a$b
// becomes "/opt/a\$b" and then "/opt/a\\$b", while /opt/100% needs no quotes and becomes
// /opt/100%%.
std::string desktop_exec_argument(const std::string& program) {
  std::string arg;
  if (program.find_first_of(kReserved) == std::string::npos) {
    arg = program;
  } else {
    arg.push_back('"');
    for (const char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') arg.push_back('\\');
      arg.push_back(c);
    }
    arg.push_back('"');
  }
  // Field codes start with '%', and the value itself escapes backslashes and control characters.
  std::string value;
  for (const char c : arg) {
    switch (c) {
      case '%':
        value += "%%";
        break;
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value.push_back(c);
    }
  }
  return value;
}

XdgAutostart::XdgAutostart(std::filesystem::path entry_file, std::string program)
    : entry_file_(std::move(entry_file)), program_(std::move(program)) {}

std::string XdgAutostart::entry_text() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quivo\n"
         "Name[zh_CN]=易跃\n"
         "Comment=Keyboard launcher\n"
         "Exec=" +
         desktop_exec_argument(program_) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<bool> XdgAutostart::is_enabled() const {
  std::error_code ec;
  if (!std::filesystem::exists(entry_file_, ec)) {
    // A missing file leaves `ec` clear and means not registered; an error, such as a folder that
    // may not be searched, leaves the answer unknown.
    if (ec) return std::nullopt;
    return false;
  }
  std::ifstream in(entry_file_);
  if (!in) return std::nullopt;
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    const auto text = trim_ascii(line);
    if (!text.empty() && text.front() == '[') {
      // Keys count only inside the main group; a Hidden=true under another group header is
      // ignored.
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = trim_ascii(text.substr(0, eq));
    const auto value = trim_ascii(text.substr(eq + 1));
    // Either marker alone switches the entry off, and the first one found decides, whatever
    // follows it.
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return false;
    }
  }
  // getline stops at the end of the file and on a read error alike; bad() tells them apart.
  if (in.bad()) return std::nullopt;
  return true;
}

Result<void> XdgAutostart::enable() const {
  std::error_code ec;
  // The folder must exist first, because replace_file creates its temporary file beside the
  // target. An existing folder is no error.
  std::filesystem::create_directories(entry_file_.parent_path(), ec);
  if (ec) return Error{entry_file_.parent_path().string() + ": " + ec.message()};
  // Rewriting the whole entry also drops a Hidden=true that had switched it off.
  return replace_file(entry_file_, entry_text()).result();
}

Result<void> XdgAutostart::disable() const {
  // An entry that is already gone counts as success, so disabling twice is fine. unlink removes a
  // symbolic link itself, whereas enable writes through it to its target.
  if (::unlink(entry_file_.c_str()) != 0 && errno != ENOENT) {
    return Error{entry_file_.string() + ": " + std::generic_category().message(errno)};
  }
  return {};
}

}  // namespace quivo::platform
