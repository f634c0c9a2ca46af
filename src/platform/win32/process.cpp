#include "platform/win32/process.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <shellapi.h>

#include <memory>
#include <vector>

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

std::wstring system_program(const wchar_t* name) {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  if (n >= dir.size()) {
    dir.resize(n);
    n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  }
  if (n == 0) return name;
  dir.resize(n);
  return dir + L"\\" + name;
}

// A handle on the NUL device that a child may inherit.
win32::Handle null_device(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return win32::Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Runs `command_line` with `program`, its standard streams on NUL, and only those handles
// inherited; waits for it to end. Returns the error code of a failed start, else 0.
DWORD run_quietly(const std::wstring& program, std::wstring command_line) {
  win32::Handle input = null_device(GENERIC_READ);
  win32::Handle output = null_device(GENERIC_WRITE);
  if (!input.valid() || !output.valid()) return ::GetLastError();

  HANDLE inherited[2] = {input.get(), output.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return ::GetLastError();
  const std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>,
                        decltype(&::DeleteProcThreadAttributeList)>
      list(attributes, &::DeleteProcThreadAttributeList);
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    return ::GetLastError();
  }

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = output.get();
  info.StartupInfo.hStdError = output.get();
  info.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &info.StartupInfo,
                        &process)) {
    return ::GetLastError();
  }
  win32::Handle process_handle(process.hProcess);
  win32::Handle thread_handle(process.hThread);
  ::WaitForSingleObject(process_handle.get(), INFINITE);
  return 0;
}

}  // namespace

std::optional<std::wstring> start_command_line(const std::string& target) {
  if (target.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos) {
    return std::nullopt;
  }
  return L"cmd /C start \"\" \"" + win32::to_wide(target) + L"\"";
}

Status Win32Launcher::spawn(const std::string& program) const {
  if (program.empty()) return Status::failure(win32::error_text(ERROR_FILE_NOT_FOUND));
  const std::wstring path = win32::to_wide(program);
  if (path.find(L'"') != std::wstring::npos) {
    return Status::failure(win32::error_text(ERROR_INVALID_NAME));
  }
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW info{};
  info.cb = sizeof info;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &info, &process)) {
    return Status::failure(win32::error_text(::GetLastError()));
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return Status::success();
}

Status Win32Launcher::start(const std::string& target) const {
  auto command_line = start_command_line(target);
  if (!command_line) {
    return Status::failure(
        "the start command cannot pass a target that holds a double quote, "
        "a line break or a NUL character");
  }
  if (const DWORD error = run_quietly(system_program(L"cmd.exe"), std::move(*command_line))) {
    return Status::failure("cmd: " + win32::error_text(error));
  }
  return Status::success();
}

Status ShellUrlOpener::open(const std::string& url) const {
  if (!is_openable_url(url)) return Status::failure("unsupported URL: " + url);
  const std::wstring file = win32::to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return Status::failure("cannot open " + url + ": " + win32::error_text(::GetLastError()));
  }
  return Status::success();
}

}  // namespace quivo::platform
