#!/usr/bin/env python3
"""Installs the build into a temporary prefix and checks what a desktop needs of it.

    check_install.py CMAKE BUILD_DIR VERSION
"""
import configparser
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ICON_SIZES = (16, 24, 32, 48, 64, 256)
APP_ID = "com.pemrow.quivo"


def check(condition: bool, message: str) -> None:
    if not condition:
        raise AssertionError(message)


def png_size(path: Path) -> tuple:
    data = path.read_bytes()
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is no PNG")
    return struct.unpack(">II", data[16:24])


def main() -> int:
    cmake, build, version = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="quivo-install-") as root:
        prefix = Path(root) / "prefix"
        subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True,
                       stdout=subprocess.DEVNULL)

        for program in ("quivo", "quivo-invoke"):
            path = prefix / "bin" / program
            check(path.is_file() and os.access(path, os.X_OK), f"{path} is not installed")
        answer = subprocess.run([str(prefix / "bin/quivo"), "--version"], capture_output=True,
                                text=True, check=True, timeout=30)
        check(answer.stdout == f"quivo {version}\n", f"--version answered {answer.stdout!r}")

        entry_file = prefix / "share/applications" / f"{APP_ID}.desktop"
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_file, encoding="utf-8")
        main_group = entry["Desktop Entry"]
        for key, value in (("Type", "Application"), ("Name", "易跃 Quivo"), ("Exec", "quivo"),
                           ("Icon", APP_ID), ("Terminal", "false")):
            check(main_group.get(key) == value, f"{entry_file}: {key}={main_group.get(key)!r}")

        for size in ICON_SIZES:
            icon = prefix / f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
            check(icon.is_file(), f"{icon} is not installed")
            check(png_size(icon) == (size, size), f"{icon} is {png_size(icon)}")

        # Start at logon, switched on from the installed programs, runs the installed program.
        home = Path(root) / "home"
        env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
               "XDG_DATA_HOME": str(home / ".local/share"), "PATH": "/usr/bin:/bin"}
        subprocess.run([str(prefix / "bin/quivo-invoke"), "save_general",
                        '{"general":{"autoStart":true}}'], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        autostart = home / ".config/autostart" / f"{APP_ID}.desktop"
        check(f"\nExec={prefix / 'bin/quivo'}\n" in autostart.read_text(encoding="utf-8"),
              f"{autostart} does not start the installed program:\n{autostart.read_text()}")
    print("installed: programs, desktop entry, icons; start at logon runs the installed program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
