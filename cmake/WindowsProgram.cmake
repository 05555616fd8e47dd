# The Windows program: build-windows/bin/corventa.exe beside its data folder
# (the UI library app.dll, the toolkit's files, the fonts it draws with).
#
# Only what exists on Windows is built here: the product (ui/, protocol/,
# webview_host/, shell/), the toolkit engine and the WebView2 loader's
# Windows side, over mingw-w64's own Windows headers and import libraries.
# The GTK and WebKit backends, the Win32 stand-in, tests, tools and
# benchmarks are Linux only.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _WIN32_WINNT=0x0A00 NTDDI_VERSION=0x0A000006)

# GoogleTest for the cross build and one Wine prefix per test run.
include(cmake/WindowsTesting.cmake)
include(cmake/CorventaTest.cmake)

add_subdirectory(platform)
add_subdirectory(protocol)
add_subdirectory(webview_host)
add_subdirectory(shell)
add_subdirectory(app/windows)
add_subdirectory(ui)
add_subdirectory(tests/platform/toolkit/paint)
add_subdirectory(tests/windows)

# The fonts the toolkit draws with travel in the data folder: a Windows
# machine has neither Roboto nor Material Icons installed, and the engine
# loads them as private fonts from data/fonts.
set(windows_fonts
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
set(copied_fonts)
foreach(font ${windows_fonts})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "Font ${font} is missing: scripts/setup.sh installs it "
                        "(fonts-roboto, fonts-material-design-icons-iconfont)")
  endif()
  get_filename_component(name ${font} NAME)
  set(out ${CORVENTA_DATA_DIR}/fonts/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${out}
    DEPENDS ${font})
  list(APPEND copied_fonts ${out})
endforeach()
add_custom_target(windows_fonts ALL DEPENDS ${copied_fonts})
