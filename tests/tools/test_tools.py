"""ddectl and velmo-feed end to end: the real programs and the real Velmo on a private X
server and session bus."""

import json
import os
import pty
import queue
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, wait_for  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]
HERE = os.path.dirname(os.path.abspath(__file__))
# Real recordings of others, beside the project and never in it.
RECORDINGS = os.environ.get("VELMO_RECORDINGS",
                            os.path.join(HERE, "..", "..", "..", "shared", "data", "recordings"))
FRAME = "0 -34.25000 123.45678 AB_CD A ACARS 5D"
SUMMARY = "sent "


def frame_of(lat, lon, label, category, tag):
    result = subprocess.run([os.path.join(BIN, "frame_of"), lat, lon, label.encode("cp1252"), category, tag],
                            capture_output=True, check=True)
    return result.stdout


def printed(command):
    """A command as Velmo writes it to standard output."""
    return command.replace(b"\\", b"\\\\").replace(b"\r", b"\\r").replace(b"\n", b"\\n")


class Lines:
    """A program's output, line by line as it comes (bytes), read by a thread of its own."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in iter(stream.readline, b""):
            self.lines.put(line.rstrip(b"\n"))

    def next(self, timeout=15):
        return self.lines.get(timeout=timeout)

    def until(self, text, timeout=30):
        """The next line that holds text; the lines before it are passed over."""
        while True:
            try:
                line = self.next(timeout)
            except queue.Empty:
                raise AssertionError(f"no line with {text!r}") from None
            if text.encode() in line:
                return line


class OnDesktop(unittest.TestCase):
    window_manager = False

    def setUp(self):
        self.desktop = Desktop(window_manager=self.window_manager)
        self.addCleanup(self.desktop.close)
        self.velmo_process = self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.PIPE,
                                                stderr=subprocess.DEVNULL)
        self.velmo = Lines(self.velmo_process.stdout)
        self.desktop.window_id("Velmo")
        self.wait_for_service("org.velmo.Dde.Service.velmo")

    def wait_for_service(self, name):
        wait_for(lambda: name in self.desktop.run(["busctl", "--user", "list", "--acquired"]),
                 f"the bus name {name}")

    def tool(self, *arguments, program="ddectl", input=None, env=None, stdin=None):
        return subprocess.run([os.path.join(BIN, program), *arguments],
                              env={**self.desktop.env, **(env or {})}, input=input, stdin=stdin,
                              capture_output=True, timeout=60)

    def start_tool(self, *arguments, program="ddectl", stdin=subprocess.PIPE):
        return self.desktop.start([os.path.join(BIN, program), *arguments], stdin=stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def assert_input_errors_are_told(self, arguments, program, whole, received, cut):
        """Input that fails: a directory, and a terminal whose other side closes in the middle
        of a line (EIO), after whole lines of which Velmo receives received. Exit 64, the error
        named, nothing of the cut line sent."""
        directory = os.open("/", os.O_RDONLY)
        self.addCleanup(os.close, directory)
        result = self.tool(*arguments, program=program, stdin=directory)
        self.assert_exit(result, 64)
        self.assertIn("Is a directory", result.stderr.decode())
        terminal, other = pty.openpty()
        tty.setraw(other)
        tool = self.start_tool(*arguments, program=program, stdin=terminal)
        os.close(terminal)
        os.write(other, whole + cut)
        self.assertEqual(self.velmo.next(), received)
        os.close(other)
        self.assertEqual(tool.wait(60), 64)
        self.assertIn("Input/output error", tool.stderr.read().decode())
        # Nothing of the cut line reached Velmo: the next thing it receives is this.
        self.tool("execute", "Velmo", "DDEServer_VELMO", "after")
        self.assertEqual(self.velmo.next(), b"after")

    def assert_exit(self, result, code, stdout=None):
        self.assertEqual(result.returncode, code, result.stderr)
        if stdout is not None:
            self.assertEqual(result.stdout.decode(), stdout)
        errors = result.stderr.decode().splitlines()
        if code != 0:
            self.assertTrue(errors, "a non-zero exit says why")

    def start_monitor(self, *arguments):
        monitor = self.desktop.start([os.path.join(BIN, "ddectl"), "monitor", "--json", *arguments],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn(b"monitoring", monitor.stderr.readline())
        return monitor, Lines(monitor.stdout)

    def events(self, lines, count):
        return [json.loads(lines.next()) for _ in range(count)]

    def start_answerer(self):
        answerer = self.desktop.start([os.path.join(BIN, "dde_answerer")], stdout=subprocess.PIPE)
        self.assertEqual(answerer.stdout.readline(), b"ready\n")
        return answerer


class DdectlExecute(OnDesktop):
    def test_answers_and_exit_codes(self):
        cases = [
            ("acknowledged", ["execute", "Velmo", "DDEServer_VELMO", FRAME], 0, "acknowledged\n"),
            ("not processed", ["execute", "velmo", "ddeserver_velmo", "bad"], 1, "not processed\n"),
            ("options after, joined by =", ["execute", "Velmo", "DDEServer_VELMO", FRAME, "--json",
                                            "--timeout=2"], 0, '{"answer":"acknowledged","line":1}\n'),
            ("topic refused", ["execute", "Velmo", "Elsewhere", FRAME], 3, ""),
            ("no such service", ["--timeout", "1", "execute", "Nobody", "T", FRAME], 3, ""),
            ("no Windows-1252 byte", ["execute", "Velmo", "DDEServer_VELMO", "caf\u2603"], 64, ""),
            ("unknown command", ["fetch", "Velmo", "DDEServer_VELMO", "item"], 64, ""),
            ("missing words", ["execute", "Velmo"], 64, ""),
            ("bad timeout", ["--timeout", "soon", "execute", "Velmo", "DDEServer_VELMO", FRAME], 64, ""),
        ]
        for name, arguments, code, stdout in cases:
            with self.subTest(name):
                self.assert_exit(self.tool(*arguments), code, stdout)
        # Exactly what was answered arrived, in order; nothing of the refused ones.
        self.assertEqual([self.velmo.next() for _ in range(3)], [FRAME.encode(), b"bad", FRAME.encode()])
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", "last"), 1)
        self.assertEqual(self.velmo.next(), b"last")

    def test_no_session_bus(self):
        result = self.tool("execute", "Velmo", "DDEServer_VELMO", FRAME,
                           env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
        self.assert_exit(result, 5, "")

    def test_busy_no_answer_and_partner_gone(self):
        answerer = self.start_answerer()
        self.assert_exit(self.tool("execute", "Answerer", "T", "busy"), 2, "busy\n")
        self.assert_exit(self.tool("execute", "Answerer", "refused", "x"), 3, "")
        self.assert_exit(self.tool("execute", "Answerer", "T", "exit"), 5, "")
        answerer.wait(10)
        answerer = self.start_answerer()
        result = self.tool("--timeout", "0.3", "execute", "Answerer", "T", "hang")
        self.assert_exit(result, 4, "")
        self.assertIn("no answer within 0.3 s", result.stderr.decode())
        answerer.kill()

    def test_standard_input_with_an_invalid_line(self):
        lines = [FRAME, "caf\u2603", "bad\r", "0 1 2", FRAME.replace("AB_CD", "caf\u00e9")]
        result = self.tool("execute", "Velmo", "DDEServer_VELMO", "-", "--async", "3",
                           input="\n".join(lines).encode())
        self.assertEqual(result.returncode, 64, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["acknowledged", "failed", "not processed", "not processed", "not processed"])
        errors = result.stderr.decode().splitlines()
        self.assertEqual(len([e for e in errors if "line 2:" in e and "U+2603" in e]), 1, errors)
        summaries = [e for e in errors if SUMMARY in e]
        self.assertEqual(summaries, ["ddectl: sent 4, acknowledged 1, not processed 3, busy 0, failed 1"])
        # In order on one conversation, the carriage return dropped, é sent as one byte.
        self.assertEqual([self.velmo.next() for _ in range(4)],
                         [FRAME.encode(), b"bad", b"0 1 2", FRAME.replace("AB_CD", "caf\u00e9").encode("cp1252")])

    def test_standard_input_that_cannot_be_read(self):
        self.assert_input_errors_are_told(["execute", "Velmo", "DDEServer_VELMO", "-"], "ddectl",
                                          FRAME.encode() + b"\n", FRAME.encode(), b"cut off")

    def test_standard_input_lines_longer_than_a_command(self):
        longest = "\u00e9" * 65535  # as many bytes as a command holds, twice as many of UTF-8
        lines = ["x" * 65536, longest, "x" * 300000, FRAME]
        result = self.tool("execute", "Velmo", "DDEServer_VELMO", "-",
                           input="\n".join(lines).encode())
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["failed", "not processed", "failed", "acknowledged"])
        errors = result.stderr.decode().splitlines()
        self.assertEqual([e for e in errors if "too long" in e],
                         [f"ddectl: line {n}: too long: a command holds at most 65535 bytes"
                          for n in (1, 3)])
        self.assertEqual([self.velmo.next() for _ in range(2)],
                         [longest.encode("cp1252"), FRAME.encode()])
        too_long = self.tool("execute", "Velmo", "DDEServer_VELMO", "x" * 65536)
        self.assert_exit(too_long, 64, "")
        self.assertIn("too long", too_long.stderr.decode())

    def test_a_line_that_never_ends(self):
        # Told as it is read, not held whole: /dev/zero never ends its line.
        with open("/dev/zero", "rb") as zeros:
            ddectl = self.start_tool("execute", "Velmo", "DDEServer_VELMO", "-", stdin=zeros)
        self.assertEqual(Lines(ddectl.stderr).next(30),
                         b"ddectl: line 1: too long: a command holds at most 65535 bytes")
        ddectl.kill()
        ddectl.wait(10)

    def test_standard_input_answers_each_line_as_it_comes(self):
        # A script that talks with ddectl through pipes waits for each answer before its next line.
        ddectl = self.desktop.start(
            [os.path.join(BIN, "ddectl"), "execute", "Velmo", "DDEServer_VELMO", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        answers = Lines(ddectl.stdout)
        for line, answer in [(FRAME, b"acknowledged"), ("bad", b"not processed")]:
            ddectl.stdin.write(line.encode() + b"\n")
            ddectl.stdin.flush()
            self.assertEqual(answers.next(), answer)
        ddectl.stdin.close()
        self.assertEqual(ddectl.wait(10), 1)

    def test_standard_input_json_and_first_failure_code(self):
        answerer = self.start_answerer()
        result = self.tool("--json", "execute", "Answerer", "T", "-", input=b"ok\nbusy\nok\n")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual([json.loads(line) for line in result.stdout.decode().splitlines()],
                         [{"line": 1, "answer": "acknowledged"}, {"line": 2, "answer": "busy"},
                          {"line": 3, "answer": "acknowledged"}])
        answerer.kill()

    def test_standard_input_times_out_after_many_answered_lines(self):
        # The deadline of the hanging last line comes when the answered lines before it are printed
        # and gone: only the one still in flight may be timed out, once.
        answerer = self.start_answerer()
        count = 3000
        result = self.tool("--timeout", "1", "execute", "Answerer", "T", "-", "--async", "8",
                           input=b"ok\n" * count + b"hang\n")
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertEqual(result.stdout.decode().splitlines(), ["acknowledged"] * count + ["failed"])
        errors = result.stderr.decode().splitlines()
        self.assertEqual(errors, [f"ddectl: line {count + 1}: no answer within 1 s",
                                  f"ddectl: sent {count + 1}, acknowledged {count}, "
                                  "not processed 0, busy 0, failed 1"])
        answerer.kill()

    def test_standard_input_when_the_server_leaves(self):
        answerer = self.start_answerer()
        ddectl = self.desktop.start(
            [os.path.join(BIN, "ddectl"), "execute", "Answerer", "T", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        answers = Lines(ddectl.stdout)
        ddectl.stdin.write(b"ok\n")
        ddectl.stdin.flush()
        self.assertEqual(answers.next(), b"acknowledged")
        # The server ends unanswered while standard input is still open: the rest is not sent.
        ddectl.stdin.write(b"exit\n")
        ddectl.stdin.flush()
        self.assertEqual(answers.next(), b"failed")
        self.assertEqual(ddectl.wait(10), 5)
        self.assertEqual(answerer.wait(10), 0)
        errors = ddectl.stderr.read().decode()
        self.assertIn("after line 2; the rest was not sent", errors)
        self.assertIn("sent 2, acknowledged 1, not processed 0, busy 0, failed 1", errors)

    def test_help_and_version(self):
        # The bounds that each option's paragraph of --help must give, as the tools keep them.
        bounds = {"ddectl": [("--timeout", "86400"), ("--async", "10000")],
                  "velmo-feed": [("--async", "10000")]}
        for program in ("ddectl", "velmo-feed"):
            with self.subTest(program):
                result = self.tool("--help", program=program)
                self.assert_exit(result, 0)
                self.assertTrue(result.stdout.startswith(b"Usage: " + program.encode()))
                self.assertIn(b"Exit status:", result.stdout)
                for option, bound in bounds[program]:
                    paragraph = result.stdout.decode().split("\n  " + option)[1].split("\n  -")[0]
                    self.assertIn(bound, paragraph, option)
                self.assertRegex(self.tool("--version", program=program).stdout.decode(),
                                 rf"^{program} \(Velmo\) \d+\.\d+\n$")


class DdectlMonitor(OnDesktop):
    def test_a_conversation_of_ddectl(self):
        monitor, lines = self.start_monitor()
        command = "a\\b\rc \u00e9"
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", command), 1)
        connect, answer, execute, executed, disconnect = self.events(lines, 5)
        self.assertEqual([e["event"] for e in (connect, answer, execute, executed, disconnect)],
                         ["connect", "connect answer", "execute", "execute answer", "disconnect"])
        self.assertEqual((connect["service"], connect["topic"]), ("velmo", "ddeserver_velmo"))
        self.assertEqual(connect["server"], "org.velmo.Dde.Service.velmo")
        self.assertEqual(answer["answer"], "accepted")
        client, server = answer["client"], answer["server"]
        self.assertTrue(client.startswith(":") and server.startswith(":"))
        self.assertNotEqual(client, server)
        self.assertTrue(answer["conversation"].startswith(server + "/"))
        for event in (execute, executed, disconnect):
            self.assertEqual((event["client"], event["server"], event["conversation"]),
                             (client, server, answer["conversation"]))
        self.assertEqual(execute["bytes"], "a\\\\b\\rc \u00e9")  # escaped as Velmo prints it
        self.assertEqual(executed["answer"], "not processed")
        self.assertEqual(disconnect["ended_by"], "client")
        self.assertEqual(self.velmo.next(), b"a\\\\b\\rc \xe9")
        monitor.send_signal(signal.SIGINT)
        self.assertEqual(monitor.wait(10), 0)

    def test_server_that_leaves_and_a_service_filter(self):
        monitor, lines = self.start_monitor("answerer")
        answerer = self.start_answerer()
        # Velmo's conversation is not Answerer's: the first events are the hanging execute's.
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", FRAME), 0)
        hanging = self.desktop.start([os.path.join(BIN, "ddectl"), "--timeout", "60", "execute",
                                      "Answerer", "T", "hang"], stderr=subprocess.PIPE)
        connect, _, execute = self.events(lines, 3)
        self.assertEqual((connect["service"], execute["bytes"]), ("answerer", "hang"))
        answerer.kill()
        executed, disconnect = self.events(lines, 2)
        self.assertEqual(executed["event"], "execute answer")
        self.assertTrue(executed["answer"].startswith("failed"), executed)
        self.assertEqual((disconnect["event"], disconnect["ended_by"]), ("disconnect", "server left"))
        self.assertEqual(hanging.wait(30), 5)
        monitor.send_signal(signal.SIGTERM)
        self.assertEqual(monitor.wait(10), 0)


class DdectlMonitorClient(OnDesktop):
    """The real client's conversation, worked with real clicks as a person works it."""
    window_manager = True

    def test_a_conversation_of_the_real_client(self):
        monitor, lines = self.start_monitor("Velmo")
        self.desktop.start([os.path.join(BIN, "client_Velmo")])
        client = Program(self.desktop, "client_velmo", "DDE Velmo client DDE demonstration")
        wait_for(lambda: client.find("push button", "Connection to the Velmo server"), "the client's controls")
        client.click("Connection to the Velmo server")
        client.click("Build the position frame and display it")
        client.click("Transmit the position frame to the Velmo server")
        connect, answer, execute, executed = self.events(lines, 4)
        self.assertEqual([e["event"] for e in (connect, answer, execute, executed)],
                         ["connect", "connect answer", "execute", "execute answer"])
        self.assertEqual((answer["answer"], execute["bytes"], executed["answer"]),
                         ("accepted", FRAME, "acknowledged"))
        self.assertEqual(execute["conversation"], answer["conversation"])
        client.click("Disconnection")
        disconnect = self.events(lines, 1)[0]
        self.assertEqual((disconnect["event"], disconnect["ended_by"], disconnect["client"]),
                         ("disconnect", "client", answer["client"]))
        self.assertEqual(self.velmo.next(), FRAME.encode())
        monitor.send_signal(signal.SIGINT)
        self.assertEqual(monitor.wait(10), 0)


