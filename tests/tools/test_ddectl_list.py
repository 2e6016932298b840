"""ddectl list end to end: a wildcard connect to the real Velmo on a private X server and
session bus, beside a server that offers nothing to a wildcard."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_tools import BIN, OnDesktop, wait_for  # noqa: E402


class DdectlList(OnDesktop):
    def test_lists_velmo_as_it_registered(self):
        answerer = self.start_answerer()  # answers no wildcard: it offers nothing
        cases = [
            ("lines", ["list"], "Velmo\tDDEServer_VELMO\n"),
            ("json", ["list", "--json"], None),
            ("option before the command", ["--json", "list"], None),
        ]
        for name, arguments, stdout in cases:
            with self.subTest(name):
                result = self.tool(*arguments)
                self.assert_exit(result, 0, stdout)
                if stdout is None:
                    self.assertEqual(json.loads(result.stdout),
                                     [{"service": "Velmo", "topic": "DDEServer_VELMO"}])
        self.assert_exit(self.tool("list", "extra"), 64, "")
        # The list's conversations are ended again; Velmo still takes an execute on another.
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", "after list"), 1)
        self.assertEqual(self.velmo.next(), b"after list")
        answerer.kill()

    def test_each_list_tells_velmo_its_end(self):
        # The list ends its conversation right after the bus was asked about Velmo; a bus that
        # still answers a connection that has closed drops what it had not read of it. Many runs,
        # for a race that one run rarely shows.
        _, events = self.start_monitor("Velmo")
        runs = 100
        ended = []
        for _ in range(runs):
            self.assert_exit(self.tool("list"), 0, "Velmo\tDDEServer_VELMO\n")
            event = json.loads(events.next())
            while event["event"] != "disconnect":
                event = json.loads(events.next())
            ended.append(event["ended_by"])
        self.assertEqual(ended, ["client"] * runs)

    def test_a_hostile_servers_offers(self):
        # Its topics: control bytes, one over 255 bytes, and a plain one after it.
        hostile = self.desktop.start([os.path.join(BIN, "hostile_server")],
                                     stdout=subprocess.PIPE)
        self.assertEqual(hostile.stdout.readline(), b"ready\n")
        topic = "Esc\x1b]0;title\x07 \u009d"
        listed = self.tool("list")
        self.assert_exit(listed, 0, "Hostile\tEsc\\x1B]0;title\\x07 \\x9D\n"
                                    "Hostile\tPlain\n"
                                    "Velmo\tDDEServer_VELMO\n")
        as_json = self.tool("list", "--json")
        self.assert_exit(as_json, 0)
        self.assertNotIn(b"\xc2\x9d", as_json.stdout)  # written \u009d
        self.assertEqual(json.loads(as_json.stdout),
                         [{"service": "Hostile", "topic": topic},
                          {"service": "Hostile", "topic": "Plain"},
                          {"service": "Velmo", "topic": "DDEServer_VELMO"}])
        hostile.kill()

    def test_nothing_offered(self):
        self.velmo_process.terminate()
        self.velmo_process.wait(10)
        wait_for(lambda: "org.velmo.Dde.Service." not in
                 self.desktop.run(["busctl", "--user", "list", "--acquired"]), "Velmo's name gone")
        for arguments, stdout in ((["list"], ""), (["list", "--json"], "[]\n")):
            with self.subTest(" ".join(arguments)):
                self.assert_exit(self.tool(*arguments), 0, stdout)


if __name__ == "__main__":
    unittest.main()
