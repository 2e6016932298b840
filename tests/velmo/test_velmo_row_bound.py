"""The bound of Velmo's table is a setting: on the tests' own X server and session bus,
a Velmo whose fresh XDG_CONFIG_HOME bounds the table to a few rows keeps only those and
says in its status bar that the oldest went; a bound that is no positive whole number is
said on standard error and the usual bound is kept."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, kill, wait_for  # noqa: E402
from test_velmo_map_a11y import frame  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]


class RowBoundTests(unittest.TestCase):
    def start_velmo(self, bound):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        config_home = self.desktop.fresh_config_home()
        os.makedirs(os.path.join(config_home, "velmo"))
        with open(os.path.join(config_home, "velmo", "Velmo.conf"), "w") as settings:
            settings.write(f"[table]\nmaximumRows={bound}\n")
        self.errors = os.path.join(self.desktop.runtime_dir, "velmo-errors")
        with open(self.errors, "w") as errors:
            velmo = self.desktop.start([os.path.join(BIN, "Velmo")],
                                       env={"XDG_CONFIG_HOME": config_home},
                                       stdout=subprocess.DEVNULL, stderr=errors)
        self.addCleanup(kill, velmo)
        self.velmo = Program(self.desktop, "Velmo", "Velmo")

    def send(self, count):
        for i in range(count):
            result = subprocess.run([os.path.join(BIN, "dde_probe"), "DDEServer_VELMO", "execute",
                                     frame(10 + i, 20, f"L{i}"), "leave"],
                                    env=self.desktop.env, capture_output=True, text=True,
                                    timeout=30)
            self.assertIn("acknowledged", result.stdout.splitlines())

    def status_with(self, text):
        found = []

        def shown():
            found[:] = [item["name"] for item in self.velmo.find("label") if text in item["name"]]
            return found

        wait_for(shown, f"a status reading {text!r}")
        return found[0]

    def test_a_small_bound_is_kept(self):
        self.start_velmo(3)
        self.send(5)
        self.status_with("5 requests, 0 not processed  ·  the oldest 2 rows dropped, 3 kept")
        with open(self.errors) as errors:
            self.assertNotIn("maximumRows", errors.read())

    def test_a_bound_that_is_no_positive_number_is_said_and_the_usual_one_kept(self):
        for bound in ("0", "lots"):
            with self.subTest(bound=bound):
                self.start_velmo(bound)
                with open(self.errors) as errors:
                    said = errors.read()
                self.assertIn('table/maximumRows in ', said)
                self.assertIn(f'is "{bound}", not a positive whole number; the table keeps at '
                              f'most 100000 rows', said)
                self.send(2)
                status = self.status_with("2 requests")
                self.assertNotIn("dropped", status)
                self.desktop.close()


if __name__ == "__main__":
    unittest.main()
