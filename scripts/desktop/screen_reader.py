#!/usr/bin/python3
"""Reads applications' windows as a screen reader does, for as long as it runs:
for each application name on a line of standard input, prints one line of JSON,
every accessible object of that application with its role, name, text, whether
it has the focus, where it is on the screen and its depth in the tree (the
application 0, its windows 1), or null when no application of
that name answers.
Runs in its own process, so that it talks to the session bus of the desktop
that started it, and stays running, so that a read costs only the reading.

usage: screen_reader.py"""

import json
import sys

import pyatspi
from gi.repository import Atspi, GLib


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def extents_of(accessible):
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return [box.x, box.y, box.width, box.height]


def walk(accessible, found, depth=0):
    states = accessible.getState()
    found.append({
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "text": text_of(accessible),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "extents": extents_of(accessible),
        "depth": depth,
    })
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, found, depth + 1)


def read(desktop, wanted):
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == wanted:
            found = []
            walk(application, found)
            return found
    return None


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    # Every read asks the applications themselves: what they show now, not what was
    # learnt of them before.
    desktop.set_cache_mask(Atspi.Cache.NONE)
    loop = GLib.MainLoop()

    def answer(*_):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        try:
            found = read(desktop, line.rstrip("\n"))
        except GLib.Error as error:
            # An application that went away or did not answer in time.
            print(f"screen_reader: {error.message}", file=sys.stderr)
            found = None
        print(json.dumps(found), flush=True)
        return True

    # Between reads the main loop runs, so that the applications' arrivals and
    # departures reach the list of applications.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, answer)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
