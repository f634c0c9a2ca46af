#!/usr/bin/env python3
"""How soon the launcher box is painted after its hotkey, and its first frame after a key,
beside rofi started cold on the same display in the same run.

    bench/shell/box_paint.py build/src/shell/quivo build/src/core/quivo-invoke [RUNS]

Each run starts its own world (tests/e2e: Xvfb 1280x800, openbox, trayer, temporary folders),
starts Quivo and waits until it is idle, then, with keys sent through XTest and the screen read
through XGetImage every millisecond or so:
  - first show: Alt+Space -> the box's centre shows the box's background (not black);
  - quick re-shows: the same for three more toggles, each after the box was hidden (again by
    Alt+Space) for about 0.2 s;
  - shows after a rest: the same for two more toggles after the box was hidden for 4 s, as a
    user would call it again, once the program's caches have cooled;
  - key, first frame: a "c" typed into the shown, empty box -> the area under the input
    changes. That first frame shows the key taken (the empty input's hint bar gives way to the
    tools' hint), not the results: those come after the page's 50 ms pause (figures.py keystroke
    times them);
  - "unpainted maps": shows whose window was mapped while its centre was still black;
  - rofi: `rofi -show run` started cold -> its window painted; a key -> its first frame, which
    already holds the filtered list (rofi filters at once).
Prints p50 and p95 over all runs (RUNS, default 20), and the load average before and after."""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from cases import start_ready, wait_settled  # noqa: E402
from harness import Session, wait_for  # noqa: E402
from measure_shell import Keyboard  # noqa: E402
from xkeys import _x11, _xtst  # noqa: E402

BLACK = bytes(4)
QUICK_SHOWS = 3  # after the first show
RESTED_SHOWS = 2
REST = 4.0  # seconds hidden before a show after a rest


def press(keyboard: Keyboard, keysym: bytes) -> float:
    code = _x11.XKeysymToKeycode(keyboard._dpy, _x11.XStringToKeysym(keysym))
    _xtst.XTestFakeKeyEvent(keyboard._dpy, code, 1, 0)
    _x11.XFlush(keyboard._dpy)
    pressed = time.monotonic()
    _xtst.XTestFakeKeyEvent(keyboard._dpy, code, 0, 0)
    _x11.XFlush(keyboard._dpy)
    return pressed


def until_painted(s: Session, window: int, since: float, timeout: float = 10.0):
    """Seconds from `since` to the window's centre not black, and whether it was mapped black."""
    mapped_black = False
    deadline = since + timeout
    while time.monotonic() < deadline:
        g = s.x.geometry(window)
        if g and g.viewable:
            pixel = s.x.pixels(g.x + g.width // 2, g.y + g.height // 2, 1, 1)
            if pixel and pixel != BLACK:
                return time.monotonic() - since, mapped_black
            mapped_black = True
        time.sleep(0.0005)
    raise RuntimeError("the window was never painted")


def until_changed(s: Session, area, before: bytes, since: float, timeout: float = 10.0) -> float:
    deadline = since + timeout
    while time.monotonic() < deadline:
        if s.x.pixels(*area) != before:
            return time.monotonic() - since
        time.sleep(0.0005)
    raise RuntimeError("nothing changed")


def rofi_window(s: Session):
    """rofi's window, once it has its size. It is named "rofi" at first and "rofi - run" once
    the mode is set; its class ("rofi", "Rofi") stays, so the class finds it either way."""
    for window in s.x.walk():
        wm_class = (s.x.property(window, "WM_CLASS") or b"").split(b"\0")
        if b"rofi" in wm_class or b"Rofi" in wm_class:
            g = s.x.geometry(window)
            if g and g.width > 100:
                return window
    return None


def list_area(g):
    return g.x + 16, g.y + 60, g.width - 32, 120


def one_run(program: str, invoke: str, output: Path, figures: dict) -> None:
    s = Session(program, invoke, output, "bench-paint")
    keyboard = None
    try:
        quivo, box = start_ready(s)
        keyboard = Keyboard(s.display)
        for show in range(1 + QUICK_SHOWS + RESTED_SHOWS):
            if show > QUICK_SHOWS:
                time.sleep(REST)
            pressed = keyboard.alt_space()
            took, black = until_painted(s, box, pressed)
            kind = ("first show" if show == 0 else
                    "quick re-shows" if show <= QUICK_SHOWS else "after a rest")
            figures[kind].append(took)
            figures["unpainted maps"].append(1 if black else 0)
            if show == 0:
                wait_settled(quivo, quiet=0.3)
                g = s.x.geometry(box)
                before = s.x.pixels(*list_area(g))
                figures["key, first frame"].append(until_changed(s, list_area(g), before,
                                                                 press(keyboard, b"c")))
                wait_settled(quivo, quiet=0.3)
                press(keyboard, b"BackSpace")
            wait_settled(quivo, quiet=0.2)
            keyboard.alt_space()
            s.wait_hidden(box)
            wait_settled(quivo, quiet=0.2)

        started = time.monotonic()
        rofi = s._spawn(["rofi", "-show", "run"])
        try:
            window = wait_for(lambda: rofi_window(s), 10, interval=0.0005, what="rofi's window")
            took, black = until_painted(s, window, started)
            figures["rofi cold start"].append(took)
            time.sleep(0.3)
            g = s.x.geometry(window)
            area = (g.x + 8, g.y + 40, g.width - 16, 120)
            before = s.x.pixels(*area)
            figures["rofi key, first frame"].append(until_changed(s, area, before,
                                                                  press(keyboard, b"c")))
        except (RuntimeError, AssertionError) as error:  # rofi may fail to take the keyboard
            print(f"rofi: {error}", file=sys.stderr)
        finally:
            rofi.kill()
    finally:
        if keyboard:
            keyboard.close()
        s.close()


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__)
        return 64
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    output = Path(__file__).resolve().parent / "output"
    figures = {k: [] for k in ("first show", "quick re-shows", "after a rest", "key, first frame",
                               "unpainted maps", "rofi cold start", "rofi key, first frame")}
    load_before = os.getloadavg()
    for _ in range(runs):
        one_run(sys.argv[1], sys.argv[2], output, figures)
    load_after = os.getloadavg()
    print(f"{runs} runs; load average before {load_before[0]:.1f} / {load_before[1]:.1f}, "
          f"after {load_after[0]:.1f} / {load_after[1]:.1f} (1 / 5 min)")
    for name in ("first show", "quick re-shows", "after a rest", "rofi cold start",
                 "key, first frame", "rofi key, first frame"):
        values = sorted(v * 1000 for v in figures[name])
        if not values:
            print(f"{name:<21} no samples")
            continue
        p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
        print(f"{name:<21} p50 {statistics.median(values):7.1f} ms   p95 {p95:7.1f} ms   "
              f"({len(values)} samples)")
    print(f"shows mapped before painted: {sum(figures['unpainted maps'])} of "
          f"{len(figures['unpainted maps'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
