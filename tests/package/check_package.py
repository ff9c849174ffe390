#!/usr/bin/env python3
"""Looks into the downloads as a user gets them, each unpacked into an empty folder with the
user's own tools (tar, unzip): the files and where they lie, the stripped programs, what the
Linux program needs at start (readelf -d, objdump -T) and what its README says of it, the
sample settings file, the licence, line ends, the Linux program's --help and --version, the
menu entry and its icon, and the manifest inside Orvel.exe.

    check_package.py --linux orvel-V-linux-ARCH.tar.gz [--windows Orvel-V-win64.zip
                     --ico Orvel.ico --windres x86_64-w64-mingw32-windres
                     --objdump x86_64-w64-mingw32-objdump]
"""
import argparse
import ast
import configparser
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

VERSION = "1.0.0"
# The capture rectangle with no arguments, and the smallest screen the sample is meant for.
CAPTURE = (0, 0, 600, 200)
COMMON_SCREEN = (1280, 720)

# What orvel may need at start, each with the Debian package that brings it (README.txt names
# them): the C and C++ runtimes and the X11 libraries, never a Wayland route's library.
RUNTIME_PACKAGES = {
    "libc.so.6": None, "libm.so.6": None, "libgcc_s.so.1": None, "libstdc++.so.6": None,
    "libX11.so.6": "libx11-6", "libX11-xcb.so.1": "libx11-xcb1", "libxcb.so.1": "libxcb1",
    "libxcb-shm.so.0": "libxcb-shm0", "libXext.so.6": "libxext6", "libXrender.so.1": "libxrender1",
    "libXft.so.2": "libxft2", "libXrandr.so.2": "libxrandr2", "libXinerama.so.1": "libxinerama1",
    "libXdamage.so.1": "libxdamage1", "libXfixes.so.3": "libxfixes3", "libpixman-1.so.0": "libpixman-1-0",
    # Xft's own, needed directly where the linker keeps every library named (clang's sanitize build)
    "libfontconfig.so.1": "libfontconfig1", "libfreetype.so.6": "libfreetype6",
}
# Opened by the Wayland routes when they are tried: named in README.txt, needed by none at start.
ROUTE_PACKAGES = ("libwayland-client0", "libsystemd0", "libpipewire-0.3-0")

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)


def files_under(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found


def unpack(archive, into, command):
    """Unpacks into an empty folder; the one folder it made, or None."""
    os.makedirs(into)
    result = run(command + [archive], cwd=into)
    if not check(result.returncode == 0, f"{os.path.basename(archive)} unpacks: {result.stderr.strip()}"):
        return None
    tops = os.listdir(into)
    name = re.sub(r"\.(zip|tar\.gz)$", "", os.path.basename(archive))
    if not check(tops == [name], f"one folder named like the file, {name}: {tops}"):
        return None
    return os.path.join(into, name)


def check_sample_ini(path, newline):
    raw = open(path, "rb").read()
    check(raw.count(b"\n") == raw.count(newline) and raw.endswith(newline),
          f"sample Corvane.ini: every line ends in {newline!r}")
    ini = configparser.ConfigParser(comment_prefixes=(";",), interpolation=None)
    ini.optionxform = str
    ini.read_string(raw.decode("ascii"))
    keys = ("ScreenXPos", "ScreenYPos", "ScreenWidth", "ScreenHeight")
    if not check(ini.has_section("INFO2") and all(ini.has_option("INFO2", k) for k in keys),
                 "sample Corvane.ini sets all four keys in [INFO2]"):
        return
    x, y, w, h = (int(ini.get("INFO2", k)) for k in keys)
    on_screen = x >= 0 and y >= 0 and x + w <= COMMON_SCREEN[0] and y + h <= COMMON_SCREEN[1]
    check(on_screen and w >= 300 and h >= 150,
          f"sample window {w}x{h}+{x}+{y} lies wholly on a {COMMON_SCREEN[0]}x{COMMON_SCREEN[1]} screen")
    cx, cy, cw, ch = CAPTURE
    apart = x >= cx + cw or y >= cy + ch
    check(apart, f"sample window {w}x{h}+{x}+{y} is clear of the captured {cw}x{ch} corner")


def check_licence(path, newline):
    """The repository's LICENSE, with the platform's line ends."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    want = open(os.path.join(root, "LICENSE"), "rb").read().replace(b"\n", newline)
    check(open(path, "rb").read() == want, f"LICENSE.txt is the MIT licence of the tree, lines ending in {newline!r}")


def check_line_ends(path, newline):
    raw = open(path, "rb").read()
    check(raw.count(b"\n") == raw.count(newline), f"{os.path.basename(path)}: lines end in {newline!r}")


def ico_png_256(ico_path):
    data = open(ico_path, "rb").read()
    _, _, count = struct.unpack_from("<HHH", data, 0)
    for i in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if width == 0:  # 0 stands for 256
            return data[offset:offset + size]
    return None


def desktop_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return entry["Desktop Entry"]


def readme_commands(readme_path, heading):
    """The indented command lines of one README section."""
    lines = open(readme_path).read().split("\n")
    start = lines.index(heading)
    commands = []
    for line in lines[start + 2:]:
        if line and not line.startswith(" ") and commands:
            break
        if line.startswith("    "):
            commands.append(line[4:])
    return commands


def check_needs(orvel, readme):
    """What the program needs at start (readelf -d), and what README.txt says of it."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*?)\]", run(["readelf", "-d", orvel]).stdout)
    unknown = [lib for lib in needed if lib not in RUNTIME_PACKAGES]
    check(needed and not unknown, f"orvel needs at start only libc, libstdc++ and X11's libraries: {unknown or needed}")
    unnamed = [RUNTIME_PACKAGES[lib] for lib in needed if RUNTIME_PACKAGES.get(lib)
               and RUNTIME_PACKAGES[lib] not in readme]
    unnamed += [package for package in ROUTE_PACKAGES if package not in readme]
    check(not unnamed, f"README.txt names the Debian package of each library: missing {unnamed}")
    versions = re.findall(r"\(GLIBC_(\d+)\.(\d+)\)", run(["objdump", "-T", orvel]).stdout)
    newest = max((int(major), int(minor)) for major, minor in versions) if versions else None
    said = re.search(r"glibc (\d+)\.(\d+) or\s+newer", readme)
    check(newest and said and (int(said[1]), int(said[2])) == newest,
          f"README.txt gives the glibc orvel was built against, {newest}: it says {said and said[0]!r}")


