#include "platform/win32/shortcut_file.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win32/com.hpp"
#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

std::optional<std::wstring> item_list_path(IShellLinkW& link) {
  PIDLIST_ABSOLUTE items = nullptr;
  if (link.GetIDList(&items) != S_OK || items == nullptr) return std::nullopt;
  std::wstring path(32768, L'\0');
  const bool ok =
      ::SHGetPathFromIDListEx(items, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
  ::CoTaskMemFree(items);
  if (!ok) return std::nullopt;
  path.resize(wcsnlen(path.c_str(), path.size()));
  return path;
}

}  // namespace

std::optional<std::string> ShellLinkReader::target(const std::string& path) const {
  win32::ComScope com;
  win32::ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.out()))) {
    return std::nullopt;
  }
  win32::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return std::nullopt;
  if (FAILED(file->Load(win32::to_wide(path).c_str(), STGM_READ))) return std::nullopt;
  std::wstring buffer(32768, L'\0');
  const HRESULT hr = link->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, 0);
  if (hr != S_OK) return std::nullopt;  // S_FALSE: the link names no file system path
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  if (buffer.find(L'?') != std::wstring::npos) {
    // No path holds a question mark: this one went through a code page that lacks some of its
    // characters (a link's location block may carry only the ANSI form). The item list of the
    // link holds the names in full.
    auto from_items = item_list_path(*link.get());
    // Without a full form the link itself, which the start command can open, serves better.
    if (!from_items || from_items->find(L'?') != std::wstring::npos) return std::nullopt;
    buffer = std::move(*from_items);
  }
  if (buffer.empty()) return std::nullopt;
  return win32::from_wide(buffer);
}

}  // namespace quivo::platform
