"""Velmo's map to a person who does not see it: on the tests' own X server and
session bus, each acknowledged frame changes the map's accessible description,
and a screen reader listening on AT-SPI hears of each change."""

import json
import os
import selectors
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, kill, wait_for  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]
MAP = "Map of received positions"


def frame(latitude, longitude, label):
    body = f"0 {latitude:.5f} {longitude:.5f} {label} A TAG"
    checksum = 0
    for byte in body.encode("cp1252"):
        checksum ^= byte
    return f"{body} {checksum:02X}"


class Listener:
    def __init__(self, desktop):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "description_listener.py"), "Velmo"],
            env=desktop.env, stdout=subprocess.PIPE, text=True)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def next_line(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.selector.select(deadline - time.monotonic()):
                return self.process.stdout.readline().rstrip("\n")
        return None

    def next_change_of(self, name):
        while (line := self.next_line()) is not None:
            change = json.loads(line)
            if change["name"] == name:
                return change["description"]
        return None

    def close(self):
        kill(self.process)


class MapAccessibilityTests(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        velmo = self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.DEVNULL)
        self.addCleanup(kill, velmo)
        self.velmo = Program(self.desktop, "Velmo", "Velmo")

    def execute(self, command):
        result = subprocess.run([os.path.join(BIN, "dde_probe"), "DDEServer_VELMO", "execute", command,
                                 "leave"], env=self.desktop.env, capture_output=True, text=True,
                                timeout=30)
        return result.stdout.splitlines()

    def test_each_acknowledged_frame_is_announced(self):
        # Once drawn, the map tells its scale too, and that stays while the view does.
        wait_for(lambda: any("; scale bar " in found["description"]
                             for found in self.velmo.find("filler", MAP)), "the map's scale told")
        [map_view] = self.velmo.find("filler", MAP)
        self.assertRegex(map_view["description"],
                         r"^No markers; scale bar [0-9.]+ nmi, [0-9.]+ k?m at [0-9]+°[NS]?$")
        scale = map_view["description"].removeprefix("No markers")
        listener = Listener(self.desktop)
        self.addCleanup(listener.close)
        self.assertEqual(listener.next_line(), "listening")

        self.assertIn("acknowledged", self.execute(frame(10, 20, "ONE")))
        self.assertEqual(listener.next_change_of(MAP),
                         "1 marker; last: ONE at 10.00000, 20.00000; legend: Passenger (circle)"
                         + scale)
        # A refused frame changes nothing; the next acknowledged one is heard.
        self.assertIn("not processed", self.execute(frame(95, 20, "OFF")))
        self.assertIn("acknowledged", self.execute(frame(11, 21, "TWO")))
        self.assertEqual(listener.next_change_of(MAP),
                         "2 markers; last: TWO at 11.00000, 21.00000; legend: Passenger (circle)"
                         + scale)


if __name__ == "__main__":
    unittest.main()