def check_linux(archive, work):
    top = unpack(archive, os.path.join(work, "linux unpacked here"), ["tar", "xzf"])
    if not top:
        return
    png = "share/icons/hicolor/256x256/apps/orvel.png"
    desktop = "share/applications/orvel.desktop"
    check(files_under(top) == {"orvel", "Corvane.ini", "README.txt", "LICENSE.txt", png, desktop},
          f"tarball holds orvel, Corvane.ini, README.txt, LICENSE.txt and share/: {sorted(files_under(top))}")
    orvel = os.path.join(top, "orvel")
    check(os.access(orvel, os.X_OK), "orvel is executable")
    sections = run(["readelf", "-S", "-W", orvel]).stdout
    check(not re.search(r"\.debug_|\.symtab", sections), "orvel is stripped")
    check_sample_ini(os.path.join(top, "Corvane.ini"), b"\n")
    check_line_ends(os.path.join(top, "README.txt"), b"\n")
    check_needs(orvel, open(os.path.join(top, "README.txt")).read())
    check_licence(os.path.join(top, "LICENSE.txt"), b"\n")

    # No display: an answer that tried to open the window would fail here.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    version = run([orvel, "--version"], env=env, cwd=work)
    check(version.returncode == 0 and version.stdout == f"orvel {VERSION}\n" and not version.stderr,
          f"orvel --version: exit {version.returncode}, {version.stdout!r}, stderr {version.stderr!r}")
    usage = run([orvel, "--help"], env=env, cwd=work)
    check(usage.returncode == 0 and usage.stdout.startswith("Usage: orvel [WIDTH [HEIGHT]]\n")
          and not usage.stderr, f"orvel --help: exit {usage.returncode}, stderr {usage.stderr!r}")
    missing = [w for w in ("600", "200", "0x320", "$1C2", "Corvane.ini", "ScreenXPos",
                           "ScreenYPos", "ScreenWidth", "ScreenHeight") if w not in usage.stdout]
    check(not missing, f"orvel --help gives the defaults, the number forms, the settings file: missing {missing}")
    check(not os.path.exists(os.path.join(top, "ZELVideos")), "--help and --version make no folder")

    validate = run(["desktop-file-validate", os.path.join(top, desktop)])
    check(validate.returncode == 0 and not validate.stdout.strip(),
          f"the menu entry validates: {validate.stdout.strip()}")
    shipped = desktop_entry(os.path.join(top, desktop))
    check(shipped.get("Exec") == "orvel" and shipped.get("Icon") == "orvel",
          "the menu entry names the program and the icon orvel")
    if args.ico:
        check(open(os.path.join(top, png), "rb").read() == ico_png_256(args.ico),
              "the icon is MAINICON's 256-pixel picture")

    # The README's menu-entry commands, run as written in the unpacked folder (its name has a
    # blank in it), into a home folder of their own.
    home = os.path.join(work, "home")
    os.makedirs(home)
    commands = readme_commands(os.path.join(top, "README.txt"), "A menu entry")
    script = "set -eu\n" + "\n".join(commands) + "\n"
    result = run(["sh", "-c", script], cwd=top, env=dict(env, HOME=home))
    check(len(commands) == 3 and result.returncode == 0,
          f"the README's {len(commands)} menu-entry commands run: {result.stderr.strip()}")
    installed = os.path.join(home, ".local/share/applications/orvel.desktop")
    if check(os.path.isfile(installed), "they write ~/.local/share/applications/orvel.desktop"):
        validate = run(["desktop-file-validate", installed])
        check(validate.returncode == 0 and not validate.stdout.strip(),
              f"the written entry validates: {validate.stdout.strip()}")
        exec_line = shlex.split(desktop_entry(installed).get("Exec", ""))
        check(exec_line == [orvel], f"its Exec is the unpacked program: {exec_line}")
        started = run(exec_line + ["--version"], env=env, cwd=home)
        check(started.stdout == f"orvel {VERSION}\n", "and starts it")
    check(os.path.isfile(os.path.join(home, ".local", png)), "the icon is copied beside it")


