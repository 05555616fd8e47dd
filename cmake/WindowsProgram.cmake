# The Windows program: build-windows/bin/corventa.exe beside its data folder
# (the UI library app.dll, the toolkit's files, the fonts it draws with,
# which platform/toolkit/paint copies in), and its tests under Wine.
#
# Only what exists on Windows is built here: the product (ui/, protocol/,
# webview_host/, shell/), the toolkit engine and the WebView2 loader's
# Windows side, over mingw-w64's own Windows headers and import libraries.
# The GTK and WebKit backends, the Win32 stand-in and the tests, tools and
# benchmarks over them are Linux only.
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
add_subdirectory(tests/golden)
add_subdirectory(tests/windows)
add_subdirectory(bench/paint)
