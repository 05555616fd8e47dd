// Known folders, directory creation, file attributes and file names.
//
// Paths arrive the Windows way and reach the disk through NativePath; the
// known folders are real directories chosen through the desktop control.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace {

using platform::desktop_detail::State;

// Anything not listed, ENOENT and ENOTDIR included, reads as ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_PATH_NOT_FOUND;
  }
}

// Sets the last error and returns the same code, because SHCreateDirectoryExW reports its result
// both ways; ERROR_SUCCESS is set as the last error too.
int Finish(DWORD error) {
  SetLastError(error);
  return static_cast<int>(error);
}

}  // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD, HANDLE, PWSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  // *path is already null here, so each failure below leaves the caller a pointer it may pass to
  // CoTaskMemFree; an injected failure takes precedence over the configured root.
  if (!(folderId == FOLDERID_LocalAppData)) return E_INVALIDARG;
  const auto& s = State();
  if (FAILED(s.knownFolderFailure)) return s.knownFolderFailure;
  if (s.localAppDataRoot.empty()) return E_FAIL;
  // Trailing slashes are dropped, but a lone "/" stays: "/tmp/app//" gives "/tmp/app".
  std::string root = s.localAppDataRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::u16string wide = platform::WidePath(root);
  auto* copy = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.data(), wide.size() * sizeof(WCHAR));
  copy[wide.size()] = 0;
  *path = copy;
  return S_OK;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, const SECURITY_ATTRIBUTES*) {
  if (!path || !*path) return Finish(ERROR_BAD_PATHNAME);
  std::string native = platform::NativePath(path);
  // Only a path that starts with a separator counts as absolute here.
  if (native[0] != '/') return Finish(ERROR_BAD_PATHNAME);

  struct stat info {};
  if (stat(native.c_str(), &info) == 0) {
    return Finish(S_ISDIR(info.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS);
  }
  // Create each missing folder from the root down.
  size_t pos = 0;
  // Each pass cuts the path at the next '/': for "/a//b" the prefixes are "/a", then "/a/"
  // (skipped by the trailing-slash test), then "/a//b". The last pass takes substr(0, npos), the
  // whole path, and ends the loop.
  while (pos != std::string::npos) {
    pos = native.find('/', pos + 1);
    std::string prefix = native.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (stat(prefix.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return Finish(ERROR_PATH_NOT_FOUND);
      continue;
    }
    // EEXIST is tolerated in case the folder appeared after the stat.
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return Finish(ErrorFromErrno(errno));
    }
  }
  return Finish(ERROR_SUCCESS);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string native = platform::NativePath(path);
  // Only the last component is made; a missing parent fails with ENOENT, which maps to
  // ERROR_PATH_NOT_FOUND.
  if (mkdir(native.c_str(), 0755) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string native = platform::NativePath(path);
  struct stat info {};
  if (stat(native.c_str(), &info) != 0) {
    int error = errno;
    if (error == ENOENT) {
      // The file is missing; is its folder?
      std::string folder = native.substr(0, native.find_last_of('/'));
      struct stat parent {};
      bool folderThere = folder.empty() || native.find('/') == std::string::npos ||
                         (stat(folder.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode));
      SetLastError(folderThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
      SetLastError(ErrorFromErrno(error));
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!(info.st_mode & S_IWUSR)) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  }
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileW(LPCWSTR path) {
  // Reuses GetFileAttributesW so that a missing file or folder gets ERROR_FILE_NOT_FOUND or
  // ERROR_PATH_NOT_FOUND, and a directory is refused before unlink runs.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;  // its error is set
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(platform::NativePath(path).c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

LPWSTR PathFindFileNameW(LPCWSTR path) {
  if (!path) return nullptr;
  LPCWSTR name = path;
  // Example "C:\\dir\\": the '\\' after "C:" is followed by 'd', so the name starts at "dir\\",
  // and the final '\\' has nothing after it and is ignored. An empty string returns path itself.
  for (LPCWSTR p = path; *p; ++p) {
    bool separator = *p == u'\\' || *p == u'/' || *p == u':';
    // A separator starts a name only when something other than another
    // separator follows it.
    if (separator && p[1] && p[1] != u'\\' && p[1] != u'/') name = p + 1;
  }
  return const_cast<LPWSTR>(name);
}

namespace platform::desktop {

void SetLocalAppDataRoot(std::string nativePath) {
  desktop_detail::State().localAppDataRoot = std::move(nativePath);
}

// Any failing HRESULT makes SHGetKnownFolderPath return it; a success value turns the failure off.
void SetKnownFolderFailure(HRESULT result) {
  desktop_detail::State().knownFolderFailure = result;
}

}  // namespace platform::desktop
