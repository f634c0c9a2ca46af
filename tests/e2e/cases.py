#!/usr/bin/env python3
"""End-to-end cases: the real Quivo under its own X server, driven by keys and clicks.

    cases.py --program build/src/shell/quivo --invoke build/src/core/quivo-invoke CASE
    cases.py --list

Each case starts its own world (harness.Session) and ends everything it started. Screenshots go
to --output (by default tests/e2e/output in the build folder that holds --program)."""

import argparse
import base64
import json
import os
import re
import signal
import sqlite3
import sys
import time
import traceback
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

from harness import (BOX_TITLE, SCREEN, SETTINGS_TITLE, E2EFailure, Quivo, Session, descendants,
                     wait_for)
from xkeys import XKeys

HERE = Path(__file__).resolve().parent
CASES: Dict[str, Callable[[Session], None]] = {}
# The window manager a case runs under, when not openbox (None: no window manager at all).
WINDOW_MANAGERS: Dict[str, Optional[str]] = {}


def case(function: Callable[[Session], None]) -> Callable[[Session], None]:
    CASES[function.__name__] = function
    return function


def check(condition: bool, message: str) -> None:
    if not condition:
        raise E2EFailure(message)


# ---- common steps ----

def cpu_ticks(pid: int) -> int:
    total = 0
    for each in [pid, *descendants(pid)]:
        try:
            fields = Path(f"/proc/{each}/stat").read_text().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime + stime
        except (OSError, IndexError):
            pass
    return total


