"""Target records to the real Velmo, on the tests' own X server and session bus: a batch with
one bad record is answered not processed with the count in the status word's low byte, the
refusal can be requested, the format is named, one marker stands for each identity (also when
its name comes later, and apart from a frame's label of the same text), the target list, read
as a table, holds one row per identity, and each record is a row of the CSV log; an impossible
jump is refused and kept out of "Fit all markers"."""

import configparser
import csv
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, kill, wait_for  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]
MAP = "Map of received positions"
LOG_HEADER = ["time", "client", "verdict", "reason", "lat", "lon", "label", "category", "tag",
              "command"]
FIELDS = "version=1;fields=id,lat,lon,name,cog,sog,heading,type,status,time,category,own"
# The positions of a harbour's real AIS recording (signalk-nais300-merrimac.log): seven vessels
# at Harlingen, and the one impossible report, a vessel in Burkina Faso. In the recording that
# report is the vessel's only one; here the vessel reports from the harbour first, so that the
# report is a jump.
HARBOUR = [("244670166", 53.139813, 5.381047), ("244730429", 53.193497, 5.438065),
           ("244710052", 53.17, 5.412492), ("319425000", 53.186895, 5.428812),
           ("244690118", 53.175223, 5.404485), ("246326000", 53.174635, 5.413868),
           ("244296000", 53.189385, 5.435342)]
AFRICA = "id=mmsi:319573000;lat=11.185183;lon=-1.185183;name=MAIDELLE;category=cargo"


def frame(latitude, longitude, label):
    body = f"0 {latitude:.5f} {longitude:.5f} {label} A TAG"
    checksum = 0
    for byte in body.encode("cp1252"):
        checksum ^= byte
    return f"{body} {checksum:02X}"


def cargo_record(mmsi, latitude, longitude):
    return f"id=mmsi:{mmsi};lat={latitude};lon={longitude};category=cargo"


