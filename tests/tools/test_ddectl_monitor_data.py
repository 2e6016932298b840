"""ddectl monitor of the data transactions end to end: the requests, pokes, advise links and
wildcard connects of ddectl, and a warm link of a client made by hand, with the real Velmo on a
private X server and session bus, seen by a monitor of every service in JSON and by one of
Velmo's alone in text."""

import json
import os
import signal
import subprocess
import unittest

from gi.repository import Gio, GLib

from test_tools import BIN, FRAME, Lines, OnDesktop, frame_of

VELMO = ("Velmo", "DDEServer_VELMO")
POKED = "a\\b\rc \u00e9"
POKED_SHOWN = "a\\\\b\\rc \u00e9"  # escaped as Velmo prints a command


def summary(event):
    return (event["event"], event["item"], event["bytes"], event["answer"])


def opened(*transaction):
    return [("connect", None, None, None), ("connect answer", None, None, "accepted"), *transaction]


DISCONNECT = ("disconnect", None, None, None)
TOPIC_PATH = "/org/velmo/Dde/Topic/ddeserver_5Fvelmo"
FACK = 0x8000
XTYPF_NODATA = 0x0004


class DdectlMonitorData(OnDesktop):
    def setUp(self):
        super().setUp()
        _, self.json_lines = self.start_monitor()
        text_monitor = self.desktop.start([os.path.join(BIN, "ddectl"), "monitor", "velmo"],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn(b"monitoring", text_monitor.stderr.readline())
        self.text_lines = Lines(text_monitor.stdout)
        self.seen = []  # every event of the JSON monitor, in order

    def take_until(self, done):
        """The next JSON events, up to the first list of them for which done holds."""
        events = []
        while not events or not done(events):
            events.append(json.loads(self.json_lines.next()))
        self.seen.extend(events)
        return events

    def conversation(self, *arguments, code):
        """One ddectl and the events of its conversation, from its connect to its disconnect."""
        self.assert_exit(self.tool(*arguments), code)
        return self.take_until(lambda events: events[-1]["event"] == "disconnect")

    def assert_conversation(self, events, expected, ended_by="client"):
        """The events, each after the connect on its conversation, named as the bus names it."""
        self.assertEqual([summary(event) for event in events], expected)
        client, server, conversation = (events[1][key] for key in ("client", "server", "conversation"))
        self.assertTrue(conversation.startswith(server + "/"), events[1])
        for event in events[1:]:
            self.assertEqual((event["conversation"], event["client"], event["server"], event["service"],
                              event["topic"]), (conversation, client, server, "velmo", "ddeserver_velmo"))
        if expected[-1] == DISCONNECT:
            self.assertEqual(events[-1]["ended_by"], ended_by)

    def frame_meanwhile(self, started, frame):
        """A frame sent to Velmo on a conversation of its own while the conversation that started
        holds a link: the link's events (its update) and the frame's, which interleave on the bus."""
        self.assert_exit(self.tool("execute", *VELMO, frame), 0)
        link = started[0]["client"]
        events = self.take_until(lambda events: any(e["event"] == "advise data" for e in events)
                                 and any(e["event"] == "disconnect" and e["client"] != link for e in events))
        return ([event for event in events if event["client"] == link],
                [event for event in events if event["client"] != link])

    def assert_text(self, shown):
        """The text monitor, of Velmo's service alone, saw the same events in the same order, and
        shows each of shown, (JSON event, its line without the time), so."""
        text = [self.text_lines.next().decode()[len("HH:mm:ss.zzz "):] for _ in self.seen]
        for event, line in shown:
            index = next(i for i, seen in enumerate(self.seen) if seen is event)
            with self.subTest(event["event"]):
                self.assertEqual(text[index], f"{event['conversation'] or '-'} {event['client']} -> "
                                              f"{event['server']} {line}")

    def test_request_poke_advise_and_list_with_their_answers(self):
        shown = []  # (JSON event, its text line without the time)
        self.conversation("execute", *VELMO, FRAME, code=0)

        request = self.conversation("request", *VELMO, "LastPosition", code=0)
        self.assert_conversation(request, opened(("request", "LastPosition", None, None),
                                                 ("request answer", "LastPosition", FRAME, "acknowledged"),
                                                 DISCONNECT))
        self.assertEqual([event["format"] for event in request[2:4]], [1, 1])
        shown += [(request[2], "request item LastPosition (format 1)"),
                  (request[3], "request answer item LastPosition: acknowledged "
                               f"(39 bytes, ended by a NUL, format 1): {FRAME}")]

        poke = self.conversation("poke", *VELMO, "LastPosition", POKED, code=1)
        self.assert_conversation(poke, opened(("poke", "LastPosition", POKED_SHOWN, None),
                                              ("poke answer", "LastPosition", POKED_SHOWN, "not processed"),
                                              DISCONNECT))
        shown += [(poke[2], f"poke item LastPosition (8 bytes, ended by a NUL, format 1): {POKED_SHOWN}"),
                  (poke[3], "poke answer item LastPosition: not processed "
                            f"(8 bytes, ended by a NUL, format 1): {POKED_SHOWN}")]

        advise = self.desktop.start([os.path.join(BIN, "ddectl"), "advise", *VELMO, "LastPosition"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertIn(b"advising", advise.stderr.readline())
        started = self.take_until(lambda events: events[-1]["event"] == "advise start answer")
        self.assert_conversation(started, opened(("advise start", "LastPosition", None, None),
                                                 ("advise start answer", "LastPosition", None, "acknowledged")))
        shown += [(started[2], "advise start item LastPosition (format 1, hot link)"),
                  (started[3], "advise start answer item LastPosition: acknowledged (format 1, hot link)")]

        second = frame_of("12.5", "-7.25", "EF GH", "B", "ACARS").decode()
        updates, sent = self.frame_meanwhile(started, second)
        self.assert_conversation(started[:2] + updates, opened(("advise data", "LastPosition", second, None)))
        self.assertEqual(updates[0]["format"], 1)
        self.assert_conversation(sent, opened(("execute", None, second, None),
                                              ("execute answer", None, second, "acknowledged"), DISCONNECT))
        shown.append((updates[0], f"advise data item LastPosition ({len(second) + 1} bytes, ended by a NUL, "
                                  f"format 1): {second}"))

        advise.send_signal(signal.SIGINT)
        self.assertEqual(advise.wait(10), 0)
        stopped = self.take_until(lambda events: events[-1]["event"] == "disconnect")
        # ddectl ends without waiting for the stop's answer: the bus forwards it only if ddectl
        # has not left yet.
        answered = [("advise stop answer", "LastPosition", None, "acknowledged")]
        self.assertIn([summary(event) for event in stopped[1:-1]], ([], answered))
        self.assert_conversation(started[:2] + stopped,
                                 opened(("advise stop", "LastPosition", None, None),
                                        *[summary(event) for event in stopped[1:-1]], DISCONNECT))
        shown.append((stopped[0], "advise stop item LastPosition (format 1)"))

        self.assert_exit(self.tool("list"), 0, "Velmo\tDDEServer_VELMO\n")
        events = self.take_until(lambda events: events[-1]["event"] == "disconnect")
        # The stop's answer may also come after the advise's disconnect: Velmo sends the one and
        # ddectl the other, and the bus keeps the order of each sender's messages only.
        advised = started[-1]["conversation"]
        late = [event for event in events if event["conversation"] == advised]
        self.assertIn([summary(event) for event in stopped[1:-1] + late], ([], answered))
        wild, offered, ended = [event for event in events if event["conversation"] != advised]
        self.assertEqual([summary(event) for event in (wild, offered, ended)],
                         [("wild connect", None, None, None), ("wild connect answer", None, None, "offered 1"),
                          DISCONNECT])
        # A list asks each server at its own name, velmo(:1.N) escaped.
        self.assertRegex(wild["server"], r"^org\.velmo\.Dde\.Service\.velmo_28_3A1_2E[0-9]+_29$")
        self.assertEqual((wild["service"], wild["topic"]), ("velmo", None))
        self.assertEqual(offered["pairs"], [{"service": "Velmo", "topic": "DDEServer_VELMO",
                                             "conversation": ended["conversation"]}])
        # The conversation offered is known by its names until ddectl's list ends it.
        self.assertEqual((ended["client"], ended["service"], ended["topic"], ended["ended_by"]),
                         (wild["client"], "velmo", "ddeserver_velmo", "client"))
        shown += [(wild, "wild connect service velmo any topic"),
                  (offered, f"wild connect answer: offered 1: Velmo DDEServer_VELMO as {ended['conversation']}")]

        self.assert_text(shown)

    def call(self, path, interface, method, signature, arguments):
        return self.bus.call_sync("org.velmo.Dde.Service.velmo", path, interface, method,
                                  GLib.Variant(signature, arguments), None,
                                  Gio.DBusCallFlags.NO_AUTO_START, 10000, None).unpack()

    def test_warm_link_and_its_stops_of_a_client_made_by_hand(self):
        # A client that waits for every answer, which ddectl advise does not for its stop.
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.addCleanup(lambda: self.bus.is_closed() or self.bus.close_sync(None))
        path, = self.call(TOPIC_PATH, "org.velmo.Dde.Topic", "Connect", "(uuiuu)", (0, 0, 1004, 0, 0))
        conversation = "org.velmo.Dde.Conversation"
        self.assertEqual(self.call(path, conversation, "AdviseStart", "(ayuu)",
                                   (b"LastPosition", 1, XTYPF_NODATA)), (FACK,))
        started = self.take_until(lambda events: events[-1]["event"] == "advise start answer")
        updates, _ = self.frame_meanwhile(started, FRAME)
        # The second stop finds no link.
        for _ in range(2):
            self.call(path, conversation, "AdviseStop", "(ayu)", (b"LastPosition", 1))
        self.bus.close_sync(None)
        stopped = self.take_until(lambda events: events[-1]["event"] == "disconnect")
        self.assert_conversation(started + updates + stopped, opened(
            ("advise start", "LastPosition", None, None),
            ("advise start answer", "LastPosition", None, "acknowledged"),
            ("advise data", "LastPosition", None, None),
            ("advise stop", "LastPosition", None, None),
            ("advise stop answer", "LastPosition", None, "acknowledged"),
            ("advise stop", "LastPosition", None, None),
            ("advise stop answer", "LastPosition", None, "not processed"),
            DISCONNECT), ended_by="client left")
        self.assert_text([
            (started[2], "advise start item LastPosition (format 1, warm link)"),
            (updates[0], "advise data item LastPosition (format 1, warm link: no data)"),
            (stopped[1], "advise stop answer item LastPosition: acknowledged (format 1)"),
            (stopped[3], "advise stop answer item LastPosition: not processed (format 1)"),
            (stopped[4], "disconnect by the client left"),
        ])


if __name__ == "__main__":
    unittest.main()