def manifest_of(exe):
    """The RT_MANIFEST resource, through windres's rc output (one string per source line)."""
    rc = run([args.windres, "-J", "coff", "-O", "rc", "-i", exe]).stdout
    block = re.search(r"^1 24 /\* RT_MANIFEST \*/\nBEGIN\n(.*?)^END", rc, re.S | re.M)
    if not block:
        return None
    text = ""
    for literal in re.findall(r'^\s*(".*")\s*$', block.group(1), re.M):
        text += ast.literal_eval(literal.replace('""', '\\"'))
    return text


def check_windows(archive, work):
    top = unpack(archive, os.path.join(work, "windows"), ["unzip", "-q"])
    if not top:
        return
    check(files_under(top) == {"Orvel.exe", "Corvane.ini", "README.txt", "LICENSE.txt"},
          f"zip holds Orvel.exe, Corvane.ini, README.txt and LICENSE.txt: {sorted(files_under(top))}")
    exe = os.path.join(top, "Orvel.exe")
    sections = run([args.objdump, "-h", exe]).stdout
    check(".text" in sections and ".debug" not in sections, "Orvel.exe is stripped")
    check_sample_ini(os.path.join(top, "Corvane.ini"), b"\r\n")
    check_line_ends(os.path.join(top, "README.txt"), b"\r\n")
    check_licence(os.path.join(top, "LICENSE.txt"), b"\r\n")

    text = manifest_of(exe)
    if not check(text is not None, "Orvel.exe carries a manifest"):
        return
    try:
        root = ET.fromstring(text.encode("utf-8"))
    except ET.ParseError as error:
        check(False, f"the manifest is well-formed XML: {error}")
        return
    ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
    ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
    settings = root.find("{urn:schemas-microsoft-com:asm.v3}application/"
                         "{urn:schemas-microsoft-com:asm.v3}windowsSettings")
    if not check(settings is not None, "the manifest has asm.v3 application/windowsSettings"):
        return
    found = {child.tag: (child.text or "").strip() for child in settings}
    check(found.get(ws2016 + "dpiAwareness") == "PerMonitorV2, PerMonitor",
          f"dpiAwareness (2016 namespace) is 'PerMonitorV2, PerMonitor': {found}")
    check(found.get(ws2005 + "dpiAware", "").lower() == "true/pm",
          "dpiAware (2005 namespace), read before Windows 10 1607, is true/pm")
    check(found.get(ws2016 + "longPathAware") == "true", "longPathAware (2016 namespace) is true")


parser = argparse.ArgumentParser()
parser.add_argument("--linux", required=True)
parser.add_argument("--windows")
parser.add_argument("--ico")
parser.add_argument("--windres", default="x86_64-w64-mingw32-windres")
parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
args = parser.parse_args()
for name in ("linux", "windows", "ico"):
    if getattr(args, name):
        setattr(args, name, os.path.abspath(getattr(args, name)))

with tempfile.TemporaryDirectory(prefix="orvel-package-") as work:
    check_linux(args.linux, work)
    if args.windows:
        check_windows(args.windows, work)
if failures:
    print(f"\n{len(failures)} check(s) failed")
sys.exit(1 if failures else 0)
