/*
 * Lists one folder with the kind of each entry, and gives folders an id by which the same folder
 * can be recognised under different paths. Plain files are settled from the search data alone;
 * folders and links cost an extra open through information. A failure on the folder itself or
 * during the search yields nullopt, while a failure on one entry does not.
 */
#include "platform/folder_listing.hpp"

#include "platform/win32/wide.hpp"

namespace quivo::platform {
namespace {

// Opens `path` for reading its attributes, following links and junctions (folders included).
win32::Handle open_for_attributes(const std::wstring& path) {
  // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
  return win32::Handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::optional<BY_HANDLE_FILE_INFORMATION> information(const std::wstring& path) {
  const win32::Handle handle = open_for_attributes(path);
  if (!handle.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return info;
}

FolderId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  // The two 32-bit halves form one 64-bit index: high 1 and low 2 give 0x100000002. It is unique
  // only within a volume, hence the serial number.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A search handle must be closed with FindClose, not CloseHandle.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

// The extension decides on Windows: no entry is asked whether it may be run, whatever its name,
// and every entry is listed.
std::optional<FolderListing> list_folder(const std::string& folder, NameDecides, bool) {
  std::wstring base = win32::to_wide(folder);
  const auto own = information(base);
  if (!own || (own->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  // "C:\x" becomes "C:\x\", while "C:\" stays as it is; entry names are appended directly.
  if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base.push_back(L'\\');

  WIN32_FIND_DATAW data{};
  const FindHandle find(::FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH));
  if (find.get() == INVALID_HANDLE_VALUE) return std::nullopt;

  FolderListing listing;
  listing.id = id_of(*own);
  do {
    const std::wstring_view name = data.cFileName;
    // In a do-while, continue still evaluates the condition, so the search moves on.
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = win32::from_wide(name);
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!directory && !link) {
      entry.kind = EntryKind::kFile;
    } else if (const auto info = information(base + std::wstring(name))) {
      // A link or junction: what it leads to decides; a folder needs its id either way.
      if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::kFolder;
        entry.id = id_of(*info);
      } else {
        entry.kind = EntryKind::kFile;
      }
    }
    // A link whose target cannot be opened is listed too, with the default kind and id.
    listing.entries.push_back(std::move(entry));
  } while (::FindNextFileW(find.get(), &data));
  // FindNextFileW returns false at the end and on errors alike; a listing cut short by an error is
  // dropped.
  if (::GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return listing;
}

}  // namespace quivo::platform
