# Sourced by the tools: installs the Debian packages a step needs when any is missing.
# ensure_packages PKG...
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake g++ make pkg-config libx11-dev libxrender-dev libxft-dev libfontconfig-dev
                fonts-dejavu-core libwayland-dev wayland-protocols libxrandr-dev libxinerama-dev)
DISPLAY_PACKAGES=(xvfb openbox xdotool x11-utils python3)
TEST_PACKAGES=(libgtest-dev libgmock-dev libxtst-dev xvfb xauth openbox
               sway xwayland grim swaybg weston python3 xdotool x11-utils x11-apps
               x11-xserver-utils
               unzip desktop-file-utils)  # the last two for the package checks
# DAMAGE, for what changed on the screen (the X11 backend and its tests).
BUILD_PACKAGES+=(libxdamage-dev libxfixes-dev)
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  wine wine64)
# The multi-monitor desktops (Xorg's dummy driver, xrandr) and the window managers the
# end-to-end tables run on; xfwm4 wants a D-Bus session bus.
DESKTOP_PACKAGES=(x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy
                  fluxbox icewm xfwm4 twm dbus-daemon)
# More of the window managers people run on X11: KDE's and GNOME's (mutter is in TEST_PACKAGES),
# MATE's and Cinnamon's with the settings schemas they read at start, and three tiling ones.
DESKTOP_PACKAGES+=(kwin-x11 marco mate-settings-daemon-common muffin cinnamon-settings-daemon
                   i3-wm awesome bspwm)
# The ScreenCast portal route (GNOME, KDE Plasma): sd-bus and libpipewire to build it; a
# session bus, PipeWire with WirePlumber and the portal service (with its permission store) to
# test it; the tests' PipeWire producer is our own.
BUILD_PACKAGES+=(libsystemd-dev libpipewire-0.3-dev)
TEST_PACKAGES+=(dbus-daemon pipewire wireplumber xdg-desktop-portal)
# The in-memory stretch of frames.
BUILD_PACKAGES+=(libpixman-1-dev)
# Frames of a Wayland session to XWayland by shared memory: MIT-SHM's fd attach through xcb;
# the screen's damage events read through xcb on the watch's own connection.
BUILD_PACKAGES+=(libxcb-shm0-dev libx11-xcb-dev libxcb-damage0-dev)
# The reliability checks: strace for what the program writes and opens, X-Resource for the soak.
TEST_PACKAGES+=(strace libxres-dev)
# The sanitize preset: clang with its sanitizer and libFuzzer runtimes.
SANITIZE_PACKAGES=(clang libclang-rt-14-dev)
# The GNOME rows (tests/desktops/gnome_*): GNOME Shell 43 with mutter, its ScreenCast portal
# backend, and libpng for reading the shell's screenshots.
TEST_PACKAGES+=(gnome-shell mutter xdg-desktop-portal-gnome libpng-dev)
# KDE Plasma 5.27 for the desktop's own rows: KWin with XWayland, its portal backend, and what the
# portal's share dialog needs that Debian does not pull in (Qt's Wayland platform, the QML
# modules; plasma-workspace for org.kde.taskmanager and the dialogs' module); the fake-input
# protocol for the tests' pointer, gdbus for KWin's scripting, pw-dump for the stream's state.
BUILD_PACKAGES+=(plasma-wayland-protocols)
TEST_PACKAGES+=(kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace
                qml-module-org-kde-kirigami2 qml-module-qtquick-controls2
                qml-module-qtquick-templates2 qml-module-qtquick-layouts
                qml-module-qtquick-window2 qml-module-org-kde-pipewire
                libglib2.0-bin pipewire-bin)
