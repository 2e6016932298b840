"""ddectl request, poke and advise end to end: the real programs and the real Velmo on a private X
server and session bus, and a server of items whose answers the test chooses."""

import json
import os
import signal
import subprocess
import unittest

from test_tools import BIN, FRAME, Lines, OnDesktop, frame_of

# A hostile peer's bytes: a screen clear, a bell, DEL, two of the C1 controls that Windows-1252's
# unused bytes stand for, a backslash, a line feed, and a plain character.
HOSTILE = "\x1b[2J\x07\x7f\u0081\u009d\\\n\u00e9"
HOSTILE_SHOWN = "\\x1B[2J\\x07\\x7F\\x81\\x9D\\\\\\n\u00e9"


def controls_in(output):
    """The control characters of a program's output but its line ends: C0, DEL and C1."""
    return [c for c in output.decode() if c != "\n" and (ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f)]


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
        _, events = self.start_monitor("Velmo")
        text = lambda line: line.decode()
        data = lambda line: json.loads(line)["data"]
        # (name, options, the text of an update's line, whether the link is warm)
        links = [
            ("hot", [], text, False),
            ("hot json", ["--json"], data, False),
            ("warm", ["--warm"], text, True),
            ("warm json", ["--warm", "--json"], data, True),
        ]
        started = []
        for name, options, read, warm in links:
            process, lines = self.start_advise(*options, "Velmo", "DDEServer_VELMO", "LastPosition")
            start = json.loads(events.next())
            while start["event"] != "advise start":
                start = json.loads(events.next())
            started.append((name, process, lines, read, warm, start["client"]))
        second = frame_of("12.5", "-7.25", "EF GH", "B", "ACARS").decode()
        shown = {name: [] for name, *_ in links}
        for frame in (FRAME, "refused", second):
            self.tool("execute", "Velmo", "DDEServer_VELMO", frame)
            if frame == "refused":
                continue
            # Each link's line of this frame before the next: a warm link's request gets the
            # data of the moment.
            for name, _, lines, read, _, _ in started:
                shown[name].append(read(lines.next()))
        for name, process, lines, _, warm, client in started:
            with self.subTest(name):
                # Each acknowledged frame once, in order; the refused one is no update.
                self.assertEqual(shown[name], [FRAME, second])
                process.send_signal(signal.SIGINT)
                self.assertEqual(process.wait(10), 0)
                self.assertRaises(Exception, lines.next, 1)
        # On the bus, a warm link's update carries no data, and its client asks for the item.
        wanted = {client: 4 if warm else 2 for *_, warm, client in started}
        seen = {client: [] for client in wanted}
        while any(len(seen[client]) < count for client, count in wanted.items()):
            event = json.loads(events.next())
            if event["client"] in seen and event["event"] in ("advise data", "request answer"):
                seen[event["client"]].append((event["event"], event["bytes"]))
        for name, _, _, _, warm, client in started:
            with self.subTest(name + " on the bus"):
                updates = [("advise data", None), ("request answer", FRAME),
                           ("advise data", None), ("request answer", second)] if warm \
                    else [("advise data", FRAME), ("advise data", second)]
                self.assertEqual(seen[client], updates)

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

    def test_a_servers_refusal_for_size_is_told_too_long(self):
        hostile = self.desktop.start([os.path.join(BIN, "hostile_server")],
                                     stdout=subprocess.PIPE)
        self.assertEqual(hostile.stdout.readline(), b"ready\n")
        cases = [
            ("execute", ["execute", "Hostile", "Plain", FRAME], None, ""),
            ("execute from standard input", ["execute", "Hostile", "Plain", "-"],
             FRAME + "\n" + FRAME + "\n", "failed\nfailed\n"),
            ("poke", ["poke", "Hostile", "Plain", "Item", "value"], None, "too long\n"),
            ("request", ["request", "Hostile", "Plain", "Item"], None, ""),
        ]
        for name, arguments, given, stdout in cases:
            with self.subTest(name):
                result = self.tool(*arguments, input=given and given.encode())
                self.assert_exit(result, 64, stdout)
                self.assertIn("too long", result.stderr.decode())
        hostile.kill()

    def test_advise_until_the_server_leaves(self):
        items = self.start_items()
        advise, lines = self.start_advise("Items", "T", "ticks")
        # The server has no data for a request of the item: the update is told, without data.
        warm, warm_lines = self.start_advise("--warm", "--json", "Items", "T", "ticks")
        self.assert_exit(self.tool("poke", "Items", "T", "post", "one\u00e9"), 0)
        self.assertEqual(lines.next(), "one\u00e9".encode())
        self.assertEqual(json.loads(warm_lines.next()), {"item": "ticks", "data": None})
        items.kill()
        for process in (advise, warm):
            self.assertEqual(process.wait(10), 5)
        self.assertIn(b"ended the conversation", advise.stderr.read())
        self.assertEqual(warm.stderr.read().decode().splitlines(),
                         ["ddectl: the server has no data for the item (not processed)",
                          "ddectl: the server ended the conversation"])

    def test_a_peers_control_bytes_never_reach_the_output_raw(self):
        items = self.start_items()
        text_monitor = self.desktop.start([os.path.join(BIN, "ddectl"), "monitor", "Items"],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn(b"monitoring", text_monitor.stderr.readline())
        monitored = Lines(text_monitor.stdout)
        advise, advised = self.start_advise("Items", "T", "ticks")
        advise_json, advised_json = self.start_advise("--json", "Items", "T", "ticks")
        self.assert_exit(self.tool("poke", "Items", "T", "post", HOSTILE), 0)
        self.assert_exit(self.tool("poke", "Items", "T", HOSTILE, "x"), 1)
        request = ["request", "Items", "T", "posted"]
        # (name, output, the text that it shows)
        outputs = [
            ("request", self.tool(*request).stdout, HOSTILE_SHOWN),
            ("request json", self.tool("--json", *request).stdout, HOSTILE),
            ("advise", advised.next(), HOSTILE_SHOWN),
            ("advise json", advised_json.next(), HOSTILE),
            ("monitor: the poked bytes", monitored.until("poke item post"), HOSTILE_SHOWN),
        ]
        monitored.until("poke answer item post")
        outputs.append(("monitor: an item", monitored.until("poke item "), "item " + HOSTILE_SHOWN))
        for name, output, shown in outputs:
            with self.subTest(name):
                self.assertEqual(controls_in(output), [])
                if "json" in name:
                    self.assertEqual(json.loads(output)["data"], shown)
                else:
                    self.assertIn(shown, output.decode())
        for process in (advise, advise_json, text_monitor):
            process.send_signal(signal.SIGINT)
            self.assertEqual(process.wait(10), 0)
        items.kill()

    def test_warm_is_an_option_of_advise(self):
        self.assert_exit(self.tool("--warm", "request", "Velmo", "DDEServer_VELMO", "LastPosition"),
                         64, "")


if __name__ == "__main__":
    unittest.main()
