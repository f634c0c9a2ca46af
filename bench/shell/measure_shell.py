#!/usr/bin/env python3
"""How fast the program is ready and answers its hotkey, and how much memory it holds idle.

    bench/shell/measure_shell.py build/src/shell/quivo build/src/core/quivo-invoke [RUNS]

Each run starts the program in the end-to-end world of tests/e2e (own Xvfb, openbox, trayer,
temporary folders) and measures:
  - start to tray ready: from starting the process to its tray icon shown in the tray host;
  - hotkey to box shown: from the Alt+Space key press (sent through XTest) to the box mapped,
    ten presses per run (each followed by a hide);
  - idle PSS: the proportional set size of the program and all its processes (web processes
    included), once it has settled after start with the box never shown, and again after the box
    has been shown and hidden ten times.
It prints the median, minimum and maximum over the runs."""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from cases import wait_settled  # noqa: E402
from harness import BOX_TITLE, Session, descendants, wait_for  # noqa: E402
from xkeys import XKeys  # noqa: E402


class Keyboard(XKeys):
    def alt_space(self) -> float:
        """Presses Alt+Space; returns the time the keys reached the X server."""
        self.tap("Alt_L", "space")
        return time.monotonic()


def pss_mib(pid: int) -> float:
    total_kib = 0
    for each in [pid, *descendants(pid)]:
        try:
            for line in Path(f"/proc/{each}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total_kib += int(line.split()[1])
        except OSError:
            pass
    return total_kib / 1024


def one_run(program: str, invoke: str, output: Path) -> dict:
    session = Session(program, invoke, output, "bench")
    try:
        started = time.monotonic()
        quivo = session.start()
        session.tray_icon()
        tray_ready = time.monotonic() - started
        quivo.wait_log(r"Index built: \d+ entries$")
        wait_settled(quivo, quiet=1.0)
        idle_fresh = pss_mib(quivo.pid)
        box = session.window(BOX_TITLE)
        keyboard = Keyboard(session.display)
        shown = []
        try:
            for _ in range(10):
                pressed = keyboard.alt_space()
                wait_for(lambda: session.viewable(box), 10, interval=0.001, what="the box")
                shown.append(time.monotonic() - pressed)
                wait_settled(quivo, quiet=0.3)
                keyboard.alt_space()
                session.wait_hidden(box)
                wait_settled(quivo, quiet=0.3)
        finally:
            keyboard.close()
        wait_settled(quivo, quiet=1.0)
        return {"tray": tray_ready, "shown": statistics.median(shown), "pss_fresh": idle_fresh,
                "pss_used": pss_mib(quivo.pid)}
    finally:
        session.close()


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__)
        return 64
    program, invoke = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    output = Path(__file__).resolve().parent / "output"
    results = [one_run(program, invoke, output) for _ in range(runs)]

    def row(label: str, key: str, unit: str, scale: float = 1.0) -> None:
        values = [r[key] * scale for r in results]
        print(f"{label:<34} median {statistics.median(values):8.1f} {unit}   "
              f"min {min(values):8.1f}   max {max(values):8.1f}")

    print(f"{runs} runs")
    row("start to tray ready", "tray", "ms", 1000)
    row("hotkey to box shown (median of 10)", "shown", "ms", 1000)
    row("idle PSS after start", "pss_fresh", "MiB")
    row("idle PSS after 10 shows", "pss_used", "MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
