#include "platform/win32/shortcut_file.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cstdint>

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

// The whole of the file at `path` when it is a file on a disk of at most kShortcutFileLimit bytes.
std::optional<std::string> read_bounded(const std::string& path) {
  const win32::Handle file(::CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > kShortcutFileLimit) {
    return std::nullopt;
  }
  // One byte more than its size: a file that grew since is refused as well.
  std::string bytes(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled),
                    &n, nullptr)) {
      return std::nullopt;
    }
    if (n == 0) break;
    filled += n;
  }
  if (filled == bytes.size()) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::string> ShellLinkReader::target(const std::string& path) const {
  // The link object reserves what the sizes in the file declare before it reads them: it is given
  // bytes whose sizes fit, from memory, never the file itself.
  const auto bytes = read_bounded(path);
  if (!bytes || !shortcut_layout_fits(*bytes)) return std::nullopt;
  win32::ComScope com;
  win32::ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.out()))) {
    return std::nullopt;
  }
  win32::ComPtr<IPersistStream> persist;
  if (FAILED(link->QueryInterface(IID_IPersistStream, persist.out()))) return std::nullopt;
  win32::ComPtr<IStream> stream;
  *stream.out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes->data()),
                                      static_cast<UINT>(bytes->size()));
  if (stream.get() == nullptr || FAILED(persist->Load(stream.get()))) return std::nullopt;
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
