#!/usr/bin/env python3
"""scripts/ctest-results counts a ctest run test by test (a skipped test is not a pass), and
scripts/check-format fails on a tracked file that drifts from the root .clang-format."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("QUIVO_CMAKE", "cmake")
CTEST = os.environ.get("QUIVO_CTEST", "ctest")

# name, command, test properties, how scripts/test must count it
CTEST_CASES = [
    ("passes", "true", "", "passed"),
    ("fails", "false", "", "failed"),
    ("times_out", "sleep 10", "TIMEOUT 1", "failed"),
    ("program_missing", "/nonexistent/program", "", "failed"),
    ("skips_by_code", 'sh -c "exit 77"', "SKIP_RETURN_CODE 77", "skipped"),
    # As gtest_discover_tests marks a GTEST_SKIP.
    ("skips_by_output", "sh -c \"echo '[  SKIPPED ] needs root'\"",
     'SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]"', "skipped"),
    ("disabled", "true", "DISABLED TRUE", "skipped"),
]


class CtestResults(unittest.TestCase):
    def test_counts_each_test_by_its_status(self):
        with tempfile.TemporaryDirectory(prefix="quivo-ctest-results-") as work:
            source, build = Path(work) / "source", Path(work) / "build"
            source.mkdir()
            lines = ["cmake_minimum_required(VERSION 3.21)", "project(fixture NONE)",
                     "enable_testing()"]
            for name, command, properties, _ in CTEST_CASES:
                lines.append(f"add_test(NAME {name} COMMAND {command})")
                if properties:
                    lines.append(f"set_tests_properties({name} PROPERTIES {properties})")
            (source / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
            subprocess.run([CMAKE, "-S", source, "-B", build], check=True,
                           stdout=subprocess.DEVNULL)
            junit = Path(work) / "results.xml"
            subprocess.run([CTEST, "--test-dir", build, "--output-junit", junit, "-j", "4"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            done = subprocess.run([ROOT / "scripts" / "ctest-results", junit],
                                  capture_output=True, text=True, check=True)
        first, *skipped = done.stdout.splitlines()
        kinds = [kind for *_, kind in CTEST_CASES]
        self.assertEqual(first, " ".join(str(kinds.count(k))
                                         for k in ("passed", "failed", "skipped")))
        self.assertEqual(sorted(line.split(" ")[0] for line in skipped),
                         sorted(name for name, *_, kind in CTEST_CASES if kind == "skipped"))
        self.assertIn("skips_by_code (SKIP_RETURN_CODE=77)", skipped)

    def test_no_tests_counts_nothing(self):
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as junit:
            junit.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                        '<testsuite name="(empty)" tests="0" failures="0"/>\n')
            junit.flush()
            done = subprocess.run([ROOT / "scripts" / "ctest-results", junit.name],
                                  capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout, "0 0 0\n")

    def test_an_unreadable_file_is_an_error(self):
        with tempfile.NamedTemporaryFile("w", suffix=".xml") as junit:
            junit.write("<testsuite")
            junit.flush()
            done = subprocess.run([ROOT / "scripts" / "ctest-results", junit.name],
                                  capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")


TIDY = "int add(int a, int b) {\n  return a + b;\n}\n"
DRIFT = "int add(int a, int b) { return a + b; }\n"


class CheckFormat(unittest.TestCase):
    def check(self, files: dict, tracked: list) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory(prefix="quivo-check-format-") as work:
            subprocess.run(["git", "init", "-q", work], check=True)
            shutil.copy(ROOT / ".clang-format", work)
            for name, text in files.items():
                (Path(work) / name).parent.mkdir(parents=True, exist_ok=True)
                (Path(work) / name).write_text(text)
            subprocess.run(["git", "-C", work, "add", *tracked], check=True)
            return subprocess.run([ROOT / "scripts" / "check-format", work],
                                  capture_output=True, text=True)

    def test_tidy_files_pass(self):
        done = self.check({"a.cpp": TIDY, "include/a.hpp": TIDY}, ["a.cpp", "include/a.hpp"])
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(done.stdout, "format: ok (2 files)\n")

    def test_a_drifting_file_fails_and_is_named(self):
        for drifting in ("b.cpp", "src/b.hpp", "b.h"):
            with self.subTest(drifting=drifting):
                done = self.check({"a.cpp": TIDY, drifting: DRIFT}, ["a.cpp", drifting])
                self.assertEqual(done.returncode, 1)
                self.assertIn("format: FAILED (1 of 2 files drift", done.stdout)
                self.assertIn(f"  {drifting}\n", done.stdout)
                self.assertNotIn("a.cpp", done.stdout)

    def test_only_tracked_files_count(self):
        done = self.check({"a.cpp": TIDY, "scratch.cpp": DRIFT}, ["a.cpp"])
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()
