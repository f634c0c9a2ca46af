#!/usr/bin/env python3
"""A virtual X server of the tests' own, that leaves nothing behind.

    xserver.py [XVFB_OPTION...] -- COMMAND [ARG...]

runs COMMAND with DISPLAY set to a new Xvfb (started with the options given) and ends the server
after it; the exit code is COMMAND's. As a module, XServer does the same for the end-to-end
harness.

Xvfb picks a free display itself (-displayfd) and, started so, takes no lock file
(/tmp/.X<n>-lock); what it leaves when it is killed is its socket, /tmp/.X11-unix/X<n>. So the
server is ended with SIGTERM, which it answers by removing its socket, and waited for; only when
it does not end in time is it killed, and then its socket removed here. A run that was itself
killed (a test's time limit) cannot do that: each server started here is recorded (display
number and process id, in a folder of the user's in the temporary folder), and the next start
removes the socket of every recorded server whose process has ended, when nothing listens on it
any more. Nothing else is touched: not the sockets or locks of servers this module did not start,
not those of a server that still runs."""

import contextlib
import errno
import fcntl
import os
import signal
import socket
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Iterator, List, Optional

SOCKETS = Path("/tmp/.X11-unix")


def default_records() -> Path:
    return Path(tempfile.gettempdir()) / f"quivo-xservers-{os.getuid()}"


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _listening(path: Path) -> bool:
    """Whether a server accepts connections on this socket (a refused connection: nobody)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        probe.settimeout(2)
        try:
            probe.connect(str(path))
        except OSError as error:
            return error.errno not in (errno.ECONNREFUSED, errno.ENOENT, errno.ENOTSOCK)
    return True


def _remove_socket(number: int) -> None:
    path = SOCKETS / f"X{number}"
    if path.is_socket() and not _listening(path):
        with contextlib.suppress(FileNotFoundError, PermissionError):
            path.unlink()


def _own_folder(folder: Path) -> Path:
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    if folder.stat().st_uid != os.getuid():
        raise RuntimeError(f"{folder} belongs to another user")
    return folder


@contextlib.contextmanager
def starts_held() -> Iterator[None]:
    """Held by this process alone: the starts and clean-ups of the harnesses that run side by
    side (ctest -j) take turns, so that none removes a socket that another's server just made."""
    with open(_own_folder(default_records()) / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def remove_leftovers(records: Optional[Path] = None) -> List[int]:
    """Removes what the recorded servers that no longer run left; returns their displays. To be
    called with starts_held()."""
    records = _own_folder(records or default_records())
    removed = []
    for record in sorted(records.glob("X*")):
        try:
            number = int(record.name[1:])
            pid = int(record.read_text().strip())
        except (OSError, ValueError):
            continue
        if _alive(pid):
            continue  # still running: another run's server, or ours not yet ended
        _remove_socket(number)
        with contextlib.suppress(FileNotFoundError):
            record.unlink()
        removed.append(number)
    return removed


class XServer:
    def __init__(self, options: List[str], records: Optional[Path] = None):
        self._records = records or default_records()
        self.process: Optional[subprocess.Popen] = None
        with starts_held():
            remove_leftovers(self._records)
            read_end, write_end = os.pipe()
            try:
                self.process = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), *options], pass_fds=[write_end],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
            finally:
                os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            if not number.isdigit():
                self.close()
                raise RuntimeError("Xvfb did not report its display")
            self.number = int(number)
            self._record = self._records / f"X{self.number}"
            self._record.write_text(f"{self.process.pid}\n")

    @property
    def display(self) -> str:
        return f":{self.number}"

    def close(self, timeout: float = 10.0) -> None:
        """Ends the server with SIGTERM (it removes its socket then); kills it only when it does
        not end within `timeout` seconds, and then removes its socket here."""
        process, self.process = self.process, None
        if process is None:
            return
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if hasattr(self, "number"):
            with starts_held():
                _remove_socket(self.number)
                with contextlib.suppress(FileNotFoundError):
                    self._record.unlink()

    def __enter__(self) -> "XServer":
        return self

    def __exit__(self, *_) -> None:
        self.close()


def main(argv: List[str]) -> int:
    if "--" not in argv or argv.index("--") == len(argv) - 1:
        print(__doc__, file=sys.stderr)
        return 64
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    with XServer(options) as server:
        child = subprocess.Popen(command, env={**os.environ, "DISPLAY": server.display})
        # Asked to end (Ctrl-C, a SIGTERM), the command ends first; the server after it.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, lambda sig, _: child.send_signal(sig))
        code = child.wait()
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
