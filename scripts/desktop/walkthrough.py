#!/usr/bin/python3
"""The demonstration on a virtual display: starts Velmo and client_Velmo, presses
connect, build and transmit with real input events, saves screenshots and
prints what the server received.

usage: walkthrough.py BIN-FOLDER SCREENSHOT-FOLDER"""

import os
import subprocess
import sys

from desktop import Desktop, Program, wait_for
from client_texts import CLIENT_TITLE


def main():
    bin_dir, shots = sys.argv[1], sys.argv[2]
    os.makedirs(shots, exist_ok=True)
    desktop = Desktop(size="1280x800")
    try:
        velmo = desktop.start([os.path.join(bin_dir, "Velmo")], stdout=subprocess.PIPE,
                              text=True)
        server = Program(desktop, "Velmo", "Velmo")
        desktop.start([os.path.join(bin_dir, "client_Velmo")])
        client = Program(desktop, "client_velmo", CLIENT_TITLE)
        # Side by side, so that one screenshot shows both: Velmo's first size, most of the
        # screen, is made to fit beside the client.
        desktop.run(["xdotool", "windowsize", server.window, "940", "720"])
        desktop.run(["xdotool", "windowmove", server.window, "320", "40"])
        desktop.run(["xdotool", "windowmove", client.window, "20", "40"])

        steps = [
            ("Connection to the Velmo server", "DDE link open with the Velmo server",
             "1-connected.png"),
            ("Build the position frame and display it", None, "2-frame-built.png"),
            ("Transmit the position frame to the Velmo server", "Success to transmit the frame",
             "3-frame-sent.png"),
        ]
        for button, outcome, picture in steps:
            print(f"pressing \"{button}\"")
            client.click(button)
            if outcome:
                client.wait_for_label(outcome)
            else:
                wait_for(lambda: client.text_of("text"), "the frame field to fill")
            desktop.screenshot(os.path.join(shots, picture))
        received = velmo.stdout.readline().rstrip("\n")
        desktop.screenshot(os.path.join(shots, "client_Velmo.png"), client.window)
        desktop.screenshot(os.path.join(shots, "Velmo.png"), server.window)
        print(f"Velmo received: {received}")
        print(f"screenshots saved in {shots}")
    finally:
        desktop.close()


if __name__ == "__main__":
    sys.exit(main())
