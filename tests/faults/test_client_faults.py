"""client_Velmo, the real program on a private desktop, when the session bus that
carries its DDE link dies under it, and when it has no session bus at all. The bus
of its link is not the desktop's: the client reaches the accessibility bus directly
and stays readable through AT-SPI whatever happens to the bus of its link."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "desktop"))
from desktop import Desktop, Program, kill, run_cases, wait_for  # noqa: E402
from client_texts import CLIENT_TITLE, FRAME, CONNECT, BUILD, OPEN, CLOSED, MISSING  # noqa: E402

BIN = os.environ["VELMO_BIN_DIR"]
# The connect button's centre in the window, from its layout at 96 dpi.
CONNECT_CENTRE = (85, 9)


class ClientFaults(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        # The accessibility bus is found by its address, not through the session bus.
        self.accessibility = self.desktop.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"]).strip()[2:-3]

    def start_link_bus(self):
        bus = self.desktop.start(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        self.assertTrue(address, "dbus-daemon did not start")
        # Qt finds the accessibility bus only through its session bus.
        forwarder = self.desktop.start(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "a11y_forwarder.py"),
             address, self.accessibility], stdout=subprocess.PIPE, text=True)
        self.assertEqual(forwarder.stdout.readline().strip(), "ready")
        return bus, address

    def start_client(self, env):
        process = self.desktop.start([os.path.join(BIN, "client_Velmo")],
                                     env=env,
                                     stderr=subprocess.PIPE, text=True)
        client = Program(self.desktop, "client_velmo", CLIENT_TITLE)
        wait_for(lambda: client.find("push button", CONNECT), "the client's controls")
        return process, client

    def serves_velmo(self, address):
        answer = subprocess.run(
            ["dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.velmo.Dde.Service.velmo"], capture_output=True, text=True)
        return "boolean true" in answer.stdout

    def status_line(self, client):
        texts = {OPEN, CLOSED, MISSING}
        return [item["name"] for item in client.find("label") if item["name"] in texts]

    def assert_ends_cleanly(self, process):
        """The program ends by itself with status 0 and says nothing: in the sanitized
        build a sanitizer's finding ends it with another status and a report."""
        self.assertEqual(process.wait(60), 0)
        self.assertEqual(process.stderr.read(), "")

    def close_and_expect_success(self, process, client):
        self.assertIsNone(process.poll(), "client_Velmo ended by itself")
        client.close()
        self.assert_ends_cleanly(process)

    def test_session_bus_killed_under_a_connected_client(self):
        bus, address = self.start_link_bus()
        link_env = {"DBUS_SESSION_BUS_ADDRESS": address}
        velmo = self.desktop.start([os.path.join(BIN, "Velmo")], env=link_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.desktop.window_id("Velmo", shown=True)
        wait_for(lambda: self.serves_velmo(address), "Velmo's DDE service")
        process, client = self.start_client(link_env)
        client.click(CONNECT)
        client.wait_for_label(OPEN)
        kill(bus)
        client.wait_for_label(CLOSED)
        self.assertEqual(self.status_line(client), [CLOSED])
        # Asking again, with no bus, leaves the link closed and the client running.
        client.click(CONNECT)
        # The status line read the same before: the frame, built by the next click,
        # shows that the connect has been handled.
        client.click(BUILD)
        wait_for(lambda: client.text_of("text") == FRAME, "the frame")
        self.assertEqual(self.status_line(client), [CLOSED])
        self.close_and_expect_success(process, client)
        velmo.kill()
        velmo.wait(10)

    def test_no_session_bus_at_all(self):
        # Without a session bus Qt offers no accessibility either: the window is worked by
        # position and the status line read in process (tst_fault_no_bus).
        runtime = tempfile.mkdtemp(prefix="velmo-no-bus-")
        self.addCleanup(os.rmdir, runtime)
        # Any window titled "Velmo" takes the connect to the DDE side.
        stand_in = self.desktop.start(["xmessage", "-title", "Velmo", "Velmo"])
        self.desktop.window_id("Velmo", shown=True)
        process = self.desktop.start(
            [os.path.join(BIN, "client_Velmo")], stderr=subprocess.PIPE, text=True,
            # The client starts Velmo, which ends at once without a bus: a start that
            # waited out its readiness limit instead would outlast the test.
            env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
                 "XDG_RUNTIME_DIR": runtime, "VELMO_READY_LIMIT_MS": "86400000"})
        window = self.desktop.window_id(CLIENT_TITLE, shown=True)
        x, y = CONNECT_CENTRE
        self.desktop.activate(window)
        self.desktop.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                          "click", "1"])
        # The click is handled before the request that closes the window.
        self.desktop.close_window(window)
        self.assert_ends_cleanly(process)
        kill(stand_in)


if __name__ == "__main__":
    run_cases()