def alive(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def wait_settled(quivo: Quivo, quiet: float = 0.4, timeout: float = 30.0) -> None:
    """Waits until the program and its web processes have used no CPU for `quiet` seconds: the
    page has loaded and listens for the box's events."""
    state = {"ticks": -1, "since": 0.0}

    def settled() -> bool:
        ticks, now = cpu_ticks(quivo.pid), time.monotonic()
        if ticks != state["ticks"]:
            state["ticks"], state["since"] = ticks, now
            return False
        return now - state["since"] >= quiet

    wait_for(settled, timeout, interval=0.05, what="the program to settle")


def start_ready(s: Session, name: str = "quivo") -> Tuple[Quivo, int]:
    """Quivo started, in the tray, hotkey registered, index built, page loaded; and its box."""
    quivo = s.start(name)
    s.tray_icon()
    quivo.wait_log(r"INFO quivo_lib::shortcuts: Registered toggle_box: Alt\+Space$")
    quivo.wait_log(r"INFO quivo_lib::index: Index built: \d+ entries$")
    wait_settled(quivo)
    return quivo, s.window(BOX_TITLE)


def show_box(s: Session, box: int) -> None:
    s.key("alt+space")
    s.wait_shown(box)
    wait_for(lambda: s.has_focus(box), what="the box to have the keyboard focus")


def below_input(s: Session, box: int) -> Tuple[int, int, int, int]:
    """The area of the box under its input row, where results, tool answers and phrases show."""
    g = s.x.geometry(box)
    assert g is not None
    return g.x + 16, g.y + 64, g.width - 32, 56


def type_and_wait(s: Session, box: int, text: str) -> None:
    s.type(text)
    s.wait_drawn(*below_input(s, box))


def enter_and_wait(s: Session, box: int, text: str, shot: str, done, what: str) -> None:
    """Types `text`, presses Enter and waits until `done()` holds and the box has hidden itself."""
    type_and_wait(s, box, text)
    s.screenshot(shot)
    s.key("Return")
    wait_for(done, what=what)
    s.wait_hidden(box)


# ---- cases ----

@case
def second_start(s: Session) -> None:
    first, box = start_ready(s)
    # Each further start toggles the box of the running one, logs nothing and ends with 0.
    for n, shown in ((1, True), (2, False), (3, True)):
        again = s.start(f"again-{n}")
        check(again.wait_exit() == 0, "a second start must end with exit code 0")
        check(again.log() == "", f"a second start must log nothing, it wrote: {again.log()!r}")
        if shown:
            s.wait_shown(box)
            wait_for(lambda: s.has_focus(box), what="the box to have the keyboard focus")
        else:
            s.wait_hidden(box)
    type_and_wait(s, box, "github")
    s.screenshot("woken")
    check(first.running(), "the running instance must stay")


@case
def second_start_leftovers(s: Session) -> None:
    # The socket of an instance that was killed is still there: the next instance replaces it.
    import socket
    path = s.root / "run" / "Quivo_SingleInstance.wakeup"
    leftover = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    leftover.bind(str(path))
    leftover.close()
    first, box = start_ready(s)
    again = s.start("again")
    s.wait_shown(box)
    check(again.wait_exit() == 0, "a second start must end with exit code 0")
    # Without a socket to reach, a second start waits for one a little, then says so and only
    # ends itself.
    path.unlink()
    blind = s.start("blind")
    check(blind.wait_exit() == 0, "a second start ends with exit code 0")
    gave_up = (r"\S+Z  WARN quivo_lib::single_instance: Another instance holds "
               f"{re.escape(str(s.root / 'run' / 'Quivo_SingleInstance'))} but did not take the "
               f"wake-up: nothing listened at {re.escape(str(path))} within 2000 ms; "
               r"this start ends\n")
    check(re.fullmatch(gave_up, blind.log()) is not None,
          f"its one line says it gave up: {blind.log()!r}")
    check(first.running(), "the running instance is untouched")


@case
def desktop_entry_launch(s: Session) -> None:
    # A program of the application menu: found by its keywords, started through its Exec line.
    mark = s.root / "entry-ran.txt"
    script = s.root / "bin" / "quivo-e2e-app"
    script.write_text(f"#!/bin/sh\necho \"$@\" > '{mark}'\n")
    script.chmod(0o755)
    apps = s.root / "data" / "applications"
    apps.mkdir(parents=True)
    (apps / "e2e-notes.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Notes\nKeywords=memo;\n"
        "Exec=quivo-e2e-app --from-menu %U\n", encoding="utf-8")
    (s.root / "share" / "applications").mkdir()
    (s.root / "share" / "applications" / "e2e-hidden.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec=true\n")
    s.write_config({"general": {"autoStart": False}})
    quivo, box = start_ready(s)
    quivo.wait_log(r"Index built: 26 entries$")
    entry = str(apps / "e2e-notes.desktop")
    found = json.loads(s.invoke("search", {"query": "memo"}))["results"]
    check([(r["name"], r["path"], r["target"], r["category"]) for r in found]
          == [("Notes", entry, entry, "program")], f"the search found {found}")
    show_box(s, box)
    enter_and_wait(s, box, "memo", "desktop-entry",
                   lambda: mark.exists() and mark.read_text().strip() == "--from-menu", "the desktop entry's program to run")
    check(not s.opened_log.exists(), "the opener must not see a desktop entry")


@case
def index_built(s: Session) -> None:
    quivo = s.start()
    quivo.wait_log(r"INFO quivo_lib::index: Building index\.\.\.$")
    # No Start Menu folders, no registry, no search folders: the built-in entries only.
    quivo.wait_log(r"INFO quivo_lib::index: Index built: 25 entries$")
    # Set-up registers the toggle shortcut before it starts the start-up build.
    log = quivo.log()
    registered = log.find("INFO quivo_lib::shortcuts: Registered toggle_box: Alt+Space\n")
    check(0 <= registered < log.find("INFO quivo_lib::index: Building index..."),
          f"the shortcut is registered before the build starts: {log!r}")


@case
def start_log_clean(s: Session) -> None:
    # The toolkit and the web engine report their own faults through the program's log. A start,
    # a show and hide of the box and an orderly end write no error line; a fault that shows on
    # some starts only is looked for over several.
    fault = re.compile(r"\b(ERROR|CRITICAL)\b|\[(error|critical)\]")
    for n in range(4):
        quivo, box = start_ready(s, f"start-{n}")
        show_box(s, box)
        s.key("alt+space")
        s.wait_hidden(box)
        os.kill(quivo.pid, signal.SIGTERM)
        check(quivo.wait_exit() == 0, "ends with exit code 0")
        faults = [line for line in quivo.log().splitlines() if fault.search(line)]
        check(not faults, f"start {n} logged faults: {faults}")


@case
def setup_variants(s: Session) -> None:
    # An invalid config.json is reported (the logger exists before it is read); defaults apply.
    s.config_dir.mkdir(parents=True, exist_ok=True)
    (s.config_dir / "config.json").write_text("{not json")
    quivo, _ = start_ready(s, "invalid-config")
    log = quivo.log()
    check(log.find("WARN quivo_lib::config:") != -1, f"the invalid file is reported: {log!r}")
    os.kill(quivo.pid, signal.SIGTERM)
    check(quivo.wait_exit() == 0, "ends with exit code 0")

    # No toggle shortcut: set-up still succeeds, nothing about it is logged, the tray still works.
    s.write_config({"general": {"autoStart": False}, "shortcuts": {"toggleBox": ""}})
    quivo = s.start("no-hotkey")
    icon = s.tray_icon()
    quivo.wait_log(r"INFO quivo_lib::index: Index built: \d+ entries$")
    wait_settled(quivo)
    box = s.window(BOX_TITLE)
    check("toggle_box" not in quivo.log(), f"no line about the shortcut: {quivo.log()!r}")
    s.key("alt+space")
    time.sleep(0.5)
    check(not s.viewable(box), "no hotkey is registered")
    s.click(icon, 1)
    s.wait_shown(box)
    os.kill(quivo.pid, signal.SIGTERM)
    check(quivo.wait_exit() == 0, "ends with exit code 0")

    # The log filter: unparsable means "info"; the empty text lets nothing through.
    for value, logged in (("no=such=level", True), ("", False)):
        s.env = {**s.env, "QUIVO_LOG": value}
        quivo = s.start(f"filter-{value or 'empty'}")
        s.tray_icon()
        if logged:
            quivo.wait_log(r"INFO quivo_lib::index: Index built: \d+ entries$")
        else:
            wait_settled(quivo, quiet=1.0)
            check(quivo.log() == "", f"nothing is logged: {quivo.log()!r}")
        os.kill(quivo.pid, signal.SIGTERM)
        check(quivo.wait_exit() == 0, "ends with exit code 0")

    # The no-colour variable set to the empty text leaves the colour codes on.
    s.env = {**s.env, "QUIVO_LOG": "info", "NO_COLOR": ""}
    quivo = s.start("colour")
    quivo.wait_log(r"Index built: \d+ entries")
    check("\x1b[" in quivo.log(), f"colour codes when NO_COLOR is empty: {quivo.log()!r}")
    os.kill(quivo.pid, signal.SIGTERM)
    check(quivo.wait_exit() == 0, "ends with exit code 0")


@case
def box_tool_answer(s: Session) -> None:
    _, box = start_ready(s)
    check(not s.viewable(box), "the box starts hidden")
    show_box(s, box)
    g, area = s.x.geometry(box), s.x.workarea()
    check((g.width, g.height) == (600, 400), f"the box is 600 x 400, not {g.width} x {g.height}")
    expected = (area.x + (area.width - g.width) // 2, area.y + (area.height - g.height) // 2)
    check(abs(g.x - expected[0]) <= 1 and abs(g.y - expected[1]) <= 1,
          f"the box must be centred in the work area at {expected}, it is at {(g.x, g.y)}")
    enter_and_wait(s, box, "=base64:hello", "tool-answer",
                   lambda: s.clipboard() == "aGVsbG8=", "aGVsbG8= on the clipboard")


@case
def phrase_expands(s: Session) -> None:
    _, box = start_ready(s)
    text = "此致敬礼 — Best regards"
    s.invoke("add_phrase", {"abbr": "brg", "expansion": text, "description": "closing"})
    show_box(s, box)
    enter_and_wait(s, box, "brg", "phrase",
                   lambda: s.clipboard() == text, "the phrase on the clipboard")


@case
def launch_marker(s: Session) -> None:
    folder = s.root / "tools"
    folder.mkdir()
    mark = s.root / "marker-ran.txt"
    marker = folder / "marker.bat"
    marker.write_text(f"#!/bin/sh\necho started > '{mark}'\n")
    marker.chmod(0o755)
    s.write_config({"general": {"autoStart": False, "searchPaths": [str(folder)]}})
    quivo, box = start_ready(s)
    quivo.wait_log(r"Index built: 26 entries$")
    show_box(s, box)
    enter_and_wait(s, box, "marker", "results",
                   lambda: mark.exists() and mark.read_text().strip() == "started", "marker.bat to run")


@case
def hotkey_held(s: Session) -> None:
    _, box = start_ready(s)
    s.xdotool("keydown", "alt", "space")
    try:
        s.wait_shown(box)
        # Held well past the keyboard's repeat delay: repeats must not toggle again.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            check(s.viewable(box), "holding the hotkey must toggle once only")
            time.sleep(0.01)
    finally:
        s.xdotool("keyup", "space", "alt")
    check(s.viewable(box), "releasing the hotkey does nothing")


@case
def escape_hides(s: Session) -> None:
    _, box = start_ready(s)
    show_box(s, box)
    s.type("abc")
    s.key("Escape")
    s.wait_hidden(box)
    show_box(s, box)  # the same window comes back


@case
def alt_f4_hides(s: Session) -> None:
    quivo, box = start_ready(s)
    show_box(s, box)
    s.type("abc")  # not empty, so losing the focus alone would not hide it
    s.key("alt+F4")
    s.wait_hidden(box)
    check(s.exists(box), "Alt+F4 must not destroy the box")
    check(quivo.running(), "Alt+F4 must not end the program")
    show_box(s, box)


@case
def tray_left_click(s: Session) -> None:
    _, box = start_ready(s)
    icon = s.tray_icon()
    s.click(icon, 1)
    s.wait_shown(box)
    check(not s.popup_menus(), "a left click must not open the menu")
    wait_for(lambda: s.has_focus(box), what="the box to have the keyboard focus")
    s.type("abc")  # keeps the box up while the focus moves to the tray
    s.click(icon, 1)
    s.wait_hidden(box)


def open_menu(s: Session) -> None:
    s.click(s.tray_icon(), 3)
    wait_for(s.popup_menus, what="the tray menu")


@case
def settings_window(s: Session) -> None:
    _, box = start_ready(s)
    open_menu(s)
    check(not s.viewable(box), "a right click must not show the box")
    s.key("Down", "Return")  # "设置", the first item
    window = s.window(SETTINGS_TITLE)
    s.wait_shown(window)
    g, area = s.x.geometry(window), s.x.workarea()
    check((g.width, g.height) == (660, 520), f"settings is 660 x 520, not {g.width} x {g.height}")
    hints = s.x.longs(window, "WM_NORMAL_HINTS")
    check(len(hints) > 6 and (hints[5], hints[6]) == (540, 420),
          f"settings must not shrink below 540 x 420 (hints {hints[:7]})")
    # Centred as a whole: the window manager's frame (the outermost window below the root)
    # sits in the middle of the work area, not the client inside it.
    frame = window
    while s.x.parent(frame) not in (None, s.x.root):
        frame = s.x.parent(frame)

    def frame_centre() -> Tuple[int, int]:
        f = s.x.geometry(frame)
        return (f.x + f.width // 2, f.y + f.height // 2)

    expected = (area.x + area.width // 2, area.y + area.height // 2)
    try:
        wait_for(lambda: all(abs(a - b) <= 1 for a, b in zip(frame_centre(), expected)), 5,
                 what="the frame centred")
    except E2EFailure:
        raise E2EFailure(f"the settings frame must be centred at {expected}, "
                         f"its centre is {frame_centre()}")
    wait_for(lambda: s.has_focus(window), what="the settings window focused")
    s.wait_drawn(g.x, g.y, g.width, g.height, min_colours=32)
    s.screenshot("settings")

    open_menu(s)
    s.key("Down", "Return")  # again: the same window, no second one
    wait_for(lambda: s.has_focus(window), what="the settings window focused again")
    check(len([w for w in s.x.find_by_name(SETTINGS_TITLE)
               if (s.x.geometry(w) or g).width >= 100]) == 1, "only one settings window")

    s.key("Escape")
    wait_for(lambda: not s.exists(window), what="the settings window closed")
    check(not s.viewable(box), "closing settings leaves the box alone")

    # Closed means gone: "设置" opens a new window with a freshly loaded page.
    open_menu(s)
    s.key("Down", "Return")
    reopened = s.window(SETTINGS_TITLE)
    s.wait_shown(reopened)
    check(reopened != window, "a new settings window after the old one was closed")
    wait_for(lambda: s.has_focus(reopened), what="the new settings window focused")


@case
def settings_checkbox_dark(s: Session) -> None:
    """In the dark theme the unchecked "开机自启" box shows its outline on the page; checked, it
    fills with the accent. The toolkit's own box was a near-black square without an edge."""
    s.write_config({"general": {"autoStart": False, "theme": "dark"}})
    start_ready(s)
    open_menu(s)
    s.key("Down", "Return")
    window = s.window(SETTINGS_TITLE)
    s.wait_shown(window)
    wait_for(lambda: s.has_focus(window), what="the settings window focused")
    g = s.x.geometry(window)
    # The right end of the first setting row: page background, the box, nothing else bright.
    x0, y0, width, height = g.x + 540, g.y + 115, 110, 75
    background, accent = (0x0A, 0x16, 0x26), (0x22, 0xD3, 0xEE)

    def pixels(near: bool, colour: Tuple[int, int, int], within: int) -> List[Tuple[int, int]]:
        """The region's pixels whose every channel lies within `within` of `colour` (or not)."""
        raw = s.grab(x0, y0, width, height)
        return [(x0 + n % width, y0 + n // width) for n in range(width * height)
                if near == (max(abs(raw[3 * n + k] - colour[k]) for k in range(3)) <= within)]

    def box_edge() -> List[Tuple[int, int]]:
        """The pixels far from the background once the region shows the dark page (a blank view
        is far from it everywhere) and the box's edge stands out on it; else none."""
        far = pixels(False, background, 63)
        return far if 40 <= len(far) <= 400 else []

    outline = wait_for(box_edge, 30, interval=0.1, what="the unchecked box standing out from the dark page")
    s.screenshot("unchecked")
    centre = (sum(x for x, _ in outline) // len(outline), sum(y for _, y in outline) // len(outline))
    s.xdotool("mousemove", str(centre[0]), str(centre[1]), "click", "1")
    wait_for(lambda: len(pixels(True, accent, 24)) >= 150, 30, interval=0.1,
             what="the checked box filled with the accent")
    s.screenshot("checked")


@case
def window_properties(s: Session) -> None:
    _, box = start_ready(s)
    check(not s.viewable(box), "the box starts hidden")
    show_box(s, box)
    state = s.x.atoms(box, "_NET_WM_STATE")
    for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
        check(atom in state, f"the box must have {atom} (state {state})")
    for atom in ("_NET_WM_STATE_STICKY", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_BELOW",
                 "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"):
        check(atom not in state, f"the box must not have {atom} (state {state})")
    motif = s.x.longs(box, "_MOTIF_WM_HINTS")
    check(len(motif) > 2 and motif[0] & 2 and motif[2] == 0,
          f"the box must have no frame (hints {motif})")
    hints = s.x.longs(box, "WM_NORMAL_HINTS")
    check(len(hints) > 8 and hints[0] & 48 == 48 and hints[5:9] == [600, 400, 600, 400],
          f"the box must not be resizable (hints {hints[:9]})")
    s.key("Escape")
    s.wait_hidden(box)

    open_menu(s)
    s.key("Down", "Return")
    window = s.window(SETTINGS_TITLE)
    s.wait_shown(window)
    state = s.x.atoms(window, "_NET_WM_STATE")
    for atom in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"):
        check(atom not in state, f"settings must not have {atom} (state {state})")
    motif = s.x.longs(window, "_MOTIF_WM_HINTS")
    check(len(motif) < 3 or not motif[0] & 2 or motif[2] != 0,
          f"settings must keep its frame (hints {motif})")
    hints = s.x.longs(window, "WM_NORMAL_HINTS")
    check(len(hints) > 8 and not (hints[0] & 32 and hints[7:9] == hints[5:7]),
          f"settings must be resizable (hints {hints[:9]})")


@case
def quit_from_menu(s: Session) -> None:
    quivo, box = start_ready(s)
    open_menu(s)
    s.key("Down", "Down", "Return")  # "退出"
    check(quivo.wait_exit() == 0, "退出 must end with exit code 0")
    # The final exit event unregisters once more and finds nothing: no warning.
    check("WARN" not in quivo.log(), f"退出 logs no warning: {quivo.log()!r}")
    wait_for(lambda: not s.exists(box), what="the box gone")
    # The hotkey is free again: a new start registers it.
    again, _ = start_ready(s, "again")
    check("Failed to register" not in again.log(), "the hotkey must have been released")


@case
def console_signals(s: Session) -> None:
    for number, name in ((signal.SIGINT, "sigint"), (signal.SIGTERM, "sigterm"),
                         (signal.SIGHUP, "sighup")):
        quivo, _ = start_ready(s, name)
        helpers = descendants(quivo.pid)
        check(len(helpers) >= 2, f"the web processes run ({helpers})")
        os.kill(quivo.pid, number)
        code = quivo.wait_exit()
        check(code == 0, f"{name} must end with exit code 0, not {code}")
        wait_for(lambda: not any(alive(pid) for pid in helpers), what="the web processes to end")
    # Two signals in quick succession: the end steps run twice, still exit code 0.
    quivo, _ = start_ready(s, "twice")
    os.kill(quivo.pid, signal.SIGINT)
    os.kill(quivo.pid, signal.SIGINT)
    code = quivo.wait_exit()
    check(code == 0, f"two signals must end with exit code 0, not {code}")

# ---- Enter right after fast typing or a paste acts on the text typed ----

FAST_ROUNDS = 5


def type_fast(keys: XKeys, text: str, gap: float = 0.004) -> None:
    """Types lower-case letters at a fast typist's speed: one key every few milliseconds."""
    for n, letter in enumerate(text):
        if n:
            time.sleep(gap)
        keys.tap(letter)


def started_entries(s: Session, starts: Path) -> List[str]:
    """The entries started so far, in order: each script notes its name, and whatever reached the
    desktop's opener counts too."""
    names = starts.read_text().split() if starts.exists() else []
    if s.opened_log.exists():
        names += [Path(line).stem for line in s.opened_log.read_text().splitlines()]
    return names


def enter_after_fast_input(s: Session, replace: Callable[[XKeys], None]) -> None:
    """With `zqalpha` listed, the whole text is replaced by `zqbravo` (by `replace`) and Enter
    follows at once: `zqbravo` starts, every time, and `zqalpha` never."""
    folder = s.root / "tools"
    folder.mkdir()
    starts = s.root / "started.txt"
    for name in ("zqalpha", "zqbravo"):
        script = folder / f"{name}.bat"
        script.write_text(f"#!/bin/sh\necho {name} >> '{starts}'\n")
        script.chmod(0o755)
    s.write_config({"general": {"autoStart": False, "searchPaths": [str(folder)]}})
    quivo, box = start_ready(s)
    quivo.wait_log(r"Index built: 27 entries$")
    keys = XKeys(s.display)
    try:
        for round_ in range(FAST_ROUNDS):
            show_box(s, box)
            type_and_wait(s, box, "zqalpha")
            if round_ == 0:
                s.screenshot("listed")
            keys.tap("Control_L", "a")
            replace(keys)
            keys.tap("Return")
            wait_for(lambda: len(started_entries(s, starts)) > round_, 10,
                     what=f"round {round_}: an entry started")
            s.wait_hidden(box)
            names = started_entries(s, starts)
            check(names[round_:] == ["zqbravo"],
                  f"round {round_}: Enter must start zqbravo only, started {names}")
        wait_settled(quivo)
        names = started_entries(s, starts)
        check(names == ["zqbravo"] * FAST_ROUNDS, f"one start per Enter, all zqbravo: {names}")
    finally:
        keys.close()


@case
def enter_after_fast_typing(s: Session) -> None:
    enter_after_fast_input(s, lambda keys: type_fast(keys, "zqbravo"))


@case
def enter_after_paste(s: Session) -> None:
    text = s.root / "clip.txt"
    text.write_text("zqbravo")
    # xclip stays in the foreground and holds the clipboard until the session ends it.
    s._spawn(["xclip", "-quiet", "-selection", "clipboard", "-i", str(text)])
    wait_for(lambda: s.clipboard() == "zqbravo", what="zqbravo on the clipboard")
    enter_after_fast_input(s, lambda keys: keys.tap("Control_L", "v"))


# ---- the box's list scrolled to its end ----

@case
def full_list_end(s: Session) -> None:
    """A list of 30 rows, the most a search answers, walked to its last row with the arrows: that
    row ends above the box's bottom edge, with the list's bottom padding below it, instead of
    on the rounded edge."""
    folder = s.root / "tools"
    folder.mkdir()
    for n in range(30):
        script = folder / f"zqrow{n:02d}.bat"
        script.write_text("#!/bin/sh\n")
        script.chmod(0o755)
    s.write_config({"general": {"autoStart": False, "searchPaths": [str(folder)]}})
    quivo, box = start_ready(s)
    quivo.wait_log(r"Index built: 55 entries$")
    s.xdotool("mousemove", "5", "5")  # no row under the pointer
    show_box(s, box)
    type_and_wait(s, box, "zqrow")
    s.key(*["Down"] * 29)
    g = s.x.geometry(box)
    assert g is not None
    s.wait_drawn(g.x + 16, g.y + g.height - 60, g.width - 32, 56)
    s.screenshot("end")
    # A column through the middle of the rows, from just above the bottom border upwards.
    background, highlight = (0x0A, 0x16, 0x26), (0x0E, 0x20, 0x36)
    column = s.grab(g.x + g.width // 2, g.y + g.height - 60, 1, 59)
    colours = [tuple(column[3 * n:3 * n + 3]) for n in range(59)][::-1]
    gap = next((n for n, colour in enumerate(colours) if colour != background), len(colours))
    check(gap >= 4 and colours[gap] == highlight,
          f"the highlighted last row must end 4 px above the bottom border, the gap is {gap} px "
          f"and then {colours[gap] if gap < len(colours) else None}")


# ---- a damaged index ----

def kept_copies(s: Session) -> List[Path]:
    return sorted(p for p in s.data_dir.glob("quivo.db.corrupt-*")
                  if not p.name.endswith(("-journal", "-wal")))


def damage_page(db: Path, table: str) -> None:
    """Overwrites the first page of `table` in the index with bytes no page may hold."""
    reader = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        (page,) = reader.execute("SELECT rootpage FROM sqlite_schema WHERE name = ?",
                                 (table,)).fetchone()
    finally:
        reader.close()
    with open(db, "r+b") as f:
        f.seek((page - 1) * 4096)
        f.write(b"\xa5" * 4096)


@case
def damaged_index(s: Session) -> None:
    # 5,000 random bytes where the index should be: the start keeps them aside, warns, builds a
    # fresh index, and the box finds and launches entries.
    s.data_dir.mkdir(parents=True)
    damaged = os.urandom(5000)
    (s.data_dir / "quivo.db").write_bytes(damaged)
    quivo, box = start_ready(s)
    copies = kept_copies(s)
    check(len(copies) == 1 and copies[0].read_bytes() == damaged,
          f"the damaged file is kept aside: {copies}")
    quivo.wait_log(r"WARN quivo_lib::db: Index file damaged \(file is not a database\), kept as "
                   + re.escape(str(copies[0])) + "; a fresh index is built$")
    check("Failed to init schema" not in quivo.log(), f"no failure: {quivo.log()!r}")
    show_box(s, box)
    enter_and_wait(s, box, "google", "damaged-index",
                   lambda: s.opened_log.exists() and "https://www.google.com/" in
                   s.opened_log.read_text(), "the web entry to open")

    # Damage found by a search while the program runs: the search answers from the fresh index,
    # which is built at once; the next search finds the entry again.
    damage_page(s.data_dir / "quivo.db", "items")
    show_box(s, box)
    s.type("google")
    quivo.wait_log(r"WARN quivo_lib::db: Index file damaged \(database disk image is malformed\), "
                   r"kept as .*$")
    wait_for(lambda: quivo.log().count("Index built: 25 entries") == 2, what="the second build")
    check(len(kept_copies(s)) == 2, f"the second damage is kept aside too: {kept_copies(s)}")
    s.key("ctrl+a")
    s.opened_log.unlink()
    enter_and_wait(s, box, "google", "damaged-index-later",
                   lambda: s.opened_log.exists() and "https://www.google.com/" in
                   s.opened_log.read_text(), "the web entry to open again")
    check(quivo.running(), "the program is still running")
    os.kill(quivo.pid, signal.SIGTERM)
    check(quivo.wait_exit() == 0, "ends with exit code 0")



# ---- the single instance: a second start at once, and the lock's folder without a runtime folder ----

def on_screen(s: Session, window: int) -> bool:
    g = s.x.geometry(window)
    return bool(g and g.viewable and g.x >= 0 and g.y >= 0 and g.x + g.width <= SCREEN[0]
                and g.y + g.height <= SCREEN[1])


@case
def second_start_at_once(s: Session) -> None:
    # Started twice at once: whichever takes the lock is the instance, and the other finds it
    # while its window and page are still being made. That one wakes it and ends quietly; the box
    # shows, in the middle of the screen, once its page is ready, and takes every key typed.
    first = s.start("first")
    again = s.start("again")
    check(again.started - first.started < 0.3, "the second start came within 0.3 s of the first")
    ended = wait_for(lambda: [q for q in (first, again) if not q.running()], timeout=20,
                     what="one of the two starts to end")
    check(len(ended) == 1, "one of the two starts runs on")
    second = ended[0]
    instance = again if second is first else first
    check(second.process.returncode == 0, "a second start must end with exit code 0")
    check(second.log() == "", f"a second start must log nothing, it wrote: {second.log()!r}")
    box = s.window(BOX_TITLE)
    wait_for(lambda: on_screen(s, box) and s.has_focus(box),
             what="the box on the screen with the keyboard focus")
    g = s.x.geometry(box)
    check((g.x, g.y) == ((SCREEN[0] - g.width) // 2, (SCREEN[1] - g.height) // 2),
          f"the box is centred, not at {g.x}, {g.y}")
    s.screenshot("woken-at-once")
    copy_tool_answer(s, box, "atonce")
    check(instance.running(), "the running instance must stay")


@case
def lock_folder_without_runtime_folder(s: Session) -> None:
    # No runtime folder: the lock and the wake-up socket go to a folder of the temporary folder
    # that only this user can enter. Another user has planted what they could at its names; each
    # such folder is refused with a warning and left as it is, and the next name serves.
    import socket
    import stat
    uid, other = os.geteuid(), 65534
    as_root = uid == 0  # only root can give files away to another user
    tmp = s.root / "tmp"
    tmp.mkdir()
    tmp.chmod(0o1777)  # shared, as /tmp
    decoy = s.root / "decoy"
    decoy.mkdir(mode=0o700)
    lock, wakeup = "Quivo_SingleInstance", "Quivo_SingleInstance.wakeup"
    folders = [tmp / f"quivo-{uid}"] + [tmp / f"quivo-{uid}.{n}" for n in range(1, 10)]

    def private(n: int) -> Path:
        folders[n].mkdir(mode=0o700)
        return folders[n]

    folders[0].symlink_to(decoy, target_is_directory=True)
    refusals = [f"{folders[0]} is a symbolic link"]
    folders[1].mkdir()
    if as_root:
        os.chown(folders[1], other, other)
        refusals.append(f"{folders[1]} belongs to user {other}")
    else:
        folders[1].chmod(0o777)
        refusals.append(f"{folders[1]} is open to others (mode 0777)")
    os.mkfifo(private(2) / lock, 0o600)
    refusals.append(f"{folders[2] / lock} is a FIFO")
    (private(3) / lock).symlink_to(decoy / "planted")
    refusals.append(f"{folders[3] / lock} is a symbolic link")
    theirs = None
    if as_root:
        (private(4) / lock).write_text("x")
        os.chown(folders[4] / lock, other, other)
        refusals.append(f"{folders[4] / lock} belongs to user {other}")
        # Their program listens at the wake-up's name: it must never hear from ours.
        theirs = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        theirs.bind(str(private(5) / wakeup))
        theirs.listen(4)
        theirs.setblocking(False)
        os.chown(folders[5] / wakeup, other, other)
        refusals.append(f"{folders[5] / wakeup} belongs to user {other}")
    chosen = folders[len(refusals)]

    s.env = {**{k: v for k, v in s.env.items() if k != "XDG_RUNTIME_DIR"}, "TMPDIR": str(tmp)}
    try:
        quivo, box = start_ready(s)
        log = quivo.log()
        for refusal in refusals:
            line = ("WARN quivo_lib::single_instance: Refused a folder for the instance lock and "
                    f"wake-up socket: {refusal}\n")
            check(line in log, f"the refusal {refusal!r} is logged: {log!r}")
        check(f"INFO quivo_lib::single_instance: The instance lock and wake-up socket are in "
              f"{chosen}\n" in log, f"the folder used is logged: {log!r}")
        mode = chosen.lstat()
        check(stat.S_ISDIR(mode.st_mode) and stat.S_IMODE(mode.st_mode) == 0o700
              and mode.st_uid == uid, "the folder used is private")
        check((chosen / lock).is_file() and (chosen / wakeup).is_socket(),
              "the lock and the socket are in it")

        # A second start finds the same folder and wakes the instance.
        again = s.start("again")
        check(again.wait_exit() == 0, "a second start must end with exit code 0")
        check(again.log() == "", f"a second start must log nothing, it wrote: {again.log()!r}")
        s.wait_shown(box)
        wait_for(lambda: s.has_focus(box), what="the box to have the keyboard focus")

        # An orderly end removes the socket (the lock file stays: removing it would let two
        # instances lock two different files).
        os.kill(quivo.pid, signal.SIGTERM)
        check(quivo.wait_exit() == 0, "ends with exit code 0")
        check(not (chosen / wakeup).exists() and not (chosen / wakeup).is_symlink(),
              "the socket is removed at an orderly end")
        check((chosen / lock).is_file(), "the lock file stays")

        # What was planted is as it was: nothing was followed, opened for writing or removed.
        check(folders[0].is_symlink() and list(decoy.iterdir()) == [], "the link is untouched")
        check(list(folders[1].iterdir()) == [], "the foreign folder is untouched")
        check(stat.S_ISFIFO((folders[2] / lock).lstat().st_mode), "the FIFO is untouched")
        check((folders[3] / lock).is_symlink() and not (decoy / "planted").exists(),
              "the planted link is not followed")
        if as_root:
            check((folders[4] / lock).stat().st_uid == other, "their file is untouched")
            check((folders[5] / wakeup).lstat().st_uid == other, "their socket is untouched")
            try:
                theirs.accept()
                raise E2EFailure("their socket was connected to")
            except BlockingIOError:
                pass
    finally:
        if theirs is not None:
            theirs.close()

# ---- every key arrives after every kind of hide ----

ROUNDS = 20
HIDES = ("escape", "enter_copy", "enter_launch", "blur", "hotkey", "tray")
WORLDS = {"openbox": "openbox", "icewm": "icewm", "nowm": None}


def copy_tool_answer(s: Session, box: int, token: str) -> None:
    """Types a tool call whose answer depends on every key, then Enter, and checks the copied
    answer: a key lost, doubled or swapped anywhere changes it. The answer to the whole text is
    awaited first (the page answers after a pause in typing, and Enter copies what is shown)."""
    s.type("=base64:" + token)
    s.wait_drawn(*below_input(s, box))
    want = base64.b64encode(token.encode()).decode()
    for _ in range(5):
        s.key("Return")
        try:
            wait_for(lambda: s.clipboard() == want, timeout=1.0, what="the answer copied")
            s.wait_hidden(box)
            return
        except E2EFailure:
            if not s.viewable(box):
                break
    raise E2EFailure(f"typed =base64:{token}, but the box did not copy {want!r} "
                     f"(clipboard {s.clipboard()!r})")


def keys_after_hides(s: Session, hide: str) -> None:
    folder = s.root / "tools"
    folder.mkdir()
    launched = s.root / "launched.txt"
    marker = folder / "marker.bat"
    marker.write_text(f"#!/bin/sh\necho started >> '{launched}'\n")
    marker.chmod(0o755)
    s.write_config({"general": {"autoStart": False, "searchPaths": [str(folder)]}})
    other = s._spawn(["xmessage", "-geometry", "240x80+40+640", "another window"])
    quivo, box = start_ready(s)
    quivo.wait_log(r"Index built: 26 entries$")
    icon = s.tray_icon()
    other_window = wait_for(lambda: (s.x.find_by_name("xmessage") or [None])[0],
                            what="the other window")

    missed = []

    def show() -> None:
        # A press that shows nothing is a fault of its own (a missed toggle), not what this case
        # checks: it is pressed once more and counted in the output.
        for attempt in range(2):
            if hide == "tray":
                s.click(icon, 1)
            else:
                s.key("alt+space")
            try:
                s.wait_shown(box, timeout=4.0)
                break
            except E2EFailure:
                if attempt == 1:
                    raise
                missed.append(round_)
        wait_for(lambda: s.has_focus(box), what="the box to have the keyboard focus")

    for round_ in range(ROUNDS):
        show()
        if hide == "escape":
            s.key("Escape")
        elif hide == "enter_copy":
            copy_tool_answer(s, box, f"c{round_}")
        elif hide == "enter_launch":
            s.type("marker")
            runs = round_ + 1
            for _ in range(5):
                s.key("Return")
                try:
                    wait_for(lambda: launched.exists() and
                             len(launched.read_text().splitlines()) >= runs, timeout=1.0,
                             what="marker.bat started")
                    break
                except E2EFailure:
                    check(s.viewable(box), "Enter on the listed marker.bat must start it")
            check(len(launched.read_text().splitlines()) == runs, "started once per Enter")
        elif hide == "blur":
            s.click(other_window, 1)
            if s.window_manager is None:  # nobody moves the focus on a click but a WM
                s.xdotool("windowfocus", str(other_window))
        elif hide == "hotkey":
            s.type("x")  # not empty: the focus moving away would not hide it
            s.key("alt+space")
        elif hide == "tray":
            s.type("x")
            s.click(icon, 1)
        s.wait_hidden(box)
        check(quivo.running(), "the program runs on")

        show()
        if hide in ("hotkey", "tray"):
            s.key("BackSpace")  # the shell's hide keeps the text; the first key removes it
        copy_tool_answer(s, box, f"k{round_}")
    check(other.poll() is None, "the other window stays")
    if missed:
        print(f"presses that showed nothing, in rounds {missed}")


def _keys_case(hide: str, world: str) -> None:
    name = f"keys_after_{hide}_{world}"
    CASES[name] = lambda s: keys_after_hides(s, hide)
    WINDOW_MANAGERS[name] = WORLDS[world]


for _hide in HIDES:
    for _world in WORLDS:
        _keys_case(_hide, _world)


# ---- quick toggles: every press takes effect, in order ----

QUICK_ROUNDS = 32
QUICK_GAPS = (0.02, 0.1)  # seconds from one press of the hotkey to the next


def quick_toggles(s: Session) -> None:
    """Alt+Space pressed again 20 ms or 100 ms after the press that hid the box, before the
    window manager (if any) has finished with the hide. From a shown box, two presses end with
    the box shown, focused and taking every key typed; three end with it hidden for good."""
    quivo, box = start_ready(s)
    keys = XKeys(s.display)
    s.x.watch_maps(box)
    try:
        show_box(s, box)
        for round_ in range(QUICK_ROUNDS):
            gap = QUICK_GAPS[round_ % 2]
            presses = 2 + (round_ // 2) % 2
            s.x.map_events()  # those of the shows and hides before
            for n in range(presses):
                if n:
                    time.sleep(gap)
                keys.tap("Alt_L", "space")
            what = f"round {round_}: {presses} presses {gap * 1000:.0f} ms apart"
            if presses % 2 == 0:
                # Shown again after the hide, not still shown from before it: the keys are
                # typed once the box is back.
                seen: List[str] = []

                def shown_again() -> bool:
                    seen.extend(s.x.map_events())
                    return seen[-2:] == ["unmap", "map"]

                try:
                    wait_for(shown_again, timeout=5.0, interval=0.005,
                             what="the box hidden and shown again")
                    wait_for(lambda: s.has_focus(box), timeout=5.0, what="the keyboard focus")
                except E2EFailure as error:
                    raise E2EFailure(f"{what} must leave the box shown and focused: {error}")
                try:
                    copy_tool_answer(s, box, f"q{round_}")  # hides it again
                except E2EFailure as error:
                    raise E2EFailure(f"{what}: keys typed into the box must all arrive: {error}")
            else:
                try:
                    s.wait_hidden(box, timeout=5.0)
                except E2EFailure as error:
                    raise E2EFailure(f"{what} must leave the box hidden: {error}")
                wait_settled(quivo, quiet=0.3)
                check(not s.viewable(box), f"{what}: the box must stay hidden")
            check(quivo.running(), "the program runs on")
            show_box(s, box)
    finally:
        keys.close()


for _world in WORLDS:
    CASES[f"quick_toggles_{_world}"] = quick_toggles
    WINDOW_MANAGERS[f"quick_toggles_{_world}"] = WORLDS[_world]


def build_folder(program: str) -> Optional[Path]:
    """The CMake build folder the program was built in (the one that holds CMakeCache.txt)."""
    for folder in Path(program).resolve().parents:
        if (folder / "CMakeCache.txt").is_file():
            return folder
    return None


def end_on_sigterm(number: int, _frame) -> None:
    """Ended by SIGTERM, as by Ctrl-C, a case still ends its world (the `finally` of main); a
    second signal does not cut that short."""
    signal.signal(number, signal.SIG_IGN)
    sys.exit(128 + number)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the quivo program")
    parser.add_argument("--invoke", help="the quivo-invoke program")
    parser.add_argument("--output", help="screenshot folder")
    parser.add_argument("--list", action="store_true", help="list the cases")
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    args = parser.parse_args()
    if args.list:
        print("\n".join(sorted(CASES)))
        return 0
    if not (args.case and args.program and args.invoke):
        parser.error("a case, --program and --invoke are needed")
    if args.output is None:
        build = build_folder(args.program)
        if build is None:
            parser.error("--output is needed: the program is not in a CMake build folder")
        args.output = str(build / "tests" / "e2e" / "output")
    signal.signal(signal.SIGTERM, end_on_sigterm)
    session = Session(os.path.abspath(args.program), os.path.abspath(args.invoke),
                      Path(args.output), args.case,
                      window_manager=WINDOW_MANAGERS.get(args.case, "openbox"))
    try:
        CASES[args.case](session)
        print(f"{args.case}: passed")
        return 0
    except Exception:  # report everything, then clean up
        traceback.print_exc()
        try:
            print(f"screenshot: {session.screenshot('failure')}")
        except Exception:
            pass
        for log in sorted(session.root.glob("*.log")):
            print(f"--- {log.name}\n{log.read_text(errors='replace')}")
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
