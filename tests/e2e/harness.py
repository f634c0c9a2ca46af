"""The world an end-to-end test runs Quivo in: its own X server, a window manager that leaves
Alt+Space alone, a tray host, temporary user folders, and a recorder in place of xdg-open, so
that nothing leaves the machine. Everything started here is ended here, by process id."""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List, Optional, TypeVar

from xquery import XDisplay

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from xserver import XServer  # noqa: E402

T = TypeVar("T")

BOX_TITLE = "易跃 Quivo"
SETTINGS_TITLE = "易跃 Quivo - 设置"
SCREEN = (1280, 800)


class E2EFailure(AssertionError):
    pass


def wait_for(condition: Callable[[], T], timeout: float = 15.0, interval: float = 0.02,
             what: str = "condition") -> T:
    """Polls until `condition` returns something true; returns it, or fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EFailure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def descendants(pid: int) -> List[int]:
    """Every living process below `pid` (the web processes of Quivo, for instance)."""
    children: Dict[int, List[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, stack = [], [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def _kill(process: subprocess.Popen, sig: int = signal.SIGKILL) -> None:
    if process.poll() is None:
        for pid in descendants(process.pid):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        process.send_signal(sig)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Quivo:
    """One run of the program, its output in a file of its own."""

    def __init__(self, session: "Session", name: str):
        self.session = session
        self.log_path = session.root / f"{name}.log"
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([session.program], env=session.env, stdout=self._log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        session._processes.append(self.process)

    @property
    def pid(self) -> int:
        return self.process.pid

    def log(self) -> str:
        return self.log_path.read_text(errors="replace")

    def wait_log(self, pattern: str, timeout: float = 30.0) -> re.Match:
        return wait_for(lambda: re.search(pattern, self.log(), re.M), timeout,
                        what=f"the log line /{pattern}/")

    def wait_exit(self, timeout: float = 20.0) -> int:
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise E2EFailure(f"Quivo did not end within {timeout:.0f} s") from error

    def running(self) -> bool:
        return self.process.poll() is None


class Session:
    def __init__(self, program: str, invoke: str, output: Path, case: str,
                 window_manager: Optional[str] = "openbox"):
        self.program = program
        self.invoke_program = invoke
        self.output = output
        self.case = case
        self.root = Path(tempfile.mkdtemp(prefix=f"quivo-e2e-{case}-"))
        self._processes: List[subprocess.Popen] = []
        self.x: Optional[XDisplay] = None
        self.server: Optional[XServer] = None
        self.window_manager = window_manager
        try:
            # The server ends last, after its clients (close), and leaves no socket behind.
            self.server = XServer(["-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                   "-nolisten", "tcp", "-noreset"])
            self.display = self.server.display
            self.env = self._environment()
            self.x = XDisplay(self.display)
            if window_manager == "openbox":
                self._start_openbox()
            elif window_manager == "icewm":
                self._start_icewm()
            elif window_manager is not None:
                raise E2EFailure(f"no such window manager: {window_manager}")
            self._start_tray_host()
        except BaseException:
            self.close()
            raise

    # ---- the world ----

    def _environment(self) -> Dict[str, str]:
        recorder_dir = self.root / "bin"
        recorder_dir.mkdir()
        self.opened_log = self.root / "opened.txt"
        recorder = recorder_dir / "xdg-open"
        recorder.write_text(
            "#!/bin/sh\n# Records what Quivo hands to the desktop's opener; opens nothing.\n"
            f'printf "%s\\n" "$*" >> "{self.opened_log}"\n')
        recorder.chmod(0o755)
        # "share" stands in for the system's data folders: what GTK and WebKit read there
        # (icons, schemas, MIME types) is linked in, its applications folder is not, so only the
        # desktop entries a case puts there or under "data" are indexed.
        folders = {name: self.root / name
                   for name in ("config", "data", "cache", "home", "run", "share")}
        for path in folders.values():
            path.mkdir(mode=0o700)
        for system in (Path("/usr/local/share"), Path("/usr/share")):
            for item in sorted(system.iterdir()) if system.is_dir() else []:
                link = folders["share"] / item.name
                if item.name != "applications" and not link.exists():
                    link.symlink_to(item)
        self.config_dir = folders["config"] / "com.pemrow.quivo"
        self.data_dir = folders["data"] / "com.pemrow.quivo"
        env = {
            "PATH": f"{recorder_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "DISPLAY": self.display,
            "HOME": str(folders["home"]),
            "XDG_CONFIG_HOME": str(folders["config"]),
            "XDG_DATA_HOME": str(folders["data"]),
            "XDG_DATA_DIRS": str(folders["share"]),
            "XDG_CACHE_HOME": str(folders["cache"]),
            "XDG_RUNTIME_DIR": str(folders["run"]),
            "APPDATA": "",
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            "NO_COLOR": "1",
            "LANG": "C.UTF-8",
        }
        # A sanitizer build reads its settings (suppressions, stack traces) from these.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def _start_openbox(self) -> None:
        # openbox's own configuration takes Alt+Space for its window menu; ours leaves it out.
        default = Path("/etc/xdg/openbox/rc.xml").read_text()
        rc = re.sub(r'\s*<keybind key="A-space">.*?</keybind>', "", default, flags=re.S)
        rc_path = self.root / "openbox-rc.xml"
        rc_path.write_text(rc)
        self._spawn(["openbox", "--config-file", str(rc_path)])
        self._wait_window_manager()

    def _start_icewm(self) -> None:
        # icewm focuses by click and refuses the focus to windows that raise themselves; its
        # window menu sits on Alt+Space (taken away here), and trayer stays the only tray host.
        config = self.root / "icewm"
        config.mkdir()
        (config / "preferences").write_text(
            'KeyWinMenu=""\nShowTaskBar=0\nClickToFocus=1\nFocusOnAppRaise=0\n')
        (config / "keys").write_text("")
        self._spawn(["icewm", "--replace"], env={**self.env, "ICEWM_PRIVCFG": str(config)})
        self._wait_window_manager()

    def _wait_window_manager(self) -> None:
        wait_for(lambda: self.x.longs(self.x.root, "_NET_SUPPORTING_WM_CHECK"), 15,
                 what="the window manager")

    def _start_tray_host(self) -> None:
        self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                     "--width", "120", "--heighttype", "pixel", "--height", "28",
                     "--SetDockType", "true", "--transparent", "false"])
        wait_for(lambda: self.x.selection_owner("_NET_SYSTEM_TRAY_S0"), 15,
                 what="the tray host")

    def _spawn(self, argv: List[str], env: Optional[Dict[str, str]] = None) -> subprocess.Popen:
        process = subprocess.Popen(argv, env=env or self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self._processes.append(process)
        return process

    def close(self) -> None:
        if self.x:
            self.x.close()
            self.x = None
        for process in reversed(self._processes):
            _kill(process)
        self._processes.clear()
        if self.server:
            self.server.close()
            self.server = None
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- Quivo and its tools ----

    def start(self, name: str = "quivo") -> Quivo:
        return Quivo(self, name)

    def invoke(self, command: str, payload: Optional[dict] = None) -> str:
        argv = [self.invoke_program, command]
        if payload is not None:
            argv.append(json.dumps(payload, ensure_ascii=False))
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise E2EFailure(f"quivo-invoke {command} failed ({done.returncode}): {done.stderr}")
        return done.stdout

    def write_config(self, config: dict) -> None:
        self.config_dir.mkdir(parents=True, exist_ok=True)
        (self.config_dir / "config.json").write_text(json.dumps(config, ensure_ascii=False))

    def xdotool(self, *args: str) -> str:
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                              timeout=30)
        if done.returncode != 0:
            raise E2EFailure(f"xdotool {' '.join(args)} failed: {done.stderr}")
        return done.stdout

    def key(self, *keys: str) -> None:
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text: str) -> None:
        self.xdotool("type", "--delay", "40", text)

    def clipboard(self) -> str:
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                              capture_output=True, timeout=10)
        return done.stdout.decode(errors="replace") if done.returncode == 0 else ""

    def grab(self, x: int, y: int, width: int, height: int) -> bytes:
        """The screen's pixels in a rectangle: raw RGB, one byte per channel, row by row."""
        done = subprocess.run(["import", "-display", self.display, "-window", "root", "-crop",
                               f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                              capture_output=True, timeout=30)
        return done.stdout

    def screenshot(self, name: str) -> Path:
        self.output.mkdir(parents=True, exist_ok=True)
        path = self.output / f"{self.case}-{name}.png"
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       check=True, timeout=30)
        return path

    def wait_drawn(self, x: int, y: int, width: int, height: int, timeout: float = 15.0,
                   min_colours: int = 2) -> None:
        """Waits until the rectangle holds `min_colours` colours or more (text is drawn with many
        shades) and stays the same for 0.5 s: the page's answer to the whole text, not to a part."""
        state = {"digest": None, "since": 0.0}

        def settled() -> bool:
            pixels = self.grab(x, y, width, height)
            if len(set(pixels[i:i + 3] for i in range(0, len(pixels), 3))) < min_colours:
                state["digest"] = None
                return False
            digest = hashlib.sha256(pixels).digest()
            now = time.monotonic()
            if digest != state["digest"]:
                state["digest"], state["since"] = digest, now
                return False
            return now - state["since"] >= 0.5

        wait_for(settled, timeout, interval=0.05, what="the drawing to settle")

    # ---- windows ----

    def window(self, title: str, timeout: float = 15.0) -> int:
        """The client window with this title (the one the program made, not a frame)."""
        def found() -> Optional[int]:
            for window in self.x.find_by_name(title):
                geometry = self.x.geometry(window)
                if geometry and geometry.width >= 100:
                    return window
            return None
        return wait_for(found, timeout, what=f"a window titled {title}")

    def tray_icon(self, timeout: float = 30.0) -> int:
        """Quivo's icon, embedded and shown in the tray host."""
        def found() -> Optional[int]:
            for window in self.x.find_by_name(BOX_TITLE):
                geometry = self.x.geometry(window)
                if geometry and geometry.viewable and geometry.width < 100 and geometry.y < 40:
                    return window
            return None
        return wait_for(found, timeout, interval=0.01, what="the tray icon")

    def viewable(self, window: int) -> bool:
        geometry = self.x.geometry(window)
        return bool(geometry and geometry.viewable)

    def exists(self, window: int) -> bool:
        return self.x.geometry(window) is not None

    def wait_shown(self, window: int, timeout: float = 15.0) -> None:
        wait_for(lambda: self.viewable(window), timeout, interval=0.005, what="the window shown")

    def wait_hidden(self, window: int, timeout: float = 15.0) -> None:
        wait_for(lambda: not self.viewable(window), timeout, interval=0.005,
                 what="the window hidden")

    def has_focus(self, window: int) -> bool:
        return self.x.is_inside(self.x.focus(), window)

    def click(self, window: int, button: int) -> None:
        geometry = self.x.geometry(window)
        if geometry is None:
            raise E2EFailure("nothing to click")
        self.xdotool("mousemove", str(geometry.x + geometry.width // 2),
                     str(geometry.y + geometry.height // 2), "click", str(button))
        # Park the pointer where no window of the program will appear.
        self.xdotool("mousemove", "5", str(SCREEN[1] - 5))

    def popup_menus(self) -> List[int]:
        """Menus on the screen: shown windows that the window manager does not frame."""
        found = []
        for window in self.x.children(self.x.root):
            geometry = self.x.geometry(window)
            if geometry and geometry.viewable and geometry.override_redirect and \
                    geometry.width > 20 and geometry.height > 20:
                found.append(window)
        return found
