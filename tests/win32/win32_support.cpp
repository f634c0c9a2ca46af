/*
 * Implements the helpers with direct Win32 calls, turning most failures into std::runtime_error so
 * that a broken setup stops the test. TestKey and ScopedEnv change state outside the test in their
 * constructors and undo it in their destructors, so their lifetime bounds the change. The function
 * that runs a child builds one quoted command line, hands the child the write ends of two pipes
 * and reads both to their end before it collects the exit code.
 */
#include "win32_support.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace quivo::win32_test {
namespace {

// Registry functions return their error code directly, so it is taken as an argument and not read
// from GetLastError.
void check(LSTATUS status, const char* what) {
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
  }
}

// Backslashes are counted and held back until the next character shows whether they need doubling,
// since they are special only before a quote. The outer quotes are always added, so an empty
// argument survives as "".
std::wstring quote_argument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One held backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the
    // third escapes the quote.
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// Reads until ReadFile fails, which happens once every write end of the pipe is closed. The caller
// must therefore close its own copy first or this blocks forever.
std::string drain(HANDLE pipe) {
  std::string data;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
  return data;
}

}  // namespace

std::filesystem::path host_path(const std::string& unix_path) {
  std::wstring path = L"Z:";
  for (const char c : unix_path) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return std::filesystem::path(path);
}

// An existing key is opened with its contents kept, and the destructor deletes it all the same, so
// `path` must belong to the test alone.
TestKey::TestKey(HKEY root, std::wstring path, DWORD options)
    : root_(root), path_(std::move(path)) {
  HKEY key = nullptr;
  check(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr),
        "RegCreateKeyExW");
  ::RegCloseKey(key);
}

// Statuses are ignored: a destructor must not throw, and the test may have deleted the key itself.
TestKey::~TestKey() {
  ::RegDeleteTreeW(root_, path_.c_str());
  ::RegDeleteKeyW(root_, path_.c_str());
}

void TestKey::create(const std::wstring& subkey) const {
  HKEY key = nullptr;
  // An empty `subkey` must not leave a trailing backslash on the path.
  const std::wstring full = subkey.empty() ? path_ : path_ + L"\\" + subkey;
  check(
      ::RegCreateKeyExW(root_, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      "RegCreateKeyExW");
  ::RegCloseKey(key);
}

void TestKey::set(const std::wstring& subkey, const std::wstring& name, DWORD type,
                  const std::vector<std::uint8_t>& data) const {
  const std::wstring full = subkey.empty() ? path_ : path_ + L"\\" + subkey;
  HKEY key = nullptr;
  check(
      ::RegCreateKeyExW(root_, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      "RegCreateKeyExW");
  // The status is kept until the key is closed, so a throw does not leak the handle.
  const LSTATUS status =
      ::RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  ::RegCloseKey(key);
  check(status, "RegSetValueExW");
}

void TestKey::set_text(const std::wstring& subkey, const std::wstring& name, DWORD type,
                       const std::wstring& units) const {
  // Sizes are in bytes, two per unit on Windows: L"ab" stores 4 bytes, and 6 after terminated().
  std::vector<std::uint8_t> data(units.size() * sizeof(wchar_t));
  std::memcpy(data.data(), units.data(), data.size());
  set(subkey, name, type, data);
}

std::wstring terminated(std::wstring text) {
  text.push_back(L'\0');
  return text;
}

void make_shortcut(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::filesystem::create_directories(link.parent_path());
  // A failure here need not end the work, since the thread may already use COM in another mode.
  // Only a successful call, S_FALSE included, is paired with CoUninitialize.
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell_link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell_link));
  if (SUCCEEDED(hr)) hr = shell_link->SetPath(target.c_str());
  if (SUCCEEDED(hr)) {
    hr = shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  }
  if (SUCCEEDED(hr)) hr = file->Save(link.c_str(), TRUE);
  // Both interfaces are released before COM shuts down, and the throw comes last so that no
  // failure skips the cleanup.
  if (file) file->Release();
  if (shell_link) shell_link->Release();
  if (SUCCEEDED(init)) ::CoUninitialize();
  if (FAILED(hr)) throw std::runtime_error("cannot write the shell link");
}

ScopedEnv::ScopedEnv(const std::wstring& name, const std::optional<std::wstring>& value)
    : name_(name) {
  wchar_t buffer[32768];
  const DWORD n = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
  // On success `n` leaves out the terminator; for a value too long for the buffer it is the size
  // needed, hence the upper bound.
  if (n > 0 && n < 32768) previous_ = std::wstring(buffer, n);
  ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

// Scopes for the same variable must nest, as each puts back the value it found.
ScopedEnv::~ScopedEnv() {
  ::SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
}

RunResult run(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
  std::wstring command_line = quote_argument(program.native());
  for (const auto& arg : arguments) command_line += L" " + quote_argument(arg);

  // Makes both ends of each pipe inheritable; the read ends are then taken back, so the child
  // receives only the write ends.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = nullptr;
  info.hStdOutput = out_write;
  info.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line in place, so it gets the string's writable buffer.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &info, &process)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
  }
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  RunResult result;
  // Both pipes are read at once, because a child blocked on a full error pipe would never finish
  // its output. The threads write to different members of `result`, and the join comes before it
  // is returned.
  std::thread err_reader([&] { result.err = drain(err_read); });
  result.out = drain(out_read);
  err_reader.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::GetExitCodeProcess(process.hProcess, &result.exit_code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return result;
}

}  // namespace quivo::win32_test
