#!/usr/bin/env python3
"""What the resident program costs, each figure printed beside its reference from the same run.

    bench/shell/figures.py start     [--runs N]
    bench/shell/figures.py memory    [--toggles 10,100]
    bench/shell/figures.py idle-cpu  [--seconds 60] [--pause 20]
    bench/shell/figures.py keystroke [--rows 10000,100000] [--presses 10]
    bench/shell/figures.py build-memory [--files 1000000] [--indexed-share 1] [--runs 1]

Options common to all: --build DIR (default build), --env NAME=VALUE (given to Quivo; repeatable).

Every run starts its own world from tests/e2e (Xvfb, openbox, trayer, temporary folders) and ends
what it started, by process id. The references are a GTK tray program that does nothing else
(bench/shell/tray_reference.c, built with the benchmarks) and Debian's rofi.

  start      time from starting the process to its tray icon shown in the tray host; Quivo and the
             tray reference alternate, each in a fresh world; medians.
  memory     USS (private pages) and PSS (proportional share) of Quivo with all its processes:
             settled after start, then after N shows and hides of the box. In the same world: the
             tray reference, and rofi closed (no process) and open (a 100-line menu).
  idle-cpu   CPU time (utime + stime from /proc/<pid>/stat, every process of the program, ended
             threads included) over a window with the box hidden, after ten shows and hides and a
             pause; the tray reference is measured over the same window in the same world.
  keystroke  time from a key press (XTest) to the first change of the screen's pixels where the
             result rows are drawn, for the second key of two-character queries against an index
             of N rows, typed as a person types: the first key has been answered (its rows still
             for 0.2 s) before the second comes. rofi -dmenu with the same N names, same measure,
             in the same world. Quivo's figure includes its page's 50 ms debounce; rofi has none.
  build-memory  the program's own process (not its web processes) with a search folder of N
             generated files (bench_index_build's tree, kept in the temporary folder), beside the
             same program with no search folder, each in a fresh world, alternating: its peak
             resident memory (VmHWM) over start-up and start-up build, and its private memory
             (USS) once the build has ended and the program has settled.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from cases import wait_settled  # noqa: E402
from harness import BOX_TITLE, Session, descendants, wait_for  # noqa: E402

REFERENCE_TITLE = "tray reference"

# ---- X: keys and pixels -------------------------------------------------------------------------

# libX11 and libXtst, loaded and declared for key presses by the end-to-end key sender.
from xkeys import _x11, _xtst  # noqa: E402


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class Screen:
    """One connection for pressing keys and reading pixels, precise enough to time a redraw."""

    def __init__(self, display: str):
        self._dpy = _x11.XOpenDisplay(display.encode())
        self._root = _x11.XDefaultRootWindow(self._dpy)

    def _code(self, keysym: str) -> int:
        return _x11.XKeysymToKeycode(self._dpy, _x11.XStringToKeysym(keysym.encode()))

    def press(self, *keysyms: str) -> float:
        """Presses the keys together and releases them; returns the time of the last press."""
        codes = [self._code(k) for k in keysyms]
        for code in codes:
            _xtst.XTestFakeKeyEvent(self._dpy, code, 1, 0)
        _x11.XFlush(self._dpy)
        pressed = time.monotonic()
        for code in reversed(codes):
            _xtst.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        _x11.XFlush(self._dpy)
        return pressed

    def digest(self, area: Tuple[int, int, int, int]) -> bytes:
        x, y, width, height = area
        image = _x11.XGetImage(self._dpy, self._root, x, y, width, height, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return b""
        size = image.contents.bytes_per_line * image.contents.height
        digest = hashlib.blake2b(ctypes.string_at(image.contents.data, size),
                                 digest_size=16).digest()
        image.contents.destroy_image(image)
        return digest

    def wait_change(self, area: Tuple[int, int, int, int], before: bytes, since: float,
                    timeout: float = 5.0) -> float:
        """Seconds from `since` until the pixels of `area` differ from `before`."""
        while True:
            now = time.monotonic()
            if self.digest(area) != before:
                return now - since
            if now - since > timeout:
                raise RuntimeError("the screen did not change")

    def wait_still(self, area: Tuple[int, int, int, int], quiet: float = 0.3,
                   timeout: float = 15.0) -> bytes:
        """Waits until `area` has not changed for `quiet` seconds; returns its digest."""
        last, since, start = self.digest(area), time.monotonic(), time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() - start > timeout:
                raise RuntimeError("the screen did not settle")
            time.sleep(0.01)
            now = self.digest(area)
            if now != last:
                last, since = now, time.monotonic()
        return last

    def close(self) -> None:
        _x11.XCloseDisplay(self._dpy)


# ---- processes ------------------------------------------------------------------------------------

def memory_mib(pid: int, alone: bool = False) -> Tuple[float, float]:
    """USS and PSS in MiB of `pid` and every process below it (of `pid` only when `alone`)."""
    uss = pss = 0
    for each in [pid] if alone else [pid, *descendants(pid)]:
        try:
            for line in Path(f"/proc/{each}/smaps_rollup").read_text().splitlines():
                key, _, value = line.partition(":")
                if key in ("Private_Clean", "Private_Dirty"):
                    uss += int(value.split()[0])
                elif key == "Pss":
                    pss += int(value.split()[0])
        except OSError:
            pass
    return uss / 1024, pss / 1024


def per_process(pid: int, read: Callable[[int], float]) -> str:
    parts = []
    for each in [pid, *descendants(pid)]:
        try:
            name = Path(f"/proc/{each}/comm").read_text().strip()
        except OSError:
            continue
        parts.append(f"{name} {read(each):.1f}")
    return ", ".join(parts)


def _ticks_of(pid: int) -> int:
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return 0


def all_ticks(pid: int) -> Dict[int, int]:
    return {each: _ticks_of(each) for each in [pid, *descendants(pid)]}


class World:
    """A tests/e2e session plus the programs this benchmark starts in it."""

    def __init__(self, args: argparse.Namespace, name: str):
        self.args = args
        self.session = Session(str(args.build / "src/shell/quivo"),
                               str(args.build / "src/core/quivo-invoke"),
                               ROOT / "bench/shell/output", name)
        for item in args.env:
            key, _, value = item.partition("=")
            self.session.env[key] = value
        self.extra: List[subprocess.Popen] = []

    def spawn(self, argv: List[str], **kwargs) -> subprocess.Popen:
        process = subprocess.Popen(argv, env=self.session.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **kwargs)
        self.extra.append(process)
        return process

    def tray_window(self, title: str, timeout: float = 30.0) -> int:
        x = self.session.x

        def found() -> Optional[int]:
            for window in x.find_by_name(title):
                geometry = x.geometry(window)
                if geometry and geometry.viewable and geometry.width < 100 and geometry.y < 40:
                    return window
            return None
        return wait_for(found, timeout, interval=0.002, what=f"the tray icon {title}")

    def reference(self) -> subprocess.Popen:
        program = self.args.build / "bench/shell/tray_reference"
        process = self.spawn([str(program), REFERENCE_TITLE])
        self.tray_window(REFERENCE_TITLE)
        return process

    def quivo_ready(self):
        quivo = self.session.start()
        self.session.tray_icon()
        quivo.wait_log(r"Index built: \d+ entries$", timeout=120)
        wait_settled(quivo, quiet=1.0, timeout=120)
        return quivo, self.session.window(BOX_TITLE)

    def toggle(self, quivo, box: int, times: int) -> None:
        """Shows and hides the box with its hotkey, `times` times."""
        s = self.session
        screen = Screen(s.display)
        try:
            for _ in range(times):
                screen.press("Alt_L", "space")
                s.wait_shown(box)
                wait_settled(quivo, quiet=0.2)
                screen.press("Alt_L", "space")
                s.wait_hidden(box)
                wait_settled(quivo, quiet=0.2)
        finally:
            screen.close()

    def close(self) -> None:
        for process in self.extra:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.session.close()


def settle_pid(pid: int, quiet: float = 1.0, timeout: float = 30.0) -> None:
    state = {"ticks": -1, "since": 0.0}

    def settled() -> bool:
        ticks, now = _ticks_of(pid), time.monotonic()
        if ticks != state["ticks"]:
            state["ticks"], state["since"] = ticks, now
            return False
        return now - state["since"] >= quiet
    wait_for(settled, timeout, interval=0.05, what="the process to settle")


def line(label: str, quivo: str, reference: str) -> None:
    print(f"{label:<40} {quivo:<44} {reference}")


# ---- figures --------------------------------------------------------------------------------------

def figure_start(args: argparse.Namespace) -> None:
    quivo_times, reference_times = [], []
    for _ in range(args.runs):
        world = World(args, "start")
        try:
            started = time.monotonic()
            world.session.start()
            world.session.tray_icon()
            quivo_times.append(time.monotonic() - started)
        finally:
            world.close()
        world = World(args, "start-ref")
        try:
            started = time.monotonic()
            world.reference()
            reference_times.append(time.monotonic() - started)
        finally:
            world.close()

    def text(values: List[float]) -> str:
        return (f"median {statistics.median(values) * 1000:.0f} ms "
                f"(min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f})")
    print(f"{args.runs} runs, interleaved")
    line("figure", "Quivo", "reference: GTK tray program")
    line("start to tray ready", text(quivo_times), text(reference_times))


def figure_memory(args: argparse.Namespace) -> None:
    world = World(args, "memory")
    try:
        reference = world.reference()
        quivo, box = world.quivo_ready()
        settle_pid(reference.pid)
        rows = [("after start", memory_mib(quivo.pid), per_process(quivo.pid, lambda p: memory_mib(p, alone=True)[0]))]
        done = 0
        for target in args.toggles:
            world.toggle(quivo, box, target - done)
            done = target
            time.sleep(3)
            wait_settled(quivo, quiet=1.0)
            rows.append((f"after {target} toggles", memory_mib(quivo.pid),
                         per_process(quivo.pid, lambda p: memory_mib(p, alone=True)[0])))
        tray = memory_mib(reference.pid)
        menu = world.spawn(["rofi", "-dmenu", "-p", "run"], stdin=subprocess.PIPE)
        menu.stdin.write("".join(f"entry {i}\n" for i in range(100)).encode())
        menu.stdin.close()
        wait_for(lambda: memory_mib(menu.pid)[0] > 1 and world.session.popup_menus(), 15,
                 what="rofi shown")
        settle_pid(menu.pid, quiet=0.5)
        rofi = memory_mib(menu.pid)
        menu.kill()
        print("USS / PSS in MiB, all processes of each program")
        line("figure", "Quivo", "reference")
        for label, (uss, pss), detail in rows:
            line(f"idle {label}", f"USS {uss:.1f} / PSS {pss:.1f}",
                 f"tray program USS {tray[0]:.1f} / PSS {tray[1]:.1f}; rofi closed 0, "
                 f"open USS {rofi[0]:.1f} / PSS {rofi[1]:.1f}")
            print(f"{'':<40} USS by process: {detail}")
    finally:
        world.close()


def figure_idle_cpu(args: argparse.Namespace) -> None:
    world = World(args, "idle")
    try:
        reference = world.reference()
        quivo, box = world.quivo_ready()
        world.toggle(quivo, box, 10)
        time.sleep(args.pause)
        hz = os.sysconf("SC_CLK_TCK")
        before, ref_before = all_ticks(quivo.pid), _ticks_of(reference.pid)
        start = time.monotonic()
        time.sleep(args.seconds)
        after, ref_after = all_ticks(quivo.pid), _ticks_of(reference.pid)
        elapsed = time.monotonic() - start
        used = {pid: after[pid] - before.get(pid, 0) for pid in after}
        total = sum(used.values())

        def percent(ticks: int) -> str:
            return f"{100 * ticks / hz / elapsed:.3f} % ({ticks} ticks)"
        names = ", ".join(f"{Path(f'/proc/{pid}/comm').read_text().strip()} {ticks}"
                          for pid, ticks in used.items() if Path(f"/proc/{pid}").exists())
        print(f"{elapsed:.0f} s with the box hidden, starting {args.pause:.0f} s after ten shows and "
              f"hides; {hz} ticks per second")
        line("figure", "Quivo", "reference: GTK tray program")
        line("CPU while idle, box hidden", percent(total), percent(ref_after - ref_before))
        print(f"{'':<40} ticks by process: {names}")
    finally:
        world.close()


# Two-letter queries; every one matches many names of the generated index.
# The second letter of each query changes what the first alone finds: its first letter begins
# other words too (below), so the rows change at the second key whatever order ties take.
QUERIES = ["co", "se", "ma", "pr", "da", "st", "to", "ba", "cl", "dr"]
WORDS = ("control service manager print report data install setup tool update studio "
         "reader center monitor player server client editor viewer backup network driver "
         "helper launcher browser system console project terminal").split()


def index_tree(rows: int) -> Path:
    """A folder of `rows` files with an indexed extension, made once and kept in the temporary
    folder; names are two words and a number."""
    root = Path(tempfile.gettempdir()) / f"quivo-bench-rows-{rows}"
    marker = root / ".complete"
    if marker.exists():
        return root
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(rows)
    for i in range(rows):
        folder = root / f"d{i // 1000:03d}"
        if i % 1000 == 0:
            folder.mkdir(parents=True)
        name = f"{rng.choice(WORDS)}{rng.choice(WORDS)} {i}.exe"
        (folder / name).touch()
    marker.touch()
    return root


def names_of(tree: Path) -> List[str]:
    return sorted(p.stem for p in tree.rglob("*.exe"))


def measure_quivo_keys(world: World, screen: Screen, presses: int) -> List[float]:
    s = world.session
    quivo, box = world.quivo_ready()
    s.key("alt+space")
    s.wait_shown(box)
    wait_for(lambda: s.has_focus(box), what="the box focused")
    g = s.x.geometry(box)
    rows_area = (g.x + 16, g.y + 60, g.width - 32, g.height - 70)  # every result row
    times = []
    for i in range(presses):
        query = QUERIES[i % len(QUERIES)]
        # As a person types: the first key has been answered before the second comes, as for
        # rofi below; the second key is timed. Answered means painted: the rows changed, the
        # program and its web processes idle (the page's pause, the search and the paint are
        # over) and the pixels still. Pixels still for a while alone are not enough: a first
        # key answered later than that had its rows painted after the second key was pressed,
        # and that paint was timed as the second key's (0.0 ms).
        empty = screen.wait_still(rows_area)
        screen.wait_change(rows_area, empty, screen.press(query[0]))
        wait_settled(quivo, quiet=0.2)
        before = screen.wait_still(rows_area, quiet=0.2)
        pressed = screen.press(query[1])
        times.append(screen.wait_change(rows_area, before, pressed))
        screen.wait_still(rows_area)
        screen.press("Control_L", "a")
        screen.press("BackSpace")
        wait_settled(quivo, quiet=0.3)
    s.key("Escape")
    return times


def measure_rofi_keys(world: World, screen: Screen, names: List[str], presses: int) -> List[float]:
    s = world.session
    menu = world.spawn(["rofi", "-dmenu", "-i", "-p", "run"], stdin=subprocess.PIPE)
    menu.stdin.write("".join(n + "\n" for n in names).encode())
    menu.stdin.close()
    window = wait_for(lambda: next(iter(s.popup_menus()), None), 60, what="rofi shown")
    settle_pid(menu.pid, quiet=0.5, timeout=120)
    g = s.x.geometry(window)
    rows_area = (g.x + 10, g.y + 60, g.width - 20, g.height - 70)
    times = []
    for i in range(presses):
        query = QUERIES[i % len(QUERIES)]
        screen.wait_still(rows_area)
        screen.press(query[0])
        settle_pid(menu.pid, quiet=0.2)  # the first key filtered and drawn
        before = screen.wait_still(rows_area, quiet=0.2)
        pressed = screen.press(query[1])
        times.append(screen.wait_change(rows_area, before, pressed))
        screen.wait_still(rows_area)
        screen.press("BackSpace")
        screen.press("BackSpace")
    menu.kill()
    return times


def figure_keystroke(args: argparse.Namespace) -> None:
    line("figure (median of presses, min-max)", "Quivo", "reference: rofi -dmenu, same names")
    for rows in args.rows:
        tree = index_tree(rows)
        world = World(args, "keys")
        try:
            world.session.write_config({"general": {"searchPaths": [str(tree)]}})
            screen = Screen(world.session.display)
            try:
                quivo = measure_quivo_keys(world, screen, args.presses)
                rofi = measure_rofi_keys(world, screen, names_of(tree), args.presses)
            finally:
                screen.close()
        finally:
            world.close()

        def text(values: List[float]) -> str:
            return (f"{statistics.median(values) * 1000:.1f} ms "
                    f"({min(values) * 1000:.1f}-{max(values) * 1000:.1f})")
        line(f"keystroke to results painted, {rows} rows", text(quivo), text(rofi))


def peak_mib(pid: int) -> float:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return 0.0


def build_tree(args: argparse.Namespace) -> Path:
    """bench_index_build's generated tree of `args.files` files, kept in the temporary folder."""
    root = Path(tempfile.gettempdir()) / f"quivo-bench-tree-{args.files}-{args.indexed_share}"
    subprocess.run([str(args.build / "bench/index_build/bench_index_build"), "--tree", str(root),
                    "--files", str(args.files), "--indexed-share", str(args.indexed_share),
                    "--generate-only"], check=True, stdout=subprocess.DEVNULL)
    return root / "files"


