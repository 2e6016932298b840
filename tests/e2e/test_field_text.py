"""What reaches Velmo from the client's frame field, whichever way text came into it,
and how the conversation ends when a signal ends the client. Both real programs on a
private X server and session bus; what arrived is read from Velmo's standard output."""

import json
import os
import signal
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, wait_for  # noqa: E402
from client_texts import (  # noqa: E402
    CLIENT_TITLE, FRAME, CONNECT, BUILD, TRANSMIT, OPEN, SUCCESS, NO_FRAME)

BIN = os.environ["VELMO_BIN_DIR"]

# Inserts text at the end of the one text field of an application, as an accessibility
# tool does through AT-SPI's EditableText. Runs in its own process, on the desktop's bus.
INSERT_THROUGH_EDITABLE_TEXT = r"""
import sys
import pyatspi

def fields(node):
    if node.getRoleName() == "text":
        yield node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield from fields(child)

wanted, text = sys.argv[1], sys.argv[2]
desktop = pyatspi.Registry.getDesktop(0)
for index in range(desktop.childCount):
    application = desktop.getChildAtIndex(index)
    if application is not None and application.name == wanted:
        (field,) = fields(application)
        end = field.queryText().characterCount
        field.queryEditableText().insertText(end, text, len(text))
        sys.exit(0)
sys.exit(f"no application named {wanted!r}")
"""


class Lines:
    """The lines of a program's output, gathered as they come, so that a test can wait
    for one without blocking on a read."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._gather, args=(stream,), daemon=True)
        self._thread.start()

    def _gather(self, stream):
        for line in stream:
            with self._lock:
                self.lines.append(line)

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def clear(self):
        with self._lock:
            self.lines.clear()


class WithVelmo(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        velmo = self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        Program(self.desktop, "Velmo", "Velmo")
        # Velmo writes Windows-1252 bytes, one line per execute.
        self.received = Lines(velmo.stdout)
        self.client_process = self.desktop.start([os.path.join(BIN, "client_Velmo")])
        self.client = Program(self.desktop, "client_velmo", CLIENT_TITLE)
        wait_for(lambda: self.client.find("push button", CONNECT), "the client's controls")
        self.before_connect()
        self.client.click(CONNECT)
        self.client.wait_for_label(OPEN)

    def before_connect(self):
        pass


class FieldText(WithVelmo):
    def build_frame(self):
        self.client.click(BUILD)
        wait_for(lambda: self.client.text_of("text") == FRAME, "the frame")

    def transmit_and_read(self):
        """Transmits the field and returns the line that Velmo printed of it."""
        self.client.click(TRANSMIT)
        wait_for(lambda: self.received.snapshot() or self.client.find("label", NO_FRAME),
                 "Velmo's line of the execute, or the client's error box")
        self.assertFalse(self.client.find("label", NO_FRAME), "a non-empty field taken for empty")
        self.client.wait_for_label(SUCCESS)
        (line,) = self.received.snapshot()
        return line.decode("cp1252")

    def paste_from_the_clipboard(self, data):
        owner = self.desktop.start(["xclip", "-selection", "clipboard", "-quiet"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        owner.stdin.write(data)
        owner.stdin.close()
        wait_for(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"],
                                        env=self.desktop.env, capture_output=True).stdout == data,
                 "the clipboard to hold the bytes")
        self.client.click(None, role="text")
        self.client.key("End", "ctrl+v")

    def insert_through_editable_text(self, text):
        subprocess.run(["/usr/bin/python3", "-c", INSERT_THROUGH_EDITABLE_TEXT, "client_velmo",
                        text], env=self.desktop.env, check=True, timeout=30)

    def test_a_nul_pasted_through_the_x_clipboard_is_refused(self):
        self.build_frame()
        self.paste_from_the_clipboard(b" XY\0Z")
        self.assertEqual(self.transmit_and_read(), FRAME + "\n")
        self.assertEqual(self.client.text_of("text"), FRAME)

    def test_text_inserted_through_editable_text_arrives_or_is_refused_whole(self):
        for inserted, arrived in ((" \u20ac\u00e9", FRAME + " \u20ac\u00e9"),
                                  (" \u03a9", FRAME)):
            with self.subTest(inserted=inserted):
                self.received.clear()
                self.build_frame()
                self.insert_through_editable_text(inserted)
                self.assertEqual(self.transmit_and_read(), arrived + "\n")


class EndedBySignal(WithVelmo):
    """The server sees the client's Disconnect before the bus says that the client left."""

    def start_monitor(self):
        address = self.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        monitor = self.desktop.start(["busctl", "--address", address, "monitor", "--json=short"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        messages = Lines(monitor.stdout)
        # A call that the monitor must show: from then on it sees every message.
        marker = "org.velmo.MonitorReady"

        def sees_marker():
            subprocess.run(["busctl", "--address", address, "call", "org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                            "s", marker], env=self.desktop.env, capture_output=True)
            return any(marker.encode() in line for line in messages.snapshot())

        wait_for(sees_marker, "the bus monitor")
        return messages

    def before_connect(self):
        self.messages = self.start_monitor()

    def seen(self):
        return [json.loads(line) for line in self.messages.snapshot()]

    def end_by(self, ending):
        # The client's connection for DDE is the one that asked Velmo for the conversation
        # (its accessibility bridge has a connection of its own).
        (client_name,) = [message["sender"] for message in self.seen()
                          if message.get("member") in ("Connect", "ConnectNamed")
                          and message.get("interface", "").startswith("org.velmo.Dde.")]
        self.client_process.send_signal(ending)
        self.client_process.wait(30)
        seen = self.seen

        def left(message):
            return (message.get("member") == "NameOwnerChanged"
                    and message.get("payload", {}).get("data") == [client_name, client_name, ""])

        def disconnect(message):
            return message.get("member") == "Disconnect" and message.get("sender") == client_name

        wait_for(lambda: any(left(message) for message in seen()),
                 "the bus to say that the client left")
        events = [("Disconnect" if disconnect(message) else "left") for message in seen()
                  if disconnect(message) or left(message)]
        self.assertEqual(events, ["Disconnect", "left"])

    def test_sigterm(self):
        self.end_by(signal.SIGTERM)

    def test_sigint(self):
        self.end_by(signal.SIGINT)

if __name__ == "__main__":
    unittest.main()
