#!/usr/bin/python3
"""Prints, as JSON lines, each change of an accessible description among one
application's objects, as a screen reader hears of it, until it is ended.
"listening" first, once the listener is registered.

usage: description_listener.py APPLICATION-NAME"""

import json
import sys

import pyatspi


def main():
    wanted = sys.argv[1]

    def on_event(event):
        try:
            application = event.source.getApplication().name
        except Exception:  # an object that went while the event travelled
            return
        if application == wanted:
            print(json.dumps({"name": event.source.name, "description": event.source.description}),
                  flush=True)

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-description")
    print("listening", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    sys.exit(main())
