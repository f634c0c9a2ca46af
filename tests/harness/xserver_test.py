#!/usr/bin/env python3
"""The tests' X server (tests/support/xserver.py) leaves no socket behind: ended, killed when it
does not end, or killed together with the run that started it (removed at the next start); and it
removes nothing that is not its own or that still runs."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "support"))

import xserver  # noqa: E402
from xserver import SOCKETS, XServer, remove_leftovers  # noqa: E402

OPTIONS = ["-screen", "0", "640x480x24", "-nolisten", "tcp"]


def socket_of(number: int) -> Path:
    return SOCKETS / f"X{number}"


def accepts(number: int) -> bool:
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(str(socket_of(number)))
        except OSError:
            return False
    return True


def left_behind(number: int, pid: int) -> bool:
    """Whether the ended server `pid` left its socket or lock file at display `number`. Servers of
    the harnesses running beside this test may take the display as soon as it is free: a socket
    that accepts, or a lock file of another process, is theirs."""
    if socket_of(number).exists() and not accepts(number):
        return True
    try:
        return Path(f"/tmp/.X{number}-lock").read_text().strip() == str(pid)
    except OSError:
        return False


class XServerTest(unittest.TestCase):
    def setUp(self):
        # Records of this test's own: the harnesses that run beside it never see its servers.
        self.records = Path(tempfile.mkdtemp(prefix="quivo-xserver-test-"))
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.close()
        for record in self.records.iterdir():
            record.unlink()
        self.records.rmdir()

    def start(self) -> XServer:
        server = XServer(OPTIONS, self.records)
        self.servers.append(server)
        return server

    def test_ended_it_leaves_nothing(self):
        server = self.start()
        number, pid = server.number, server.process.pid
        self.assertTrue(accepts(number))
        self.assertEqual((self.records / f"X{number}").read_text(), f"{pid}\n")
        server.close()
        self.assertFalse(left_behind(number, pid))
        self.assertFalse((self.records / f"X{number}").exists())

    def test_a_server_that_does_not_end_is_killed_and_its_socket_removed(self):
        server = self.start()
        number, process = server.number, server.process
        os.kill(process.pid, signal.SIGSTOP)  # SIGTERM stays pending
        server.close(timeout=0.5)
        self.assertEqual(process.returncode, -signal.SIGKILL)
        self.assertFalse(left_behind(number, process.pid))

    @staticmethod
    def kill(server: XServer) -> int:
        """Kills the server as its run would be killed at a time limit; returns its display."""
        server.process.kill()
        server.process.wait()
        server.process = None
        return server.number

    def test_what_a_killed_run_left_goes_at_the_next_start(self):
        server = self.start()
        with xserver.starts_held():  # no harness's server takes the display meanwhile
            number = self.kill(server)
            self.assertTrue(socket_of(number).is_socket(), "the killed server left its socket")
            self.assertFalse(accepts(number))
            self.assertEqual(remove_leftovers(self.records), [number])
            self.assertFalse(socket_of(number).exists())
        self.assertFalse((self.records / f"X{number}").exists())

        # The next start does it.
        number = self.kill(self.start())
        record = self.records / f"X{number}"
        self.assertTrue(record.exists())
        later = self.start()
        if later.number != number:
            self.assertFalse(record.exists())
            self.assertFalse(socket_of(number).exists() and not accepts(number))
        else:
            self.assertEqual(record.read_text(), f"{later.process.pid}\n")
        self.assertTrue(accepts(later.number))

    def test_a_running_server_and_sockets_of_others_stay(self):
        running = self.start()
        # A socket nobody listens on, left by a server this module did not start.
        foreign = next(n for n in range(700, 800) if not socket_of(n).exists()
                       and not Path(f"/tmp/.X{n}-lock").exists())
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as left:
            left.bind(str(socket_of(foreign)))
        try:
            with xserver.starts_held():
                self.assertEqual(remove_leftovers(self.records), [])
            self.assertTrue(accepts(running.number))
            self.assertTrue((self.records / f"X{running.number}").exists())
            self.assertTrue(socket_of(foreign).is_socket())
        finally:
            socket_of(foreign).unlink()

    def test_the_command_runs_on_the_server_and_its_exit_code_is_kept(self):
        for command, code in (("exit 3", 3), ("kill -TERM $$", 128 + signal.SIGTERM)):
            with self.subTest(command=command):
                done = subprocess.run(
                    [sys.executable, xserver.__file__, *OPTIONS, "--", "sh", "-c",
                     f'xdpyinfo >/dev/null && echo "$DISPLAY" && {command}'],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, code, done.stderr)
                display = done.stdout.strip()
                self.assertRegex(display, r"^:\d+$")
                number = int(display[1:])
                self.assertFalse(socket_of(number).exists() and not accepts(number))


if __name__ == "__main__":
    unittest.main()
