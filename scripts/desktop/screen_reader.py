#!/usr/bin/python3
"""Prints, as JSON, what a screen reader reads of one application's windows:
every accessible object with its role, name, text, whether it has the focus,
and where it is on the screen.
Runs in its own process, so that it talks to the session bus of the desktop
that started it.

usage: screen_reader.py APPLICATION-NAME"""

import json
import sys

import pyatspi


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


def walk(accessible, found):
    states = accessible.getState()
    found.append({
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "text": text_of(accessible),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "extents": extents_of(accessible),
    })
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, found)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == wanted:
            found = []
            walk(application, found)
            json.dump(found, sys.stdout)
            return 0
    print(f"screen_reader: no application named {wanted!r}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
