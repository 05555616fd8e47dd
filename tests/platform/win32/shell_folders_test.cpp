// Known folders, directory creation, file attributes and file-name parts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;
namespace fs = std::filesystem;

// Each test gets a fresh folder named by the process id under the gtest temp dir, and TearDown
// deletes it.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::Reset();
    root_ = fs::path(::testing::TempDir()) / ("folders_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    desktop::Reset();
    fs::remove_all(root_);
  }

  // The path the Windows way, as the product builds it.
  std::u16string Windows(const std::string& relative) {
    // WidePath gives the UTF-16 path, and swapping every '/' for '\\' turns it into the backslash
    // form the functions under test are called with.
    std::u16string path = platform::WidePath((root_ / relative).string());
    for (auto& c : path) {
      if (c == u'/') c = u'\\';
    }
    return path;
  }

  fs::path root_;
};

TEST_F(FoldersTest, LocalAppDataMapsToTheChosenDirectoryOrFails) {
  // The path starts as a non-null value so the test can see a failure write nullptr into it.
  PWSTR path = reinterpret_cast<PWSTR>(1);
  // Nothing chosen: the folder cannot be found.
  EXPECT_TRUE(FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)));
  EXPECT_EQ(path, nullptr);

  // The root is given with a trailing '/', but the returned path has none and equals the root as
  // is.
  desktop::SetLocalAppDataRoot(root_.string() + "/");
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  EXPECT_EQ(std::u16string(path), platform::WidePath(root_.string()));
  // The returned string belongs to the caller and is freed with CoTaskMemFree.
  CoTaskMemFree(path);

  // While a failure is set, its HRESULT is returned and the path is nulled. S_OK clears the
  // failure.
  desktop::SetKnownFolderFailure(E_ACCESSDENIED);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), E_ACCESSDENIED);
  EXPECT_EQ(path, nullptr);
  desktop::SetKnownFolderFailure(S_OK);

  // Any id other than FOLDERID_LocalAppData is refused with E_INVALIDARG, as is a null out
  // pointer.
  const KNOWNFOLDERID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(SHGetKnownFolderPath(other, 0, nullptr, &path), E_INVALIDARG);
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FoldersTest, CreateDirectoryExCreatesParentsAndReportsWhatIsThere) {
  // The data folder under a local app data folder that does not exist yet.
  EXPECT_EQ(SHCreateDirectoryExW(nullptr, Windows("share\\Corventa").c_str(), nullptr),
            static_cast<int>(ERROR_SUCCESS));
  // "share" did not exist yet, so SHCreateDirectoryExW created it and then "Corventa" inside it.
  EXPECT_TRUE(fs::is_directory(root_ / "share" / "Corventa"));
  EXPECT_EQ(GetFileAttributesW(Windows("share\\Corventa").c_str()), FILE_ATTRIBUTE_DIRECTORY);

  std::FILE* file = std::fopen((root_ / "file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  struct Case {
    const char* name;
    std::u16string path;
    DWORD result;
  };
  // A trailing separator still names the existing directory. A file holding the name gives
  // ERROR_FILE_EXISTS, while a file used as a parent gives ERROR_PATH_NOT_FOUND. Relative and
  // empty paths give ERROR_BAD_PATHNAME.
  const Case cases[] = {
      {"existing directory", Windows("share\\Corventa"), ERROR_ALREADY_EXISTS},
      {"existing directory, trailing separator", Windows("share\\Corventa\\"),
       ERROR_ALREADY_EXISTS},
      {"a file holds the name", Windows("file"), ERROR_FILE_EXISTS},
      {"a parent is a file", Windows("file\\Corventa"), ERROR_PATH_NOT_FOUND},
      {"relative path", u"Corventa\\WebView2", ERROR_BAD_PATHNAME},
      {"empty path", u"", ERROR_BAD_PATHNAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    // SHCreateDirectoryExW returns an error code, not a BOOL, and the last error carries the same
    // code, so each case checks both.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), static_cast<int>(c.result));
    EXPECT_EQ(GetLastError(), c.result);
  }

  if (geteuid() != 0) {  // permissions do not hold back root
    fs::create_directory(root_ / "locked");
    // With only read and execute, "a" cannot be made inside, and the whole call gives
    // ERROR_ACCESS_DENIED.
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, Windows("locked\\a\\b").c_str(), nullptr),
              static_cast<int>(ERROR_ACCESS_DENIED));
    // Owner permissions are restored so TearDown's remove_all can delete the folder.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
  }
}

TEST_F(FoldersTest, CreateDirectoryNeedsItsParentAndFileAttributesDescribeTheDisk) {
  EXPECT_TRUE(CreateDirectoryW(Windows("one").c_str(), nullptr));
  SetLastError(0);
  // Unlike SHCreateDirectoryExW, CreateDirectoryW makes only the last part. A repeat call gives
  // ERROR_ALREADY_EXISTS and a missing parent gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(Windows("one").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(Windows("missing\\two").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  std::FILE* file = std::fopen((root_ / "one" / "report.pdf").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(GetFileAttributesW(Windows("one\\report.pdf").c_str()), FILE_ATTRIBUTE_NORMAL);
  // Mode 0444 removes every write bit, which shows as FILE_ATTRIBUTE_READONLY in place of
  // FILE_ATTRIBUTE_NORMAL.
  chmod((root_ / "one" / "report.pdf").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(Windows("one\\report.pdf").c_str()), FILE_ATTRIBUTE_READONLY);

  SetLastError(0);
  // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND. A missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(Windows("one\\absent.pdf").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(Windows("absent\\absent.pdf").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PathFindFileNameW, ReturnsWhatFollowsTheLastSeparatorThatStartsAName) {
  struct Case {
    std::u16string path;
    std::u16string name;
  };
  // Both '\\' and '/' separate names, and so does a drive's ':'. A trailing separator starts no
  // name, so "Downloads\\" and "C:\\" come back whole. Doubled separators are skipped, and an
  // empty path gives the empty terminator.
  const Case cases[] = {
      {u"C:\\Users\\me\\Downloads\\report.pdf", u"report.pdf"},
      {u"/home/me/Downloads/report.pdf", u"report.pdf"},
      {u"C:report.pdf", u"report.pdf"},
      {u"report.pdf", u"report.pdf"},
      {u"C:\\Users\\me\\Downloads\\", u"Downloads\\"},
      {u"C:\\dir\\\\name", u"name"},
      {u"C:\\", u"C:\\"},
      {u"\\\\server\\share", u"share"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    LPWSTR name = PathFindFileNameW(c.path.c_str());
    EXPECT_EQ(std::u16string(name), c.name);
    // The result points into the argument.
    EXPECT_EQ(name, c.path.c_str() + (c.path.size() - c.name.size()));
  }
  // A null path gives a null result.
  EXPECT_EQ(PathFindFileNameW(nullptr), nullptr);
}

}  // namespace
