// Shell services of the Win32 subset: known folders and directories, handing
// a file or URL to its default program, message boxes, the file Save dialog
// and path helpers.
//
// Message boxes and the Save dialog are modal: while they wait for the user
// they pump the thread's messages (GetMessageW/DispatchMessageW), so posted
// messages, tasks and further calls are handled inside them.
#pragma once

#include "platform/com/com_base.h"
#include "platform/win32/win32_types.h"

using HANDLE = void*;

inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// ---------------------------------------------------------------------------
// Known folders and directories

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

// The per-user local application data folder.
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

// The folder's path in CoTaskMem memory (free it with CoTaskMemFree, also on
// failure, when it is null). Unknown folders fail with E_INVALIDARG.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);

// Creates the directory and any missing parents. Returns ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS when the directory exists, ERROR_FILE_EXISTS when a
// file holds its name, ERROR_BAD_PATHNAME for a relative or empty path,
// ERROR_PATH_NOT_FOUND when a parent is a file, ERROR_ACCESS_DENIED.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const SECURITY_ATTRIBUTES* attributes);
// Creates one directory; its parent must exist (ERROR_PATH_NOT_FOUND).
// ERROR_ALREADY_EXISTS when the name is taken.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
// A file is read-only when its owner may not write it (the mode bits, not the
// caller's rights). Missing: INVALID_FILE_ATTRIBUTES and ERROR_FILE_NOT_FOUND
// or ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributesW(LPCWSTR path);
// Deletes one file (never a folder: ERROR_ACCESS_DENIED). Missing:
// ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when its folder is missing.
BOOL DeleteFileW(LPCWSTR path);

// The file-name part of a path: what follows the last '\\', '/' or ':' that
// is followed by more than another separator. A trailing separator therefore
// does not start an empty name: "C:\\dir\\" gives "dir\\". The result points
// into `path`; null for null.
LPWSTR PathFindFileNameW(LPCWSTR path);

// ---------------------------------------------------------------------------
// ShellExecuteExW

inline constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;
inline constexpr ULONG SEE_MASK_FLAG_DDEWAIT = SEE_MASK_NOASYNC;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

// ShellExecute's own error codes, left in hInstApp (values <= 32 are errors).
inline constexpr INT_PTR SE_ERR_FNF = 2;
inline constexpr INT_PTR SE_ERR_PNF = 3;
inline constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr INT_PTR SE_ERR_OOM = 8;
inline constexpr INT_PTR SE_ERR_NOASSOC = 31;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Opens lpFile with lpVerb. FALSE with the reason in GetLastError (and an
// SE_ERR_ code in hInstApp) when it cannot; ERROR_INVALID_PARAMETER for a
// null structure, a wrong cbSize or no file.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// ---------------------------------------------------------------------------
// MessageBoxW

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFBUTTON4 = 0x00000300;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Shows a modal box and returns the button the user chose. Until the user
// answers it runs a nested message loop, with the owner disabled. Returns 0
// on failure: an unknown button set (ERROR_INVALID_PARAMETER), an owner that
// is not a window (ERROR_INVALID_WINDOW_HANDLE), or the box closed without an
// answer (ERROR_CANCELLED) because its owner was destroyed or a quit message
// arrived (that message is posted again for the outer loop).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---------------------------------------------------------------------------
// COM object creation (the shell's in-process classes)

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);

// ---------------------------------------------------------------------------
// The file Save dialog

enum SIGDN : DWORD {
  SIGDN_NORMALDISPLAY = 0x00000000,
  SIGDN_PARENTRELATIVEPARSING = 0x80018001,
  SIGDN_DESKTOPABSOLUTEPARSING = 0x80028000,
  SIGDN_PARENTRELATIVEEDITING = 0x80031001,
  SIGDN_DESKTOPABSOLUTEEDITING = 0x8004C000,
  SIGDN_FILESYSPATH = 0x80058000,
  SIGDN_URL = 0x80068000,
};

