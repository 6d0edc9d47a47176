#!/usr/bin/env python3
"""scripts/setup with stand-ins for dpkg-query, apt-get, sudo and sleep put first on PATH:
every package reads as missing, and apt-get answers as if another package manager held its
lock for a given number of calls."""
import os
import subprocess
import sys
import tempfile
import unittest

SETUP = sys.argv.pop(1)

LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"


class SetupLockTest(unittest.TestCase):
    def run_setup(self, locked_calls, other_error="", wait=None):
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = os.path.join(tmp, "bin")
            os.mkdir(bin_dir)
            calls = os.path.join(tmp, "calls")
            stubs = {
                "dpkg-query": "exit 1\n",
                "sudo": 'exec "$@"\n',
                "sleep": "exit 0\n",
                "apt-get": (
                    f'echo "$*" >> "{calls}"\n'
                    f'n=$(wc -l < "{calls}")\n'
                    f'if [ "$n" -le {locked_calls} ]; then printf "%s" "{LOCKED.strip()}" >&2; exit 100; fi\n'
                    + (f'echo "{other_error}" >&2; exit 100\n' if other_error else "exit 0\n")
                ),
            }
            for name, body in stubs.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n" + body)
                os.chmod(path, 0o755)
            env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
            if wait is not None:
                env["TOVIK_APT_LOCK_WAIT"] = str(wait)
            result = subprocess.run(["bash", SETUP], env=env, capture_output=True, text=True, timeout=60)
            with open(calls) as f:
                made = f.read().splitlines()
            return result, made

    def test_waits_while_another_package_manager_holds_the_lock(self):
        result, calls = self.run_setup(locked_calls=3)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("waiting for another package manager", result.stderr)
        self.assertEqual([c.split()[-1] for c in calls[:4]], ["update"] * 4)
        self.assertIn(" install -y --no-install-recommends ", calls[4])
        self.assertEqual(len(calls), 5)
        # apt-get itself waits for the dpkg lock, as long as the script does.
        for call in calls:
            self.assertTrue(call.startswith("-o DPkg::Lock::Timeout=600 "), call)

    def test_the_wait_is_bounded(self):
        result, calls = self.run_setup(locked_calls=1000, wait=0)
        self.assertEqual(result.returncode, 1)
        self.assertIn("still holds its lock", result.stderr)
        self.assertEqual(len(calls), 1)

    def test_other_failures_end_the_run_at_once(self):
        result, calls = self.run_setup(locked_calls=0, other_error="E: Unable to locate package nothing")
        self.assertEqual(result.returncode, 1)
        self.assertIn("Unable to locate package", result.stderr)
        self.assertIn("installing", result.stderr)
        self.assertEqual(len(calls), 1)


if __name__ == "__main__":
    unittest.main()
