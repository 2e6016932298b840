"""The client and the Velmo server end to end: both real programs on a private
X server and session bus, worked with real input events and read through AT-SPI
as a screen reader reads them."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, kill, run_cases, wait_for  # noqa: E402
from client_texts import (  # noqa: E402
    CLIENT_TITLE, FRAME, CONNECT, DISCONNECT, BUILD, TRANSMIT, OPEN, CLOSED, MISSING, SUCCESS)

BIN = os.environ["VELMO_BIN_DIR"]


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)

    def start_velmo(self):
        process = self.desktop.start([os.path.join(BIN, "Velmo")], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        return process, Program(self.desktop, "Velmo", "Velmo")

    def start_client(self, program=None, env=None):
        process = self.desktop.start([program or os.path.join(BIN, "client_Velmo")], env=env)
        client = Program(self.desktop, "client_velmo", CLIENT_TITLE)
        wait_for(lambda: client.find("push button", CONNECT), "the client's controls")
        return process, client

    def next_execute_report(self, velmo):
        """Velmo's diagnostic line of the next execute it received."""
        while True:
            line = velmo.stderr.readline()
            if not line or "execute" in line:
                return line

    def connect(self, client):
        client.click(CONNECT)
        client.wait_for_label(OPEN)

    def status_line(self, client):
        texts = {OPEN, CLOSED, MISSING}
        return [item["name"] for item in client.find("label") if item["name"] in texts]

    def dismiss_box(self, client, text):
        client.wait_for_label(text)
        self.desktop.activate(self.desktop.window_id("Erreur", shown=True))
        client.key("Return")
        wait_for(lambda: not client.find("label", text), f"the box {text!r} to close")


class WindowTests(EndToEnd):
    def test_every_text_at_start(self):
        _, client = self.start_client()
        buttons = sorted(item["name"] for item in client.find("push button"))
        self.assertEqual(buttons, sorted([CONNECT, DISCONNECT, BUILD, TRANSMIT]))
        labels = [item["name"] for item in client.find("label")]
        self.assertIn(CLOSED, labels)
        self.assertEqual(client.text_of("text"), "")
        self.assertEqual(client.focused()["role"], "text")

    def test_tab_order_with_real_keys(self):
        _, client = self.start_client()
        client.activate()
        seen = []
        for _ in range(5):
            client.key("Tab")
            wait_for(lambda: client.focused() is not None, "a focused control")
            focused = client.focused()
            seen.append(focused["name"] if focused["role"] == "push button" else "frame field")
        self.assertEqual(seen, [TRANSMIT, CONNECT, BUILD, DISCONNECT, "frame field"])


class DecimalCommaLocale(EndToEnd):
    def test_build_under_a_decimal_comma_locale(self):
        if subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().find(
                "de_de.utf8") < 0:
            self.skipTest("locale de_DE.UTF-8 is not installed")
        _, client = self.start_client(env={"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"})
        client.click(BUILD)
        wait_for(lambda: client.text_of("text") == FRAME, "the frame with decimal points")


