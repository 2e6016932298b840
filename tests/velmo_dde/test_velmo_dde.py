"""velmo_dde, the Python module over our DDE library, end to end: against the real Velmo, the C
servers of the tools' tests and ddectl, on a private X server and session bus, with the
library of the build tree (VELMO_DDE_LIBRARY)."""

import asyncio
import gc
import os
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import Desktop, run_cases, wait_for  # noqa: E402

import velmo_dde  # noqa: E402
from velmo_dde._instance import _live  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]
# The sanitized build preloads the sanitizers' runtimes into Python, which loads the sanitized
# library; the desktop's own programs (the bus, the X server) must not get them, nor need ours.
SANITIZER_PRELOAD = os.environ.pop("LD_PRELOAD", None)
FRAME = "0 -34.25000 123.45678 AB_CD A ACARS 5D"


EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "examples")


def frame_of(label, latitude="12.5", longitude="-7.25", category="B", tag="ACARS"):
    """The frame that Velmo's own code makes of these fields."""
    result = subprocess.run([os.path.join(BIN, "frame_of"), latitude, longitude,
                             label.encode("cp1252"), category, tag], capture_output=True, check=True)
    return result.stdout.decode("cp1252")


class OnBus(unittest.TestCase):
    """A private session bus (and X server), which the module's calls in this process use."""

    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        self.addCleanup(self.restore_bus)

    def restore_bus(self):
        if self.bus is None:
            os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def start(self, program):
        process = self.desktop.start([os.path.join(BIN, program)], stdout=subprocess.PIPE)
        self.assertEqual(process.stdout.readline(), b"ready\n")
        return process

    def connect(self, service, topic, **options):
        conversation = velmo_dde.connect(service, topic, **options)
        self.addCleanup(conversation.close)
        return conversation

    def ddectl(self, *arguments):
        return subprocess.run([os.path.join(BIN, "ddectl"), *arguments], env=self.desktop.env,
                              capture_output=True, timeout=60)


class AgainstCServers(OnBus):
    """The tools' test servers (tests/tools): Answerer for executes, Items for the rest."""

    def setUp(self):
        super().setUp()
        self.answerer = self.start("dde_answerer")
        self.items = self.start("dde_item_answerer")

    def test_each_outcome_is_its_own_error(self):
        executes = self.connect("Answerer", "T")
        items = self.connect("Items", "T", timeout=0.3)
        cases = [
            ("busy", lambda: executes.execute("busy"), velmo_dde.DdeBusy, 0x4001),
            ("not processed", lambda: items.poke("other", "x"), velmo_dde.DdeNotProcessed, 0x4009),
            ("no data", lambda: items.request("other"), velmo_dde.DdeNotProcessed, 0x4009),
            ("refused", lambda: velmo_dde.connect("Answerer", "refused"),
             velmo_dde.DdeNoConversation, 0x400A),
            ("nobody", lambda: velmo_dde.connect("Nobody", "T"), velmo_dde.DdeNoConversation, 0x400A),
            ("no answer", lambda: items.request("hang"), velmo_dde.DdeNoAnswer, 0x4002),
            ("partner ended first", lambda: executes.execute("exit"), velmo_dde.DdeNoBus, 0x400E),
        ]
        for name, call, kind, code in cases:
            with self.subTest(name), self.assertRaises(kind) as raised:
                call()
            self.assertEqual(raised.exception.code, code)
            self.assertIn(raised.exception.name, str(raised.exception))
            self.assertIsInstance(raised.exception, velmo_dde.DdeError)

    def test_no_session_bus(self):
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus"
        with self.assertRaises(velmo_dde.DdeNoBus):
            velmo_dde.connect("Answerer", "T")

    def test_acknowledged_transactions(self):
        self.connect("Answerer", "T").execute("anything")
        items = self.connect("Items", "T")
        items.poke("ok", "x")
        self.assertEqual(items.request("text"), "a\nb \u00e9")
        self.assertEqual(items.request_bytes("text"), b"a\nb \xe9\0")

    def test_text_goes_as_its_format_says_and_never_changed(self):
        # Items keeps the bytes of the last poke of "post" and answers them to a request of
        # "posted": the bytes as they went.
        items = self.connect("Items", "T")
        cases = [
            ("Windows-1252, its C1 bytes too", "\u00e9\u20ac\x81", velmo_dde.CF_TEXT,
             b"\xe9\x80\x81\0"),
            ("UTF-16 with a surrogate pair", "\u00e9\U0001F600", velmo_dde.CF_UNICODETEXT,
             "\u00e9\U0001F600".encode("utf-16-le") + b"\0\0"),
            ("bytes as they are", b"\0\xff", velmo_dde.CF_TEXT, b"\0\xff"),
            ("bytes in any format", b"\x01\x02", 5, b"\x01\x02"),
        ]
        for name, value, format, sent in cases:
            with self.subTest(name):
                items.poke("post", value, format=format)
                self.assertEqual(items.request_bytes("posted", format=format), sent)
                if isinstance(value, str):
                    self.assertEqual(items.request("posted", format=format), value)
        refused = [
            ("no Windows-1252 byte", "caf\u2603", velmo_dde.CF_TEXT, UnicodeEncodeError),
            ("a lone surrogate", "\ud800", velmo_dde.CF_UNICODETEXT, UnicodeEncodeError),
            ("a NUL inside", "a\0b", velmo_dde.CF_TEXT, ValueError),
            ("text in no text format", "x", 5, TypeError),
        ]
        for name, value, format, error in refused:
            with self.subTest(name), self.assertRaises(error):
                items.poke("post", value, format=format)
        self.assertEqual(items.request_bytes("posted"), b"\x01\x02", "nothing was sent")

    def test_a_hot_link_yields_each_post_until_the_loop_ends(self):
        listener = self.connect("Items", "T")
        poster = self.connect("Items", "T")
        posts = ["one", "", "three"]  # an empty text is a value too
        link = listener.advise("ticks")
        poster.poke("post", posts[0])
        values = []
        for value in link:
            values.append(value)
            if len(values) == len(posts):
                break
            poster.poke("post", posts[len(values)])
        self.assertEqual(values, posts)
        # The loop's end stopped the link: what is posted now reaches no link, and a new link
        # on the item gets only what comes after it.
        poster.poke("post", "stale")
        link = listener.advise("ticks")
        poster.poke("post", "fresh")
        self.assertEqual(next(iter(link)), "fresh")

    def test_the_servers_end_ends_the_link_after_its_values(self):
        listener = self.connect("Items", "T")
        poster = self.connect("Items", "T")
        link = listener.advise("ticks")
        poster.poke("post", "last")
        with self.assertRaises(velmo_dde.DdeNoBus):
            poster.poke("exit", "x")
        values = []
        with self.assertRaises(velmo_dde.DdeNoBus):
            for value in link:
                values.append(value)
        self.assertEqual(values, ["last"])
        self.assertFalse(listener.connected)


