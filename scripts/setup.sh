#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build and the tests need.
# Idempotent: packages already present are not touched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  python3
  # pixels: cairo and pango with the fonts the toolkit draws with
  libcairo2-dev libpango1.0-dev fonts-roboto fonts-material-design-icons-iconfont
  # a real window and the tests that drive it under a virtual display
  # (glib-compile-resources builds the window's startup theme in)
  libgtk-3-dev libglib2.0-dev-bin xvfb xauth xdotool x11-utils imagemagick openbox wmctrl
  # the same window under Wayland: the reference compositor, headless, with its
  # screenshooter (weston-screenshooter) and test clients
  weston
  # the session bus a desktop has (dbus-run-session), the accessibility bus it
  # starts for WebKit's web process, and GTK's settings writer behind it
  dbus-daemon at-spi2-core dconf-service dconf-gsettings-backend
  # the desktop's settings portal, which GDK reads on Wayland (the browser's
  # web process warns on every start without it)
  xdg-desktop-portal xdg-desktop-portal-gtk
  # a real browser engine and the local deployment's throwaway certificates
  libwebkit2gtk-4.1-dev openssl
  # checking the browser's cookie store before the engine opens it
  libsqlite3-dev
  # the Windows program: Debian's cross compiler with its own Windows headers
  # and import libraries, and Wine to run what it builds
  g++-mingw-w64-x86-64-posix wine64 wine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all build packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -y
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