class VelmoFeedCsv(OnDesktop):
    frame_of = staticmethod(frame_of)

    def feed(self, text, *arguments):
        return self.tool("--csv", "-", *arguments, program="velmo-feed", input=text.encode())

    def test_rows_with_a_refused_one(self):
        csv = "\n".join([
            "time,lat,lon,label,category,tag,note",
            "0,-34.25,123.45678,AB CD,A,ACARS,first",
            "0.01,10,20,a label of twenty-one,A,T,too long",
            "0.02,north,20,L,A,T,malformed",
            "0.03,45.5,-3.25,\"Caf\u00e9, bar\",_,GPS,quoted",
            "0.04,1,2,snow\u2603,A,T,no byte",
            "0.05,-90,180,edge,C,T,last",
            "",
        ])
        result = self.feed(csv, "--async", "2", "--speed=0")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        errors = result.stderr.decode().splitlines()
        for line in (3, 4, 6):
            self.assertEqual(len([e for e in errors if f"line {line}:" in e]), 1, errors)
        self.assertEqual(len([e for e in errors if SUMMARY in e]), 1, errors)
        expected = [self.frame_of("-34.25", "123.45678", "AB CD", "A", "ACARS"),
                    self.frame_of("45.5", "-3.25", "Caf\u00e9, bar", "_", "GPS"),
                    self.frame_of("-90", "180", "edge", "C", "T")]
        self.assertEqual([self.velmo.next() for _ in expected], expected)

    def test_input_that_cannot_be_read(self):
        self.assert_input_errors_are_told(
            ["--csv", "-"], "velmo-feed", b"lat,lon,label,category,tag\n1,2,L,A,T\n",
            self.frame_of("1", "2", "L", "A", "T"), b"3,4,cut,A")

    def test_a_line_that_never_ends(self):
        # Told as it is read, not held whole: the pipe stays open behind the line.
        feed = self.start_tool("--csv", "-", program="velmo-feed")
        feed.stdin.write(b"lat,lon,label,category,tag\n" + b"0" * 100000)
        feed.stdin.flush()
        self.assertEqual(Lines(feed.stderr).next(30),
                         b"velmo-feed: line 2: too long: a line holds at most 65536 bytes")
        feed.stdin.write(b"\n1,2,L,A,T\n")
        feed.stdin.close()
        self.assertEqual(self.velmo.next(), self.frame_of("1", "2", "L", "A", "T"))
        self.assertEqual(feed.wait(60), 1)

    def test_velmo_log_replays_acknowledged_rows(self):
        csv = "\n".join([
            "time,conversation,lat,lon,label,category,tag,verdict",
            "2024-05-01T10:00:00.000Z,1,1,2,ONE,A,T,acknowledged",
            "2024-05-01T10:00:00.050Z,1,3,4,TWO,A,T,not processed: latitude",
            "2024-05-01T10:00:00.100Z,1,5,6,THREE,B,T,acknowledged",
        ])
        result = self.feed(csv, "--speed", "10")
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = [self.frame_of("1", "2", "ONE", "A", "T"), self.frame_of("5", "6", "THREE", "B", "T")]
        self.assertEqual([self.velmo.next() for _ in expected], expected)

    def start_logging_velmo(self):
        """In place of the Velmo of setUp, one that logs: it and its log's path."""
        self.velmo_process.kill()
        self.velmo_process.wait(10)
        log = os.path.join(tempfile.mkdtemp(dir=self.desktop.runtime_dir), "velmo.csv")
        logging = self.desktop.start([os.path.join(BIN, "Velmo"), "--log", log],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.wait_for_service("org.velmo.Dde.Service.velmo")
        return logging, log

    def replay(self, logging, log, speed):
        """The logging Velmo ended, its log replayed into a new one: what the new one receives,
        and the feed's result, which is a success."""
        logging.terminate()
        self.assertEqual(logging.wait(10), 0)
        velmo = Lines(self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL).stdout)
        self.wait_for_service("org.velmo.Dde.Service.velmo")
        result = self.tool("--csv", log, "--speed", speed, program="velmo-feed")
        self.assertEqual(result.returncode, 0, result.stderr)
        return velmo, result

    def test_replays_a_real_velmo_log(self):
        logging, log = self.start_logging_velmo()
        sent = [self.frame_of("1.5", "2.25", "ONE", "A", "T"), b"bad",
                self.frame_of("45.5", "-3.25", "Caf\u00e9, \"bar\"", "_", "GPS")]
        utf8 = b"\n".join(frame.decode("cp1252").encode() for frame in sent)
        executed = self.tool("execute", "Velmo", "DDEServer_VELMO", "-", input=utf8)
        self.assertEqual(executed.returncode, 1, executed.stderr)
        # Bytes that Velmo escapes in its log, and a label that a spreadsheet would run.
        odd = [self.frame_of("3", "4", "back\\slash\r\nx", "A", "T"),
               self.frame_of("5", "6", "=1+2", "A", "-T")]
        for frame in odd:
            self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", frame.decode("cp1252")), 0)
        sent += odd
        logged = Lines(logging.stdout)
        self.assertEqual([logged.next() for _ in sent], [printed(frame) for frame in sent])
        velmo, result = self.replay(logging, log, "20")
        # The acknowledged rows again, as they were first sent; the refused one not.
        self.assertEqual([velmo.next() for _ in range(4)],
                         [printed(frame) for frame in (sent[0], sent[2], *odd)])
        self.assertIn("sent 4, acknowledged 4", result.stderr.decode())

    def test_replays_the_records_of_a_real_velmo_log(self):
        """Records poked into a logging Velmo, among frames, replayed as records: the refused one
        not, the rest as they were logged."""
        logging, log = self.start_logging_velmo()
        records = ["id=mmsi:244710041;lat=51.95;lon=4.05;name=ANNA %3B MARIA;cog=87.5;sog=12.5",
                   "id=mmsi:1;lat=95;lon=4", "id=GPS;lat=52.5;lon=13.4;own=1"]
        poked = self.tool("poke", "Velmo", "DDEServer_VELMO", "Targets", "\n".join(records))
        self.assertNotEqual(poked.returncode, 0, "one record of the batch is refused")
        frame = self.frame_of("1.5", "2.25", "ONE", "A", "T")
        self.assert_exit(self.tool("execute", "Velmo", "DDEServer_VELMO", frame.decode()), 0)
        logged = Lines(logging.stdout)
        self.assertEqual([logged.next() for _ in range(4)],
                         [record.encode() for record in records] + [frame])
        velmo, result = self.replay(logging, log, "0")
        self.assertEqual([velmo.next() for _ in range(3)],
                         [records[0].encode(), records[2].encode(), frame])
        self.assertIn("sent 3, acknowledged 3", result.stderr.decode())

    def test_velmo_leaves_in_the_middle(self):
        feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--csv", "-"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        feed.stdin.write(b"lat,lon,label,category,tag\n1,2,ONE,A,T\n")
        feed.stdin.flush()
        self.assertEqual(self.velmo.next(), self.frame_of("1", "2", "ONE", "A", "T"))
        self.velmo_process.kill()
        # Its input still open, the feed ends: nobody takes the rest.
        self.assertEqual(feed.wait(10), 1)
        self.assertEqual(feed.stdout.read(), b"")
        self.assertIn("the server ended the conversation; the last row sent was line 2",
                      feed.stderr.read().decode())

    def test_a_signal_ends_the_paced_rows(self):
        # The second row is due in 25.5 days, more milliseconds than an int holds, and is waited
        # without a word; the signal ends the feed as its own end does: the frame in flight
        # answered, the summary said, exit 0.
        csv = (b"time,lat,lon,label,category,tag\n2020-01-01T00:00:00Z,1,2,ONE,A,T\n"
               b"2020-01-26T11:06:40Z,3,4,TWO,A,T\n")
        for number, name in [(signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")]:
            with self.subTest(name):
                feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--csv", "-"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE)
                feed.stdin.write(csv)
                feed.stdin.close()
                self.assertEqual(self.velmo.next(), self.frame_of("1", "2", "ONE", "A", "T"))
                feed.send_signal(number)
                self.assertEqual(feed.wait(10), 0)
                self.assertEqual(feed.stderr.read().decode().splitlines(),
                                 [f"velmo-feed: stopped by {name}; the last row sent was line 2",
                                  "velmo-feed: sent 1, acknowledged 1, refused, malformed or not "
                                  "acknowledged 0"])

    def test_exit_codes(self):
        header = "lat,lon,label,category,tag\n"
        cases = [
            ("no conversation", (header + "1,2,L,A,T\n", "--service", "Nobody"), 3),
            ("no header columns", ("lat,lon\n1,2\n",), 64),
            ("empty input", ("",), 64),
            ("bad speed", (header, "--speed", "-1"), 64),
            ("unknown option", (header, "--gps"), 64),
        ]
        for name, (text, *arguments), code in cases:
            with self.subTest(name):
                self.assert_exit(self.feed(text, *arguments), code, "")
        self.assert_exit(self.tool(program="velmo-feed"), 64, "")
        self.assert_exit(self.tool("--csv", "/nonexistent.csv", program="velmo-feed"), 64, "")



def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VelmoFeedGpsd(OnDesktop):
    """A real gpsd, run by gpsfake on a port of its own, replaying a fixture over and over."""

    @staticmethod
    def gps(lat, lon):
        return frame_of(lat, lon, "GPS", "H", "GPS")

    @staticmethod
    def ais(lat, lon, label):
        return frame_of(lat, lon, label, "S", "AIS")

    def setUp(self):
        super().setUp()
        self.gpsfake_logs = []

    def start_gpsd(self, fixture, port, *options):
        """gpsfake in its own process group, so that its gpsd is killed with it, and its own
        folder: its gpsd's control socket is named by gpsfake's process ID, a killed gpsd leaves
        it behind, and a later gpsfake of the same ID takes the stale one for its gpsd's, fails
        to add its device and says nothing. Returns once gpsd has the device."""
        folder = tempfile.mkdtemp(dir=self.desktop.runtime_dir)
        log = os.path.join(folder, "gpsfake.log")
        self.gpsfake_logs.append(log)
        command = ["gpsfake", "-q", *options, "-P", str(port), os.path.join(HERE, fixture)]
        with open(log, "wb") as stderr:
            gpsfake = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=stderr,
                                       start_new_session=True, env={**os.environ, "TMPDIR": folder})
        self.addCleanup(self.kill_gpsd, gpsfake)
        try:
            wait_for(lambda: self.gpsd_has_device(port, gpsfake), "gpsfake's device in gpsd", 30)
        except AssertionError as error:
            raise AssertionError(f"{error}; gpsfake said {self.gpsfake_said()!r}") from None
        return gpsfake

    @staticmethod
    def gpsd_has_device(port, gpsfake):
        if gpsfake.poll() is not None:
            raise AssertionError(f"gpsfake ended with {gpsfake.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as gpsd:
                gpsd.sendall(b"?DEVICES;\n")
                for line in gpsd.makefile("rb"):
                    report = json.loads(line)
                    if report["class"] == "DEVICES":
                        return bool(report["devices"])
        except OSError:  # not listening yet
            pass
        return False

    def gpsfake_said(self):
        said = b""
        for log in self.gpsfake_logs:
            with open(log, "rb") as text:
                said += text.read()
        return said

    def kill_gpsd(self, gpsfake):
        try:
            os.killpg(gpsfake.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        gpsfake.wait(10)

    def receive(self, velmo, required, allowed):
        """Velmo's frames until each required one came; every one of them is allowed."""
        missing = set(required)
        while missing:
            try:
                frame = velmo.next(30)
            except queue.Empty:
                raise AssertionError(f"no frame within 30 s; missing {missing}; "
                                     f"gpsfake said {self.gpsfake_said()!r}") from None
            self.assertIn(frame, allowed)
            missing.discard(frame)

    def test_fix_and_vessels_while_gpsd_and_velmo_come_and_go(self):
        port = free_port()
        feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--gpsd", f"127.0.0.1:{port}",
                                   "--frames", "--category=H", "--ais-category", "S"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        messages = Lines(feed.stderr)
        messages.until(f"waiting for gpsd at 127.0.0.1:{port}")
        gpsd = self.start_gpsd("gpsd_fixture.nmea", port)
        messages.until("connected to gpsd")
        # Whichever cycle of the replay gpsd starts in, these come; a vessel's reports before gpsd
        # gave its name may come under its MMSI; 211000002 never (it has no position).
        required = {self.gps("52.5", "13.4"), self.gps("52.51", "13.41"),
                    self.ais("53.56", "9.96", "NORDIC_STAR"), self.ais("-33.87", "151.22", "SEA_WIND"),
                    self.ais("1.25", "103.8", "211000004")}
        allowed = required | {self.ais(lat, lon, label)
                              for lat, lon, mmsi, name in [("53.55", "9.95", "211000001", "NORDIC_STAR"),
                                                           ("53.56", "9.96", "211000001", "NORDIC_STAR"),
                                                           ("-33.86", "151.21", "211000003", "SEA_WIND"),
                                                           ("-33.87", "151.22", "211000003", "SEA_WIND")]
                              for label in (mmsi, name)}
        self.receive(self.velmo, required, allowed)

        self.velmo_process.kill()
        messages.until("ended the conversation; waiting for it to return")
        velmo = Lines(self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL).stdout)
        messages.until("connected to service Velmo, topic DDEServer_VELMO")
        self.receive(velmo, required, allowed)

        self.kill_gpsd(gpsd)
        messages.until("went away; waiting for it to return")
        self.start_gpsd("gpsd_restart.nmea", port)
        messages.until("connected to gpsd")
        moved = self.gps("48.85", "2.35")
        self.receive(velmo, {moved}, allowed | {moved})

        feed.send_signal(signal.SIGTERM)
        self.assertEqual(feed.wait(10), 0)
        self.assertEqual(feed.stdout.read(), b"")

    def test_a_hostile_gpsd(self):
        """A gpsd of the test's own: what a real one never sends. Its first connection gives a
        fix, a report that is not gpsd's form, a line too long for libgps and two fixes behind
        it; the next connection one more fix."""
        server = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(server.close)
        fix = '{"class":"TPV","mode":3,"lat":%s,"lon":%s}\n'
        sent = [fix % ("52.5", "13.4") + '{"class":"AIS","type":1,"mmsi":5,"lat":null,"lon":null}\n'
                + '{"class":"TPV","pad":"%s"}\n' % ("x" * 30000) + fix % ("1", "2") + fix % ("3", "4"),
                fix % ("48.85", "2.35")]
        connections = []

        def serve():
            for lines in sent:
                connection, _ = server.accept()
                connections.append(connection)
                connection.sendall(b'{"class":"VERSION","release":"3.22","proto_major":3,"proto_minor":14}\n')
                connection.recv(1000)  # the watch
                connection.sendall(lines.encode())

        threading.Thread(target=serve, daemon=True).start()
        feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--gpsd",
                                   f"127.0.0.1:{server.getsockname()[1]}", "--frames",
                                   "--category=H"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(self.velmo.next(), self.gps("52.5", "13.4"))
        self.assertEqual(self.velmo.next(), self.gps("48.85", "2.35"))
        feed.send_signal(signal.SIGTERM)
        self.assertEqual(feed.wait(10), 0)
        errors = feed.stderr.read().decode()
        self.assertIn("sent a line longer than libgps's 20480 bytes; connecting again at once, "
                      "2 lines that had come behind it lost", errors)
        self.assertIn("sent 2, acknowledged 2, dropped unsent 0; gpsd reports malformed or refused 1, "
                      "lines too long 1, lines lost behind them 2", errors)
        for connection in connections:
            connection.close()

    def test_a_real_ais_recording_as_target_records(self):
        """A harbour's AIS traffic and the own fix, recorded by others, replayed over and over:
        one marker per MMSI with a position and one for the own ship, the named vessels' last
        records with their names, and no record sent twice in a row for its target."""
        recording = os.path.join(RECORDINGS, "gpsd-ais-nmea.log")
        if not os.path.exists(recording):
            self.skipTest(f"no {recording}")
        positioned, names = self.vessels_of(recording)
        port = free_port()
        self.start_gpsd(recording, port, "-c", "0.001")
        feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--gpsd", f"127.0.0.1:{port}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        messages = Lines(feed.stderr)
        messages.until("sending target records")
        last = {}
        expected = {f"mmsi:{mmsi}" for mmsi in positioned} | {"GPS"}
        named = {f"mmsi:{mmsi}": name for mmsi, name in names.items() if mmsi in positioned}

        def settled():
            while True:
                try:
                    line = self.velmo.lines.get_nowait().decode("cp1252")
                except queue.Empty:
                    break
                fields = dict(field.split("=", 1) for field in line.split(";"))
                self.assertNotEqual(last.get(fields["id"]), line, "sent twice in a row")
                last[fields["id"]] = line
            return set(last) == expected and all(
                f"name={name}" in last[identity] for identity, name in named.items())
        wait_for(settled, f"the records of {len(expected)} targets, {len(named)} named", 60)
        self.assertIn("own=1", last["GPS"])
        self.assertTrue(any("category=" in line for line in last.values()))
        velmo = Program(self.desktop, "Velmo", "Velmo")

        def markers():
            found = velmo.find("filler", "Map of received positions")
            return bool(found) and found[0]["description"].startswith(f"{len(expected)} markers;")
        wait_for(markers, f"{len(expected)} markers on the map")
        feed.send_signal(signal.SIGTERM)
        self.assertEqual(feed.wait(10), 0)

    def test_one_record_per_fix_with_its_course_and_speed(self):
        """A real sail's cycles, replayed over and over: gpsd reports each fix first without the
        course and speed that a later sentence of its cycle gives; Velmo gets one record of each
        fix, with them."""
        # Three cycles of the real sail (lines 9 to 56 of the recording), read from beside the
        # project: each cycle's fix in GLL, its course and speed in the VTG after it. Its ZDA has
        # no date, so gpsd gives no fix a time.
        with open(os.path.join(RECORDINGS, "signalk-plaka.log"), "rb") as recording:
            cycles = recording.readlines()[8:56]
        fixture = os.path.join(tempfile.mkdtemp(dir=self.desktop.runtime_dir), "cycles.nmea")
        with open(fixture, "wb") as written:
            written.writelines(cycles)
        port = free_port()
        self.start_gpsd(fixture, port, "-c", "0.01")
        feed = self.desktop.start([os.path.join(BIN, "velmo-feed"), "--gpsd", f"127.0.0.1:{port}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        Lines(feed.stderr).until("sending target records")
        fixes = [f"id=GPS;lat={position};name=GPS;{motion};own=1" for position, motion in [
            ("60.084517;lon=23.539100", "cog=225.2;sog=5.8"),
            ("60.084467;lon=23.539017", "cog=226.9;sog=5.8"),
            ("60.084433;lon=23.538933", "cog=228.8;sog=5.9")]]
        # A fix whose course and speed came later than the hold (a stall of the machine) is sent
        # without them first, and again with them: seldom, where the fault did it for every fix.
        partial = [fix.split(";cog=")[0] + ";own=1" for fix in fixes]
        received = []

        def each_fix_twice():
            while True:
                try:
                    received.append(self.velmo.lines.get_nowait().decode("cp1252"))
                except queue.Empty:
                    break
                self.assertIn(received[-1], fixes + partial, f"after {received[:-1]}")
            return all(received.count(fix) >= 4 for fix in fixes)
        wait_for(each_fix_twice, "each fix four times", 60)
        whole = sum(received.count(fix) for fix in fixes)
        self.assertLess(sum(received.count(fix) for fix in partial) * 4, whole, received)
        feed.send_signal(signal.SIGTERM)
        self.assertEqual(feed.wait(10), 0)

    @staticmethod
    def vessels_of(recording):
        """The MMSIs with a position and the names, as gpsd's own decoder reads the recording."""
        with open(recording, "rb") as data:
            decoded = subprocess.run(["gpsdecode"], stdin=data, capture_output=True, check=True)
        positioned, names = set(), {}
        for line in decoded.stdout.splitlines():
            report = json.loads(line)
            if report.get("class") != "AIS":
                continue
            if report["type"] in (1, 2, 3, 18, 19) and report.get("lat", 91) != 91 \
                    and report.get("lon", 181) != 181:
                positioned.add(report["mmsi"])
            if report.get("shipname", "").strip():
                names[report["mmsi"]] = report["shipname"].strip()
        return positioned, names

    def test_usage_errors(self):
        cases = [
            ("port not a number", ["--gpsd", "localhost:gps"]),
            ("two sources", ["--gpsd", "--csv", "-"]),
            ("label of 21 characters", ["--gpsd", "--label", "x" * 21]),
            ("no such category", ["--gpsd", "--ais-category=X"]),
            ("no Windows-1252 byte", ["--gpsd", "--label", "snow\u2603"]),
            ("speed without a file", ["--gpsd", "--speed", "2"]),
            ("label without gpsd", ["--csv", "-", "--label", "L"]),
            ("frames without gpsd", ["--csv", "-", "--frames"]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                self.assert_exit(self.tool(*arguments, program="velmo-feed", input=b""), 64, "")



def escape(value):
    """A value of a D-Bus address: every byte but the optionally escaped ones as %XX."""
    kept = b"-_/.\\*"
    return "".join(chr(b) if chr(b).isascii() and (chr(b).isalnum() or b in kept) else f"%{b:02x}"
                   for b in value.encode())


# The stand-in of ssh: "HOST" is this machine, its session bus the one in REMOTE_BUS, as a
# remote's own would be; the command goes to a shell there, and nothing of the caller's
# environment comes along.
STAND_IN_SSH = """#!/bin/sh
echo "$*" >> "$SSH_LOG"
[ "$1" = -xT ] && [ "$2" = -- ] || exit 255
[ "$3" = nowhere ] && { echo "ssh: Could not resolve hostname nowhere" >&2; exit 255; }
shift 3
exec env -i PATH="$PATH" DBUS_SESSION_BUS_ADDRESS="$REMOTE_BUS" /bin/sh -c "$*"
"""


class BusChoice(OnDesktop):
    """--address and --host, with no session bus of the tools' own to fall back on."""
    NO_BUS = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}
    CSV = "lat,lon,label,category,tag\n-34.25,123.45678,AB CD,A,ACARS\n"

    def sends(self, *arguments, env=None):
        """ddectl and velmo-feed each send FRAME with the arguments, and Velmo gets it."""
        for program, more, given in [("ddectl", ["execute", "Velmo", "DDEServer_VELMO", FRAME], None),
                                     ("velmo-feed", ["--csv", "-"], self.CSV.encode())]:
            with self.subTest(program):
                result = self.tool(*arguments, *more, program=program, input=given, env={**self.NO_BUS, **(env or {})})
                self.assert_exit(result, 0)
                self.assertEqual(self.velmo.next(), FRAME.encode())

    def test_address_of_a_local_bridge(self):
        bus_path = "--bus-path=" + self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        self.sends("--address", "unixexec:path=systemd-stdio-bridge,argv1=" + escape(bus_path))

    def test_host_through_ssh(self):
        folder = tempfile.mkdtemp(dir=self.desktop.runtime_dir)
        ssh = os.path.join(folder, "ssh")
        with open(ssh, "w") as script:
            script.write(STAND_IN_SSH)
        os.chmod(ssh, 0o755)
        log = os.path.join(folder, "log")
        env = {"PATH": folder + os.pathsep + os.environ["PATH"], "SSH_LOG": log,
               "REMOTE_BUS": self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]}
        self.sends("--host=dev@remote,1", env=env)
        result = self.tool("execute", "Velmo", "DDEServer_VELMO", FRAME, "--host", "nowhere", env={**self.NO_BUS, **env})
        self.assert_exit(result, 5, "")
        with open(log) as calls:
            remote = 'systemd-stdio-bridge --user --bus-path="$DBUS_SESSION_BUS_ADDRESS"'
            self.assertEqual(calls.read().splitlines(),
                             [f"-xT -- dev@remote,1 {remote}"] * 2 + [f"-xT -- nowhere {remote}"])

    def test_a_bus_through_a_program_that_ends(self):
        """The library opens such a bus without waiting for it: the first call finds it dead."""
        # It reads the first line of the authentication and ends a little later, unanswered.
        dead = ["--address", "unixexec:path=/bin/sh,argv1=-c,argv2=read%20line%3b%20sleep%200.3"]
        cases = [
            ("execute", ["execute", "Velmo", "DDEServer_VELMO", FRAME], "ddectl", 5),
            ("request", ["request", "Velmo", "DDEServer_VELMO", "LastPosition"], "ddectl", 5),
            ("list", ["list"], "ddectl", 5),
            ("feed", ["--csv", "-"], "velmo-feed", 5),
        ]
        for name, arguments, program, code in cases:
            with self.subTest(name):
                result = self.tool(*dead, *arguments, program=program, input=self.CSV.encode(),
                                   env=self.NO_BUS)
                self.assert_exit(result, code, "")
                self.assertIn(b"no session bus", result.stderr)

    def test_every_wait_is_bounded_by_the_timeout(self):
        """No bus: exit 5; no answer, from the bus, a connect or a frame: exit 4; each well before
        the guard of tool() (60 s), whatever the bus library's own waits."""
        answerer = self.start_answerer()
        self.addCleanup(answerer.kill)
        # A server that takes the conversation but never answers the frame.
        result = self.tool("--timeout", "1", "--csv", "-", "--service", "Answerer", "--topic",
                           "held", program="velmo-feed", input=self.CSV.encode())
        self.assert_exit(result, 4, "")
        self.assertIn("line 2: no answer within 1 s", result.stderr.decode())
        # Blocks the whole answerer: its name stays, and its next connect is never answered.
        hanging = self.desktop.start([os.path.join(BIN, "ddectl"), "--timeout", "60", "execute",
                                      "Answerer", "T", "hang"], stderr=subprocess.DEVNULL)
        self.addCleanup(hanging.kill)
        wait_for(lambda: self.tool("--timeout", "0.5", "execute", "Answerer", "T", "x").returncode
                 == 4, "the answerer blocked in its execute")
        echo = ["--address", "unixexec:path=/bin/cat"]
        noise = ["--address", "unixexec:path=/bin/sh,argv1=-c,argv2=exec%20cat%20/dev/urandom"]
        silent = ["--address", "unixexec:path=/bin/sleep,argv1=100"]
        execute = ["execute", "Velmo", "DDEServer_VELMO", FRAME]
        feed = ["--csv", "-"]
        cases = [
            ("echo: list", echo + ["list"], "ddectl", 5),
            ("echo: execute", echo + execute, "ddectl", 5),
            ("echo: feed", echo + feed, "velmo-feed", 5),
            ("noise: list", noise + ["list"], "ddectl", 5),
            ("noise: execute", noise + execute, "ddectl", 5),
            ("silent bus: list", silent + ["list"], "ddectl", 4),
            ("silent bus: execute", silent + execute, "ddectl", 4),
            ("silent bus: request", silent + ["request", "Velmo", "DDEServer_VELMO", "LastPosition"],
             "ddectl", 4),
            ("silent bus: feed", silent + feed, "velmo-feed", 4),
            ("echo: monitor", echo + ["monitor"], "ddectl", 5),
            ("silent bus: monitor", silent + ["monitor"], "ddectl", 4),
            ("unanswered connect: execute", ["execute", "Answerer", "T", "x"], "ddectl", 4),
            ("unanswered connect: feed", feed + ["--service", "Answerer"], "velmo-feed", 4),
        ]
        for name, arguments, program, code in cases:
            with self.subTest(name):
                result = self.tool("--timeout", "1", *arguments, program=program,
                                   input=self.CSV.encode())
                self.assert_exit(result, code, "")

    def test_usage_errors(self):
        cases = [
            ("both", ["--address", "unix:path=/x", "--host", "h"]),
            ("empty address", ["--address="]),
            ("empty host", ["--host", ""]),
            ("host like an option", ["--host", "-oProxyCommand=x"]),
        ]
        for name, arguments in cases:
            for program, more in [("ddectl", ["execute", "Velmo", "DDEServer_VELMO", FRAME]),
                                  ("velmo-feed", ["--csv", "-"])]:
                with self.subTest(name, program=program):
                    self.assert_exit(self.tool(*arguments, *more, program=program, input=b""), 64, "")


if __name__ == "__main__":
    unittest.main()
