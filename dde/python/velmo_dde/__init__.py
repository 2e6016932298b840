"""DDE for Python: conversations with DDE servers, and DDE servers, over the session bus.

A thin layer over Velmo's DDE library (libvelmo-dde.so.2) through ctypes::

    import velmo_dde

    with velmo_dde.connect("Velmo", "DDEServer_VELMO") as conv:
        conv.execute("0 -34.25000 123.45678 AB_CD A ACARS 5D")
        text = conv.request("LastPosition")
        for value in conv.advise("LastPosition"):   # a hot link, until the loop ends
            print(value)

A server subclasses Server and overrides its handlers::

    class Clock(velmo_dde.Server):
        def on_request(self, topic, item, format):
            return time.ctime()

    with Clock("Clock", topics=["Time"]) as server:
        server.serve_forever()              # or: asyncio.run(server.serve())

Text goes as CF_TEXT (Windows-1252) or CF_UNICODETEXT (UTF-16), as a call's format says, and
bytes as they are. A character that the format cannot carry raises ValueError
(UnicodeEncodeError) and nothing is sent. Service, topic and item names are any text of at
most 255 characters without a NUL, passed by the library's W calls: a name that Windows-1252 can
carry is the one that a C program spells with the A calls.

A failed call raises a DdeError, whose code is the library's DMLERR code; its kinds tell the
outcomes apart as ddectl's exit codes do: DdeNotProcessed, DdeBusy, DdeNoConversation,
DdeNoAnswer (a timeout) and DdeNoBus (no session bus, or the partner ended first).

Each conversation and each server is an instance of the library with its own bus connection,
used on the thread that made it. Its callbacks run only while it waits: in a transaction, for a
hot link's value, or while a server is served. An exception in a handler answers null to the
partner and is raised by the call that was waiting.

The library is loaded by its SONAME, libvelmo-dde.so.2, on first use; the environment variable
VELMO_DDE_LIBRARY names another file to load instead, such as a build tree's
build/dde/libvelmo-dde.so.2.
"""

from ._client import DEFAULT_TIMEOUT, Conversation, HotLink, connect
from ._errors import DdeBusy, DdeError, DdeNoAnswer, DdeNoBus, DdeNoConversation, DdeNotProcessed
from ._library import LIBRARY_VARIABLE, SONAME
from ._server import Server
from ._text import CF_TEXT, CF_UNICODETEXT

__all__ = [
    "CF_TEXT",
    "CF_UNICODETEXT",
    "DEFAULT_TIMEOUT",
    "LIBRARY_VARIABLE",
    "SONAME",
    "Conversation",
    "DdeBusy",
    "DdeError",
    "DdeNoAnswer",
    "DdeNoBus",
    "DdeNoConversation",
    "DdeNotProcessed",
    "HotLink",
    "Server",
    "connect",
]

# The public names read as velmo_dde's in help() and in tracebacks.
for _name in __all__:
    if isinstance(globals()[_name], type) or callable(globals()[_name]):
        globals()[_name].__module__ = __name__
del _name