def figure_build_memory(args: argparse.Namespace) -> None:
    tree = build_tree(args)
    figures: Dict[str, List[Tuple[float, float, str]]] = {"folder": [], "none": []}
    for _ in range(args.runs):
        for kind in ("none", "folder"):
            world = World(args, f"build-memory-{kind}")
            try:
                if kind == "folder":
                    world.session.write_config({"general": {"searchPaths": [str(tree)]}})
                quivo = world.session.start()
                built = quivo.wait_log(r"Index built: (\d+) entries$", timeout=600)
                wait_settled(quivo, quiet=2.0, timeout=120)
                uss, _ = memory_mib(quivo.pid, alone=True)
                figures[kind].append((peak_mib(quivo.pid), uss, built.group(1)))
            finally:
                world.close()
    print(f"program process alone, MiB; search folder: {args.files} files, indexed share "
          f"{args.indexed_share}; {args.runs} runs each, alternating; load {os.getloadavg()[0]:.1f}")
    line("figure", "with the search folder", "no search folder")
    for label, column in (("peak RSS over start-up and build", 0), ("USS after the build", 1)):
        line(label, " ".join(f"{f[column]:.1f}" for f in figures["folder"]),
             " ".join(f"{f[column]:.1f}" for f in figures["none"]))
    line("entries", figures["folder"][0][2], figures["none"][0][2])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("figure",
                        choices=["start", "memory", "idle-cpu", "keystroke", "build-memory"])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--toggles", type=lambda t: [int(v) for v in t.split(",")],
                        default=[10, 100])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--pause", type=float, default=20)
    parser.add_argument("--rows", type=lambda t: [int(v) for v in t.split(",")],
                        default=[10000, 100000])
    parser.add_argument("--presses", type=int, default=10)
    parser.add_argument("--files", type=int, default=1000000)
    parser.add_argument("--indexed-share", type=float, default=1)
    args = parser.parse_args()
    args.build = args.build.resolve()
    {"start": figure_start, "memory": figure_memory, "idle-cpu": figure_idle_cpu,
     "keystroke": figure_keystroke, "build-memory": figure_build_memory}[args.figure](args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