class LinkTests(EndToEnd):
    def test_connect_without_server(self):
        _, client = self.start_client()
        client.click(CONNECT)
        client.wait_for_label(MISSING)
        client.click(TRANSMIT)
        self.dismiss_box(client, "No frame to send")
        client.click(BUILD)
        wait_for(lambda: client.text_of("text") == FRAME, "the frame")
        client.click(TRANSMIT)
        self.dismiss_box(client, "Not connected to the server")

    def test_frame_arrives_byte_for_byte_twice(self):
        velmo, _ = self.start_velmo()
        _, client = self.start_client()
        self.connect(client)
        client.click(BUILD)
        wait_for(lambda: client.text_of("text") == FRAME, "the frame")
        client.click(TRANSMIT)
        client.wait_for_label(SUCCESS)
        self.assertEqual(velmo.stdout.readline(), FRAME + "\n")
        self.assertIn("execute, 39 bytes, ended by a NUL", self.next_execute_report(velmo))
        client.click(TRANSMIT)
        self.assertEqual(velmo.stdout.readline(), FRAME + "\n")
        self.assertIn("execute, 39 bytes, ended by a NUL", self.next_execute_report(velmo))
        self.assertEqual(self.status_line(client), [OPEN])

    def test_hand_typed_text_is_sent_as_typed(self):
        velmo, _ = self.start_velmo()
        _, client = self.start_client()
        self.connect(client)
        client.click(None, role="text")
        client.type("  not a frame  ")
        client.click(TRANSMIT)
        # Started is success, whatever the server makes of the text.
        client.wait_for_label(SUCCESS)
        self.assertEqual(velmo.stdout.readline(), "  not a frame  \n")

    def end_from_the_server(self, how, velmo, server):
        if how == "control":
            server.click("End all conversations")
        else:
            kill(velmo)

    @contextlib.contextmanager
    def pair(self):
        """Velmo and a client connected to it, both ended afterwards."""
        velmo, server = self.start_velmo()
        process, client = self.start_client()
        try:
            self.connect(client)
            yield velmo, server, client
        finally:
            for program in (process, velmo):
                program.kill()
                program.wait(10)

    def test_server_ends_the_conversation_while_the_client_idles(self):
        for how in ("control", "kill"):
            with self.subTest(how=how), self.pair() as (velmo, server, client):
                self.end_from_the_server(how, velmo, server)
                client.wait_for_label(CLOSED)
                client.click(BUILD)
                client.click(TRANSMIT)
                self.dismiss_box(client, "Not connected to the server")

    def test_server_ends_the_conversation_while_an_error_box_is_shown(self):
        for how in ("control", "kill"):
            with self.subTest(how=how), self.pair() as (velmo, server, client):
                client.click(TRANSMIT)
                client.wait_for_label("No frame to send")
                self.end_from_the_server(how, velmo, server)
                # The close notice runs inside the box's loop.
                client.wait_for_label(CLOSED)
                self.dismiss_box(client, "No frame to send")
                client.click(BUILD)
                client.click(TRANSMIT)
                self.dismiss_box(client, "Not connected to the server")

    def test_server_killed_then_restarted(self):
        velmo, _ = self.start_velmo()
        _, client = self.start_client()
        self.connect(client)
        kill(velmo)
        client.wait_for_label(CLOSED)
        velmo, _ = self.start_velmo()
        self.connect(client)
        client.click(BUILD)
        client.click(TRANSMIT)
        client.wait_for_label(SUCCESS)
        self.assertEqual(velmo.stdout.readline(), FRAME + "\n")

    def test_disconnect_and_close_while_connected(self):
        velmo, server = self.start_velmo()
        process, client = self.start_client()
        self.connect(client)
        client.click(DISCONNECT)
        client.wait_for_label(CLOSED)
        self.connect(client)
        client.close()
        self.assertEqual(process.wait(15), 0)
        wait_for(lambda: any(" 0 open conversations" in label["name"]
                             for label in server.find("label")),
                 "the server to see the conversation end")


class ServiceNotAnswering(EndToEnd):
    """A window titled "Velmo" whose program offers no DDE service."""

    def setUp(self):
        super().setUp()
        self.desktop.start(["xmessage", "-title", "Velmo", "-name", "Velmo", "not a server"],
                           stderr=subprocess.DEVNULL)
        self.desktop.window_id("Velmo", shown=True)

    def start_client(self, program=None, env=None):
        # WinExec's readiness limit at a day, far beyond this test's CTest TIMEOUT:
        # a start that waited it out, instead of for Velmo's READY=1, fails the test.
        return super().start_client(program, {"VELMO_READY_LIMIT_MS": "86400000", **(env or {})})

    def test_client_starts_velmo_minimised_and_connects(self):
        _, client = self.start_client()
        client.click(CONNECT)
        client.wait_for_label(OPEN)
        windows = self.desktop.run(["xdotool", "search", "--name", "^Velmo$"]).split()
        started = [w for w in windows if "Iconic" in self.desktop.run(["xprop", "-id", w, "WM_STATE"])]
        self.assertEqual(len(started), 1, "the started Velmo is shown minimised")

    def test_no_velmo_to_start_leaves_the_link_closed(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        alone = os.path.join(folder, "client_Velmo")
        shutil.copy(os.path.join(BIN, "client_Velmo"), alone)
        _, client = self.start_client(alone, env={"PATH": "/usr/bin:/bin"})
        client.click(CONNECT)
        # The status line read the same before: the frame, built by the next click,
        # shows that the connect has been handled.
        client.click(BUILD)
        wait_for(lambda: client.text_of("text") == FRAME, "the frame")
        self.assertEqual(self.status_line(client), [CLOSED])


if __name__ == "__main__":
    run_cases()
