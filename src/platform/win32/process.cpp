#include "platform/win32/process.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <shellapi.h>

#include <cwctype>

#include "platform/win32/com.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

// A folder the system names through `get` (GetSystemDirectoryW and the like); empty when it
// does not.
std::wstring system_folder(UINT(WINAPI* get)(LPWSTR, UINT)) {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = get(dir.data(), static_cast<UINT>(dir.size()));
  if (n >= dir.size()) {
    dir.resize(n);
    n = get(dir.data(), static_cast<UINT>(dir.size()));
  }
  dir.resize(n < dir.size() ? n : 0);
  return dir;
}

std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminating NUL here
  }
}

// "C:\..." or "\\server\...": a folder that does not depend on the working folder.
bool is_absolute_folder(std::wstring_view dir) {
  const wchar_t drive = dir.empty() ? L'\0' : static_cast<wchar_t>(std::towupper(dir[0]));
  if (dir.size() >= 3 && drive >= L'A' && drive <= L'Z' && dir[1] == L':' &&
      (dir[2] == L'\\' || dir[2] == L'/')) {
    return true;
  }
  return dir.starts_with(L"\\\\");
}

// The folders find_program looks in, joined with ";" as SearchPathW reads them.
std::wstring program_folders() {
  std::wstring folders = system_folder(::GetSystemDirectoryW);
  const std::wstring windows = system_folder(::GetSystemWindowsDirectoryW);
  if (!windows.empty()) folders += L";" + windows;
  const std::wstring path = environment_variable(L"PATH");
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(L';', begin);
    if (end == std::wstring::npos) end = path.size();
    std::wstring_view dir(path.data() + begin, end - begin);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (is_absolute_folder(dir)) folders += L";" + std::wstring(dir);
    begin = end + 1;
  }
  return folders;
}

bool has_bad_character(std::string_view target) {
  return target.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string_view::npos;
}

// `name` without the trailing dots and spaces that the system drops from a file name ("x.bat. "
// is x.bat), lower-cased from its last dot on: its extension; empty when it has none.
std::wstring extension_of(std::wstring_view name) {
  const std::size_t last = name.find_last_not_of(L". ");
  if (last == std::wstring_view::npos) return {};
  name = name.substr(0, last + 1);
  const std::size_t dot = name.find_last_of(L".\\/");
  if (dot == std::wstring_view::npos || name[dot] != L'.') return {};
  std::wstring extension(name.substr(dot + 1));
  for (auto& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension;
}

// A file (not a folder) that CreateProcessW runs itself, without the command interpreter.
bool is_program_file(const std::wstring& path) {
  const std::wstring extension = extension_of(path);
  if (extension != L"exe" && extension != L"com") return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// `text` with every %NAME% of a variable of this process's environment replaced by its value,
// as the shell reads a file name.
std::wstring expand_environment(const std::wstring& text) {
  std::wstring expanded(text.size() + 1, L'\0');
  for (;;) {
    const DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(),
                                                static_cast<DWORD>(expanded.size()));
    if (n == 0) return text;
    if (n <= expanded.size()) {
      expanded.resize(n - 1);  // n counts the terminating NUL
      return expanded;
    }
    expanded.resize(n);
  }
}

// CreateProcessW of `program` without arguments or creation flags, in `folder` (empty: the working
// folder of this process), not waited for. The error code when it cannot be created, else 0.
DWORD create_process(const std::wstring& program, const std::wstring& folder) {
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW info{};
  info.cb = sizeof info;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &info, &process)) {
    return ::GetLastError();
  }
  // Not waited for: both handles go at once.
  const win32::Handle process_handle(process.hProcess);
  const win32::Handle thread_handle(process.hThread);
  return 0;
}

}  // namespace

bool is_bare_name(std::wstring_view target) {
  return !target.empty() && target.find_first_of(L"\\/:") == std::wstring_view::npos;
}

std::optional<std::wstring> find_program(std::wstring_view name) {
  if (!is_bare_name(name)) return std::nullopt;
  const std::wstring folders = program_folders();
  const std::wstring file(name);
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::SearchPathW(folders.c_str(), file.c_str(), L".exe",
                                  static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);  // n counts the terminating NUL here
  }
}

bool is_expanded_batch(std::wstring_view path) {
  if (path.find(L'%') == std::wstring_view::npos) return false;
  const std::wstring extension = extension_of(path);
  return extension == L"bat" || extension == L"cmd";
}

Result<void> Win32Launcher::spawn(const std::string& program) const {
  if (program.empty()) return Error{win32::error_text(ERROR_FILE_NOT_FOUND)};
  const std::wstring path = win32::to_wide(program);
  if (path.find(L'"') != std::wstring::npos) {
    return Error{win32::error_text(ERROR_INVALID_NAME)};
  }
  if (is_bare_name(path)) {
    return Error{program + ": a bare name is looked up by the start command"};
  }
  if (is_expanded_batch(path)) {
    return Error{program + ": the command interpreter would expand the % in its path"};
  }
  if (const DWORD error = create_process(path, {})) {
    return Error{win32::error_text(error)};
  }
  return {};
}

Result<void> Win32Launcher::start(const std::string& target) const {
  if (has_bad_character(target)) {
    return Error{
        "cannot start a target that holds a double quote, a line break or a NUL character"};
  }
  std::wstring file = win32::to_wide(target);
  if (is_bare_name(file)) {
    auto found = find_program(file);
    if (!found) {
      return Error{"cannot find " + target + " in the system folders or the folders of PATH"};
    }
    file = std::move(*found);
  }
  if (is_expanded_batch(file)) {
    return Error{"cannot start " + target +
                 ": the command interpreter would expand the % in its path"};
  }
  const std::wstring folder = system_folder(::GetSystemDirectoryW);
  if (expand_environment(file) != file) {
    // The shell reads %NAME% in the file it is given as a variable, and no form of the text
    // escapes that. A program needs no shell: it is created as the shell would create it.
    if (!is_program_file(file)) {
      return Error{"cannot start " + target + ": the shell would expand the %NAME% in its path"};
    }
    if (const DWORD error = create_process(file, folder)) {
      return Error{"cannot start " + target + ": " + win32::error_text(error)};
    }
    return {};
  }
  // Shell extensions that open some kinds of target are COM objects.
  const win32::ComScope com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return Error{"cannot open " + target + ": " + win32::error_text(::GetLastError())};
  }
  return {};
}

Result<void> ShellUrlOpener::open(const std::string& url) const {
  if (!is_openable_url(url)) return Error{"unsupported URL: " + url};
  const std::wstring file = win32::to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return Error{"cannot open " + url + ": " + win32::error_text(::GetLastError())};
  }
  return {};
}

}  // namespace quivo::platform
