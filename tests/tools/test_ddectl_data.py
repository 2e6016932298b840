"""ddectl request, poke and advise end to end: the real programs and the real Velmo on a private X
server and session bus, and a server of items whose answers the test chooses."""

import json
import os
import signal
import subprocess
import unittest

from test_tools import BIN, FRAME, Lines, OnDesktop, frame_of


class DdectlData(OnDesktop):
    def start_items(self):
        items = self.desktop.start([os.path.join(BIN, "dde_item_answerer")], stdout=subprocess.PIPE)
        self.assertEqual(items.stdout.readline(), b"ready\n")
        return items

    def start_advise(self, *arguments):
        advise = self.desktop.start([os.path.join(BIN, "ddectl"), "advise", *arguments],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn(b"advising", advise.stderr.readline())
        return advise, Lines(advise.stdout)

    def test_velmo_last_position(self):
        request = ["request", "Velmo", "DDEServer_VELMO", "LastPosition"]
        self.assert_exit(self.tool(*request), 0, "\n")  # nothing acknowledged yet: the empty text
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", FRAME), 0)
        cases = [
            ("text", request, 0, FRAME + "\n"),
            ("json", [*request, "--json"], 0,
             json.dumps({"data": FRAME, "item": "LastPosition"}, separators=(",", ":")) + "\n"),
            ("another item", ["request", "Velmo", "DDEServer_VELMO", "Elsewhere"], 1, ""),
            ("poke not processed", ["poke", "Velmo", "DDEServer_VELMO", "LastPosition", FRAME], 1,
             "not processed\n"),
            ("topic refused", ["request", "Velmo", "Elsewhere", "LastPosition"], 3, ""),
            ("missing words", ["request", "Velmo", "DDEServer_VELMO"], 64, ""),
            ("poke without data", ["poke", "Velmo", "DDEServer_VELMO", "LastPosition"], 64, ""),
            ("no Windows-1252 byte", ["poke", "Velmo", "DDEServer_VELMO", "x", "\u2603"], 64, ""),
            ("item too long", ["request", "Velmo", "DDEServer_VELMO", "i" * 256], 64, ""),
        ]
        for name, arguments, code, stdout in cases:
            with self.subTest(name):
                self.assert_exit(self.tool(*arguments), code, stdout)

    def test_velmo_advise(self):
        advise, lines = self.start_advise("Velmo", "DDEServer_VELMO", "LastPosition")
        watcher, json_lines = self.start_advise("--json", "Velmo", "DDEServer_VELMO", "LastPosition")
        second = frame_of("12.5", "-7.25", "EF GH", "B", "ACARS").decode()
        for frame in (FRAME, "refused", second):
            self.tool("execute", "Velmo", "DDEServer_VELMO", frame)
        # Each acknowledged frame once, in order; the refused one is no update.
        self.assertEqual([lines.next(), lines.next()], [FRAME.encode(), second.encode()])
        self.assertEqual([json.loads(json_lines.next())["data"] for _ in range(2)], [FRAME, second])
        for process, stop in ((advise, signal.SIGINT), (watcher, signal.SIGTERM)):
            process.send_signal(stop)
            self.assertEqual(process.wait(10), 0)
        self.assertRaises(Exception, lines.next, 1)

    def test_answers_and_exit_codes(self):
        items = self.start_items()
        cases = [
            ("escaped text", ["request", "Items", "T", "text"], 0, "a\\nb \u00e9\n"),
            ("poke acknowledged", ["poke", "Items", "T", "ok", "caf\u00e9"], 0, "acknowledged\n"),
            ("poke busy", ["poke", "Items", "T", "busy", "1"], 2, "busy\n"),
            ("poke json", ["--json", "poke", "Items", "T", "other", "1"], 1, '{"answer":"not processed"}\n'),
            ("request not processed", ["request", "Items", "T", "none"], 1, ""),
            ("link refused", ["advise", "Items", "T", "refused"], 1, ""),
            ("no such service", ["request", "Nobody", "T", "text"], 3, ""),
            ("request without answer", ["--timeout", "0.3", "request", "Items", "T", "hang"], 4, ""),
        ]
        for name, arguments, code, stdout in cases:
            with self.subTest(name):
                result = self.tool(*arguments)
                self.assert_exit(result, code, stdout)
                if code == 4:
                    self.assertIn("no answer within 0.3 s", result.stderr.decode())
        items.kill()
        items.wait(10)
        for name, arguments in (("request", ["request", "Items", "T", "exit"]),
                                ("poke", ["poke", "Items", "T", "exit", "1"])):
            with self.subTest("server gone during the " + name):
                items = self.start_items()
                self.assert_exit(self.tool(*arguments), 5, "")
                items.wait(10)

    def test_advise_until_the_server_leaves(self):
        items = self.start_items()
        advise, lines = self.start_advise("Items", "T", "ticks")
        self.assert_exit(self.tool("poke", "Items", "T", "post", "one\u00e9"), 0)
        self.assertEqual(lines.next(), "one\u00e9".encode())
        items.kill()
        self.assertEqual(advise.wait(10), 5)
        self.assertIn(b"ended the conversation", advise.stderr.read())


if __name__ == "__main__":
    unittest.main()