class AgainstVelmo(OnBus):
    def setUp(self):
        super().setUp()
        velmo = self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(velmo.terminate)
        wait_for(lambda: "org.velmo.Dde.Service.velmo" in self.desktop.run(
            ["busctl", "--user", "list", "--acquired"]), "Velmo's service")

    def test_a_script_feeds_velmo_and_reads_its_position(self):
        frames = [frame_of(label) for label in ("caf\u00e9", "B", "C")]
        with velmo_dde.connect("Velmo", "DDEServer_VELMO") as conv:
            self.assertEqual(conv.request("LastPosition"), "")
            conv.execute(FRAME)
            with self.assertRaises(velmo_dde.DdeNotProcessed):
                conv.execute("bad")
            with self.assertRaises(velmo_dde.DdeNotProcessed):
                conv.poke("LastPosition", FRAME)
            self.assertEqual(conv.request("LastPosition"), FRAME)
            # Velmo posts each frame that it acknowledged, and no other.
            link = conv.advise("LastPosition")
            conv.execute(frames[0])
            values = []
            for value in link:
                values.append(value)
                if len(values) == len(frames):
                    break
                with self.assertRaises(velmo_dde.DdeNotProcessed):
                    conv.execute("bad")
                conv.execute(frames[len(values)])
            self.assertEqual(values, frames)

    def test_the_example_feeds_velmo_from_a_csv_file(self):
        rows = [("-34.25", "123.456781", "AB CD", "A", "ACARS"), ("12.5", "-7.25", "caf\u00e9", "B", "T")]
        with tempfile.NamedTemporaryFile("w", suffix=".csv", encoding="utf-8") as csv_file:
            csv_file.write("lat,lon,label,category,tag\n")
            csv_file.writelines(",".join(row) + "\n" for row in rows)
            csv_file.flush()
            with velmo_dde.connect("Velmo", "DDEServer_VELMO") as conv:
                link = conv.advise("LastPosition")
                preload = {"LD_PRELOAD": SANITIZER_PRELOAD} if SANITIZER_PRELOAD else {}
                result = subprocess.run([sys.executable, os.path.join(EXAMPLES, "feed_velmo.py"),
                                         csv_file.name], env={**os.environ, **preload},
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                values = []
                for value in link:
                    values.append(value)
                    if len(values) == len(rows):
                        break
        self.assertEqual(values, [frame_of(label, lat, lon, category, tag)
                                  for lat, lon, label, category, tag in rows])


class PythonServer(OnBus):
    """A server of velmo_dde on a thread of its own, answering ddectl and velmo_dde."""

    class Items(velmo_dde.Server):
        def __init__(self):
            super().__init__("PyItems", topics=["Topic"])
            self.received = []
            self.value = "start"

        def on_execute(self, topic, command):
            self.received.append((topic, command))
            if command == "busy":
                raise velmo_dde.DdeBusy()
            if command == "stop":
                self.stop()
            if command == "fail":
                raise RuntimeError("a fault of the handler")
            if command == "refuse":
                raise velmo_dde.DdeNotProcessed()

        def on_request(self, topic, item, format):
            return {"value": self.value, "raw": b"\x01\x00\x02"}.get(item)

        def on_advise_stop(self, topic, item, format):
            self.received.append(("advise stop", item))

        def on_poke(self, topic, item, value):
            self.value = value
            self.post_advise(topic, "value")

    def serve(self, serving):
        """Starts a server on a thread of its own, which serves it with serving(server); returns
        a function that waits for that thread's end and gives what it raised (None)."""
        started = threading.Event()
        raised = []

        def run():
            try:
                with self.Items() as server:
                    self.server = server
                    started.set()
                    serving(server)
            except BaseException as error:
                raised.append(error)
            started.set()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        self.assertTrue(started.wait(30))
        # A test that fails before it stops the server leaves it no thread to wait for.
        self.addCleanup(lambda: thread.is_alive() and self.ddectl("execute", "PyItems", "Topic",
                                                                  "stop"))

        def ended():
            thread.join(60)
            self.assertFalse(thread.is_alive(), "the serving ended")
            return raised[0] if raised else None
        return ended

    def assert_answers(self):
        cases = [
            ("acknowledged", ["execute", "PyItems", "topic", "caf\u00e9"], 0, "acknowledged\n"),
            ("busy", ["execute", "PyItems", "Topic", "busy"], 2, "busy\n"),
            ("not processed", ["execute", "PyItems", "Topic", "refuse"], 1, "not processed\n"),
            ("topic refused", ["execute", "PyItems", "Other", "x"], 3, ""),
            ("poke", ["poke", "PyItems", "Topic", "value", "new \u00e9"], 0, "acknowledged\n"),
            ("request", ["request", "PyItems", "Topic", "value"], 0, "new \u00e9\n"),
            ("no such item", ["request", "PyItems", "Topic", "other"], 1, ""),
        ]
        for name, arguments, code, stdout in cases:
            with self.subTest(name):
                result = self.ddectl(*arguments)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout.decode(), stdout)
        with velmo_dde.connect("PyItems", "Topic") as conv:
            self.assertEqual(conv.request_bytes("raw", format=5), b"\x01\x00\x02")
            link = conv.advise("value", format=velmo_dde.CF_UNICODETEXT)
            conv.poke("value", "\u20ac", format=velmo_dde.CF_UNICODETEXT)
            for value in link:
                self.assertEqual(value, "\u20ac")
                break
            self.assertEqual(self.server.received[-1], ("advise stop", "value"), "the loop's end")
            conv.execute("stop")

    def test_served_forever(self):
        ended = self.serve(lambda server: server.serve_forever())
        self.assert_answers()
        self.assertIsNone(ended())
        self.assertEqual(self.server.received[0], ("topic", "caf\u00e9"))

    def test_served_by_asyncio(self):
        ended = self.serve(lambda server: asyncio.run(server.serve()))
        self.assert_answers()
        self.assertIsNone(ended())

    def test_a_handlers_exception_answers_null_and_ends_the_serving(self):
        for name, serving in (("serve_forever", lambda server: server.serve_forever()),
                              ("asyncio", lambda server: asyncio.run(server.serve()))):
            with self.subTest(name):
                ended = self.serve(serving)
                result = self.ddectl("execute", "PyItems", "Topic", "fail")
                self.assertEqual(result.returncode, 1, result.stderr)
                error = ended()
                self.assertIsInstance(error, RuntimeError)
                self.assertEqual(str(error), "a fault of the handler")

    def test_a_server_that_the_program_dropped_still_answers(self):
        # The library serves every instance of a thread while one of them waits, so the
        # dropped server's callback runs inside this conversation's calls.
        self.Items()
        self.addCleanup(lambda: [instance.close() for instance in list(_live.values())])
        gc.collect()
        with velmo_dde.connect("PyItems", "Topic") as conv:
            conv.execute("anything")
            self.assertEqual(conv.request("value"), "start")

    def test_names_beyond_windows_1252(self):
        class Names(velmo_dde.Server):
            def on_request(self, topic, item, format):
                return f"{topic}/{item}"

        unicode = velmo_dde.CF_UNICODETEXT
        # Served inside the client's waits, on this thread: the handler's error that its end
        # raises is the server's, which no call of its own waited for before.
        with self.assertRaises(UnicodeEncodeError), Names("\u03a9mega", topics=["\u65e5\u672c"]):
            with velmo_dde.connect("\u03a9mega", "\u65e5\u672c") as conv:
                self.assertEqual(conv.request("caf\u00e9", format=unicode), "\u65e5\u672c/caf\u00e9")
                # The answer cannot go as CF_TEXT: null, not processed, and the error kept.
                with self.assertRaises(velmo_dde.DdeNotProcessed):
                    conv.request("caf\u00e9")
            # The A calls' reading of the name is another name.
            with self.assertRaises(velmo_dde.DdeNoConversation):
                velmo_dde.connect("?mega", "\u65e5\u672c")
        for name in ("\ud800", "a\0b", "x" * 256):
            with self.subTest(repr(name[:8])), self.assertRaises(ValueError):
                velmo_dde.connect(name, "T")

if __name__ == "__main__":
    run_cases()
