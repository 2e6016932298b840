"""ddectl and velmo-feed start without Qt: neither the programs nor any library that the loader
brings in for them is Qt's or ICU's, which cost most of a short run's time."""

import os
import re
import subprocess
import unittest

BIN = os.environ["VELMO_BIN_DIR"]
TOOLKIT = re.compile(r"^(libQt|libicu)")


def needed(path):
    """The libraries that the program names itself (readelf -d NEEDED)."""
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic.stdout)


def loaded(path):
    """Every library that the loader maps for the program, theirs too (ldd)."""
    listing = subprocess.run(["ldd", path], capture_output=True, text=True, check=True)
    return [line.split()[0] for line in listing.stdout.splitlines() if line.strip()]


class ToolLinks(unittest.TestCase):
    def test_no_qt_and_no_icu(self):
        for tool in ("ddectl", "velmo-feed"):
            with self.subTest(tool):
                path = os.path.join(BIN, tool)
                names = needed(path)
                self.assertIn("libsystemd.so.0", names)
                self.assertEqual([name for name in names if TOOLKIT.match(name)], [])
                everything = loaded(path)
                self.assertIn("libsystemd.so.0", everything)
                self.assertEqual([name for name in everything if TOOLKIT.match(name)], [])


if __name__ == "__main__":
    unittest.main()
