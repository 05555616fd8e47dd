// The executable's resource files agree with the build and with what the
// program loads: the version is the project's, the icon file holds the
// sizes Windows asks for, and the manifest says what the program relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"
#include "resources/resource.h"

#ifndef CORVENTA_RESOURCE_DIR
#error "CORVENTA_RESOURCE_DIR must name the resources folder"
#endif
#ifndef CORVENTA_VERSION
#error "CORVENTA_VERSION must be the project version"
#endif

namespace {

// Binary mode keeps the bytes unchanged, which the icon parser below relies on.
std::string Read(const char* name) {
  std::ifstream in(std::filesystem::path(CORVENTA_RESOURCE_DIR) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ResourcesTest, VersionResourceCarriesTheProjectVersionAndName) {
  const std::string rc = Read("corventa.rc");
  std::string numeric = CORVENTA_VERSION;  // "1.3.11"
  for (char& c : numeric) {
    if (c == '.') c = ',';
  }
  // A version "1.3.11" becomes "1,3,11" and is checked as "FILEVERSION 1,3,11,0". The numeric form
  // has four comma-separated parts, so the fourth is always 0.
  EXPECT_TRUE(Has(rc, "FILEVERSION " + numeric + ",0"));
  EXPECT_TRUE(Has(rc, "PRODUCTVERSION " + numeric + ",0"));
  for (const char* key : {"FileVersion", "ProductVersion"}) {
    EXPECT_TRUE(Has(rc, std::string("VALUE \"") + key + "\", \"" + CORVENTA_VERSION + "\"")) << key;
  }
  for (const char* key : {"ProductName", "CompanyName", "FileDescription", "InternalName"}) {
    EXPECT_TRUE(Has(rc, std::string("VALUE \"") + key + "\", \"Corventa\"")) << key;
  }
  EXPECT_TRUE(Has(rc, "IDI_APP_ICON ICON \"corventa.ico\""));
  EXPECT_TRUE(Has(rc, "RT_MANIFEST \"corventa.exe.manifest\""));
}

TEST(ResourcesTest, IconGroupIsTheOneTheWindowClassLoads) {
  // Ties the icon id to 101, the value the window class test loads directly.
  static_assert(IDI_APP_ICON == 101);
  platform::Machine::Reset();
  EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON)), nullptr);

  // An .ico: header (0, 1, count), then 16-byte entries; width 0 means 256.
  const std::string ico = Read("corventa.ico");
  ASSERT_GE(ico.size(), 6u);
  // Reads a little-endian 16-bit value. For example, bytes 0x01 0x00 give 1.
  auto u16 = [&ico](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(ico[at]) |
                                 (static_cast<uint8_t>(ico[at + 1]) << 8));
  };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  ASSERT_EQ(u16(0), 0u);
  ASSERT_EQ(u16(2), 1u);
  const unsigned count = u16(4);
  // Every directory entry must fit in the file before any entry is read.
  ASSERT_GE(ico.size(), 6u + 16u * count);
  std::set<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    // In each 16-byte entry, the width byte is at offset 0, the image's byte count at 8 and its
    // file offset at 12.
    const size_t entry = 6 + 16 * i;
    const unsigned width = static_cast<uint8_t>(ico[entry]);
    sizes.insert(width == 0 ? 256 : width);
    const size_t bytes = u32(entry + 8);
    const size_t offset = u32(entry + 12);
    ASSERT_LE(offset + bytes, ico.size()) << "image " << i << " runs past the file";
    // Every image must begin with the PNG signature bytes.
    EXPECT_EQ(ico.compare(offset, 4, "\x89PNG"), 0) << "image " << i;
  }
  // All four sizes must be present. Extra sizes are allowed.
  for (unsigned size : {16u, 32u, 48u, 256u}) EXPECT_TRUE(sizes.count(size)) << size;
}

TEST(ResourcesTest, ManifestAsksForWhatTheProgramReliesOn) {
  const std::string manifest = Read("corventa.exe.manifest");
  // Only exact substrings are checked, so different spacing or attribute order fails even when the
  // meaning is the same.
  EXPECT_TRUE(Has(manifest, "level=\"asInvoker\" uiAccess=\"false\""));
  EXPECT_TRUE(Has(manifest, ">PerMonitorV2</dpiAwareness>"));
  EXPECT_TRUE(Has(manifest, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
  EXPECT_TRUE(Has(manifest, "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
}

}  // namespace
