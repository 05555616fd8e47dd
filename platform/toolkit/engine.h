// C++ client of the embedding API: the project, the engine and its messenger.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/binary_messenger.h"
#include "platform/toolkit/embedding.h"

namespace toolkit {

// Where the UI code project lies, relative to the executable's folder.
class EngineProject {
 public:
  // Name of the asset folder the toolkit's build produces.
  static constexpr const char16_t kAssetFolderName[] = u"toolkit_assets";
  // The compiled UI library, a shared library of the platform's kind.
#ifdef _WIN32
  static constexpr const char16_t kUiLibraryName[] = u"app.dll";
#else
  static constexpr const char16_t kUiLibraryName[] = u"app.so";
#endif

  // `path` is the project folder; the files are found by their fixed names
  // inside it.
  explicit EngineProject(const std::u16string& path)
      : assets_path_(path + u"\\" + kAssetFolderName),
        icu_data_path_(path + u"\\icudtl.dat"),
        ui_library_path_(path + u"\\" + kUiLibraryName) {}

  // The UI code's entry-point arguments (UTF-8), moved in.
  void set_entry_point_arguments(std::vector<std::string> arguments) {
    entry_point_arguments_ = std::move(arguments);
  }
  const std::vector<std::string>& entry_point_arguments() const { return entry_point_arguments_; }

  const std::u16string& assets_path() const { return assets_path_; }
  const std::u16string& icu_data_path() const { return icu_data_path_; }
  const std::u16string& ui_library_path() const { return ui_library_path_; }

 private:
  std::u16string assets_path_;
  std::u16string icu_data_path_;
  std::u16string ui_library_path_;
  std::vector<std::string> entry_point_arguments_;
};

class BinaryMessengerImpl;

// A toolkit engine. Usually created by ViewController, which owns it.
class Engine {
 public:
  // Creates the engine; valid() is false when that failed.
  explicit Engine(const EngineProject& project);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool valid() const { return engine_ != nullptr; }

  // The messenger for channels. Stays usable (silently unavailable) after the
  // engine has shut down, for as long as this object lives.
  BinaryMessenger* messenger();

  // Called once, on the window thread, after the next frame is presented.
  void SetNextFrameCallback(std::function<void()> callback);

  void ReloadSystemFonts();

  // Gives up ownership of the engine handle (to a view controller).
  ToolkitDesktopEngineRef RelinquishEngine();

 private:
  static void OnNextFrame(void* user_data);

  ToolkitDesktopEngineRef engine_ = nullptr;
  bool owns_engine_ = true;
  std::unique_ptr<BinaryMessengerImpl> messenger_;
  std::function<void()> next_frame_callback_;
};

}  // namespace toolkit