using FILEOPENDIALOGOPTIONS = DWORD;
inline constexpr FILEOPENDIALOGOPTIONS FOS_OVERWRITEPROMPT = 0x00000002;
inline constexpr FILEOPENDIALOGOPTIONS FOS_STRICTFILETYPES = 0x00000004;
inline constexpr FILEOPENDIALOGOPTIONS FOS_NOCHANGEDIR = 0x00000008;
inline constexpr FILEOPENDIALOGOPTIONS FOS_PICKFOLDERS = 0x00000020;
inline constexpr FILEOPENDIALOGOPTIONS FOS_FORCEFILESYSTEM = 0x00000040;
inline constexpr FILEOPENDIALOGOPTIONS FOS_ALLNONSTORAGEITEMS = 0x00000080;
inline constexpr FILEOPENDIALOGOPTIONS FOS_NOVALIDATE = 0x00000100;
inline constexpr FILEOPENDIALOGOPTIONS FOS_ALLOWMULTISELECT = 0x00000200;
inline constexpr FILEOPENDIALOGOPTIONS FOS_PATHMUSTEXIST = 0x00000800;
inline constexpr FILEOPENDIALOGOPTIONS FOS_FILEMUSTEXIST = 0x00001000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_CREATEPROMPT = 0x00002000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_SHAREAWARE = 0x00004000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_NOREADONLYRETURN = 0x00008000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_NOTESTFILECREATE = 0x00010000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_HIDEMRUPLACES = 0x00020000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_HIDEPINNEDPLACES = 0x00040000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_NODEREFERENCELINKS = 0x00100000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_DONTADDTORECENT = 0x02000000;
inline constexpr FILEOPENDIALOGOPTIONS FOS_FORCESHOWHIDDEN = 0x10000000;

struct IShellItem : IUnknown {
  using ComBase = IUnknown;
  // SIGDN_FILESYSPATH: the full path; SIGDN_NORMALDISPLAY and
  // SIGDN_PARENTRELATIVEPARSING: the file name. CoTaskMem string.
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) = 0;
};
COM_DECLARE_INTERFACE_ID(IShellItem, 0x43826D1E, 0xE718, 0x42EE, 0xBC, 0x55, 0xA1, 0xE2, 0x61,
                         0xC3, 0x7B, 0xFE);

struct IModalWindow : IUnknown {
  using ComBase = IUnknown;
  // Runs the window modally, pumping messages until it closes.
  virtual HRESULT STDMETHODCALLTYPE Show(HWND owner) = 0;
};
COM_DECLARE_INTERFACE_ID(IModalWindow, 0xB4DB1657, 0x70D7, 0x485E, 0x8E, 0x3E, 0x6F, 0xCB, 0x5A,
                         0x5C, 0x18, 0x02);

struct IFileDialog : IModalWindow {
  using ComBase = IModalWindow;
  virtual HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS options) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* options) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) = 0;
  // CoTaskMem string.
  virtual HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) = 0;
  // The chosen item once Show has returned S_OK; E_UNEXPECTED before.
  virtual HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) = 0;
};
COM_DECLARE_INTERFACE_ID(IFileDialog, 0x42F85136, 0xDB7E, 0x439C, 0x85, 0xF1, 0xE4, 0x07, 0x5D,
                         0x13, 0x5F, 0xC8);

// Show returns S_OK when a file was chosen, HRESULT_FROM_WIN32(ERROR_CANCELLED)
// when the user cancelled, another failure when the dialog could not be shown.
// A save dialog starts with FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN |
// FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR. With FOS_OVERWRITEPROMPT, choosing an
// existing file asks for confirmation, and "no" goes back to choosing. With
// FOS_NOREADONLYRETURN a read-only file is refused and the user chooses again.
// With FOS_PATHMUSTEXIST a file in a folder that does not exist is refused.
struct IFileSaveDialog : IFileDialog {
  using ComBase = IFileDialog;
};
COM_DECLARE_INTERFACE_ID(IFileSaveDialog, 0x84BCCD23, 0x5FDE, 0x4CDB, 0xAE, 0xA4, 0xAF, 0x64,
                         0xB8, 0x3D, 0x78, 0xAB);

inline constexpr CLSID CLSID_FileSaveDialog = {
    0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};