class TargetRecordTests(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.config = self.desktop.fresh_config_home()
        self.log = os.path.join(tempfile.mkdtemp(dir=self.desktop.runtime_dir), "velmo.csv")
        self.velmo_process = self.desktop.start([os.path.join(BIN, "Velmo"), "--log", self.log],
                                                env={"XDG_CONFIG_HOME": self.config},
                                                stdout=subprocess.DEVNULL)
        self.addCleanup(kill, self.velmo_process)
        self.velmo = Program(self.desktop, "Velmo", "Velmo")

    def probe(self, *steps):
        """What dde_probe says of each step of one conversation."""
        result = subprocess.run([os.path.join(BIN, "dde_probe"), "DDEServer_VELMO", *steps,
                                 "leave"], env=self.desktop.env, capture_output=True, text=True,
                                timeout=30)
        return result.stdout.splitlines()

    def wait_for_description(self, expected):
        """The markers as the map tells them, before the scale and the rings that it tells."""
        def described():
            found = self.velmo.find("filler", MAP)
            return bool(found) and found[0]["description"].split("; scale bar ")[0] == expected
        wait_for(described, f"the map described as {expected!r}")

    def test_a_batch_with_a_bad_record(self):
        batch = "\n".join(["id=mmsi:244710041;lat=51.95;lon=4.05;sog=12.5",
                           "id=mmsi:1;lat=95;lon=4",
                           "id=mmsi:211000001;lat=51.9;lon=4.1;name=ANNA"])
        full = "id=mmsi:244710041;lat=51.96;lon=4.06"
        said = self.probe("request", "TargetFormat", "poke", "Targets", batch,
                          "request", "TargetsRefused", "poke", "Targets", full,
                          "request", "TargetsRefused")
        self.assertEqual(said, [
            "connected",
            FIELDS,
            # Not processed, one record refused.
            "not processed 0x0001",
            "line=2;reason=latitude 95 out of range [-90, 90];record=id=mmsi:1%3Blat=95%3Blon=4\\n",
            # A batch shown in full leaves nothing refused.
            "acknowledged 0x8000",
            "",
            "left"])
        # The two good records of the batch are shown, the bad one is not.
        self.wait_for_description("2 markers; last: mmsi:244710041 at 51.96000, 4.06000; "
                                  "legend: Other (star)")

        self.velmo_process.terminate()
        self.assertEqual(self.velmo_process.wait(10), 0)
        with open(self.log, newline="", encoding="utf-8") as log:
            rows = list(csv.reader(log))
        self.assertEqual(rows[0], LOG_HEADER)
        # verdict, reason, lat, lon, label, category, tag, command: a record's label, category
        # and tag stay empty, its command is the record.
        self.assertEqual([row[2:] for row in rows[1:]], [
            ["acknowledged", "", "51.95000", "4.05000", "", "", "",
             "id=mmsi:244710041;lat=51.95;lon=4.05;sog=12.5"],
            ["not processed", "latitude 95 out of range [-90, 90]", "95.00000", "4.00000", "", "",
             "", "id=mmsi:1;lat=95;lon=4"],
            ["acknowledged", "", "51.90000", "4.10000", "", "", "",
             "id=mmsi:211000001;lat=51.9;lon=4.1;name=ANNA"],
            ["acknowledged", "", "51.96000", "4.06000", "", "", "", full]])
        # One client for all: the probe, or its conversation's number when it had left before
        # the bus told Velmo who it was.
        self.assertEqual(len({row[1] for row in rows[1:]}), 1, rows)
        self.assertRegex(rows[1][1], r"^(dde_probe\[\d+\]|conversation 1)$")

    def test_one_marker_per_identity(self):
        self.assertEqual(self.probe("poke", "Targets", "id=mmsi:244710041;lat=51.95;lon=4.05"),
                         ["connected", "acknowledged 0x8000", "left"])
        self.wait_for_description("1 marker; last: mmsi:244710041 at 51.95000, 4.05000; "
                                  "legend: Other (star)")
        # Its name comes later: the same marker takes it.
        self.probe("poke", "Targets", "id=mmsi:244710041;lat=51.96;lon=4.06;name=ANNA MARIA")
        self.wait_for_description("1 marker; last: ANNA MARIA at 51.96000, 4.06000; "
                                  "legend: Other (star)")
        # A frame labelled as the identity is a target of its own.
        self.assertEqual(self.probe("execute", frame(10, 20, "mmsi:244710041")),
                         ["connected", "acknowledged", "left"])
        self.wait_for_description("2 markers; last: mmsi:244710041 at 10.00000, 20.00000; "
                                  "legend: Passenger (circle), Other (star)")

    def target_list(self):
        """The cells of the table of targets, the column headers first, as a screen reader reads
        them."""
        items = self.velmo.read()
        tables = [index for index, item in enumerate(items)
                  if item["role"] == "table" and item["name"] == "Targets"]
        self.assertEqual(len(tables), 1)
        depth = items[tables[0]]["depth"]
        cells = []
        for item in items[tables[0] + 1:]:
            if item["depth"] <= depth:
                break
            cells.append(item["name"])
        return cells

    def test_the_target_list_is_a_table_of_one_row_per_identity(self):
        self.probe("poke", "Targets", "\n".join(["id=mmsi:244710041;lat=51.95;lon=4.05",
                                                 "id=own;lat=51.95;lon=4.0;own=1;name=OWN"]))
        self.probe("poke", "Targets", "id=mmsi:244710041;lat=51.96;lon=4.06;name=ANNA;sog=12.5")
        # The own ship has a symbol of its own, named in the legend.
        self.wait_for_description("2 markers; last: ANNA at 51.96000, 4.06000; "
                                  "legend: Own ship (two rings), Other (star)")
        wait_for(lambda: "ANNA" in self.target_list(), "the target named in the list")
        cells = self.target_list()
        for header in ("Name", "Identity", "Speed", "Age", "Range", "Bearing"):
            self.assertIn(header, cells)
        self.assertEqual(cells.count("mmsi:244710041"), 1)
        self.assertEqual(cells.count("ANNA"), 1)
        self.assertIn("12.5 kn", cells)
        self.assertIn("2.30 nmi", cells)
        self.assertIn("075°", cells)
        # The map draws range rings round the own ship, and tells them.
        wait_for(lambda: any(re.search(r"; scale bar [^;]+; range rings every [0-9.]+ nmi round OWN$",
                                       found["description"])
                             for found in self.velmo.find("filler", MAP)),
                 "the range rings round the own ship told")

    def test_an_impossible_jump_is_refused_and_fit_frames_the_harbour(self):
        harbour = [cargo_record(*vessel) for vessel in HARBOUR]
        harbour.append(cargo_record("319573000", 53.1755, 5.4095))
        said = self.probe("poke", "Targets", "\n".join(harbour),
                          "poke", "Targets", AFRICA, "request", "TargetsRefused")
        self.assertEqual(said[:3], ["connected", "acknowledged 0x8000", "not processed 0x0001"])
        self.assertRegex(said[3], r"^line=1;reason=impossible jump: 4706 km from 53\.17550, "
                                  r"5\.40950 in \d+ s, faster than 100 kn \(report 1 of 3 at the "
                                  r"new place\);record=")
        # The vessel stays in the harbour, the last marker moved; the world view shows the
        # harbour as one cluster.
        self.wait_for_description("8 markers; 1 cluster of 8 markers; "
                                  "last: mmsi:319573000 at 53.17550, 5.40950; "
                                  "legend: Cargo (square)")

        self.velmo.click("Fit all markers")
        self.velmo_process.terminate()
        self.assertEqual(self.velmo_process.wait(10), 0)
        settings = configparser.ConfigParser()
        settings.read(os.path.join(self.config, "velmo", "Velmo.conf"))
        # The harbour's 17 km fill the view: the whole world is zoom 1, a continent about 4.
        self.assertGreater(float(settings["map"]["zoom"]), 500)
        with open(self.log, newline="", encoding="utf-8") as log:
            rows = list(csv.reader(log))
        self.assertEqual(rows[-1][2], "not processed")
        self.assertTrue(rows[-1][3].startswith("impossible jump: 4706 km"), rows[-1])


if __name__ == "__main__":
    unittest.main()
