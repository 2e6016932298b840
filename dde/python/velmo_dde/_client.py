"""The client side: a conversation with a server, its transactions and its hot links."""

from __future__ import annotations

import collections
import ctypes
from collections.abc import Callable, Iterator
from typing import Generic, TypeVar

from ._errors import DMLERR_SERVER_DIED, DdeNoBus
from ._instance import Instance, StringHandle, data_bytes
from ._library import DWORD, library
from ._text import CF_TEXT, Data, decode, encode, is_text

XTYP_ADVDATA = 0x4010
XTYP_ADVSTART = 0x1030
XTYP_ADVSTOP = 0x8040
XTYP_DISCONNECT = 0x80C2
XTYP_EXECUTE = 0x4050
XTYP_POKE = 0x4090
XTYP_REQUEST = 0x20B0
APPCMD_CLIENTONLY = 0x10
DDE_FACK = 0x8000
_TIMEOUT_ASYNC = 0xFFFFFFFF

#: The timeout of a transaction, in seconds, unless one is given (as ddectl's).
DEFAULT_TIMEOUT = 5.0

Value = TypeVar("Value", str, bytes)


def connect(service: str, topic: str, *, timeout: float = DEFAULT_TIMEOUT) -> Conversation:
    """Opens a conversation with the server of service on topic.

    timeout (seconds) is the default of the conversation's transactions. Raises
    DdeNoConversation when nobody accepts, DdeNoBus without a session bus. Use it in a with
    block, or call close().
    """
    return Conversation(service, topic, timeout=timeout)


def _milliseconds(timeout: float) -> int:
    milliseconds = round(timeout * 1000)
    if not 0 < milliseconds < _TIMEOUT_ASYNC:
        raise ValueError(f"a timeout lies above 0 and below {_TIMEOUT_ASYNC / 1000} s: {timeout}")
    return milliseconds


class Conversation:
    """A client's conversation with one server on one topic, with an instance of its own.

    Text goes as CF_TEXT (Windows-1252) or CF_UNICODETEXT (UTF-16) as format says, bytes as
    they are; a character that the format cannot carry raises ValueError and nothing is sent.
    A transaction that fails raises a DdeError: DdeNotProcessed, DdeBusy, DdeNoAnswer (no
    answer within the timeout) or DdeNoBus (the server ended first).
    """

    def __init__(self, service: str, topic: str, *, timeout: float = DEFAULT_TIMEOUT) -> None:
        self.service = service
        self.topic = topic
        self.timeout = timeout
        _milliseconds(timeout)
        self._links: list[HotLink] = []
        self._instance = Instance(self._on_callback, APPCMD_CLIENTONLY)
        try:
            with self._instance.string(service) as name, self._instance.string(topic) as subject:
                self._handle = library().DdeConnect(self._instance.id, name.handle,
                                                    subject.handle, None)
            if not self._handle:
                raise self._instance.last_error()
        except BaseException:
            self._instance.close()
            raise

    def __repr__(self) -> str:
        state = "connected" if self.connected else "ended"
        return f"<velmo_dde.Conversation {self.service!r} {self.topic!r} {state}>"

    def __enter__(self) -> Conversation:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    @property
    def connected(self) -> bool:
        """False once either side ended the conversation. The server's end is learnt while
        the conversation waits: in a transaction or for a hot link's value."""
        return bool(self._handle)

    def close(self) -> None:
        """Ends the conversation and its hot links, telling the server."""
        for link in list(self._links):
            link._forget()
        if self._handle:
            library().DdeDisconnect(self._handle)
            self._handle = None
        self._instance.close()

    def execute(self, command: Data, *, format: int = CF_TEXT,
                timeout: float | None = None) -> None:
        """Sends a command; returns once the server acknowledged it, else raises."""
        self._transact(XTYP_EXECUTE, None, encode(command, format, "a command"), format, timeout)

    def request(self, item: str, *, format: int = CF_TEXT, timeout: float | None = None) -> str:
        """The item's value as text, in CF_TEXT or CF_UNICODETEXT."""
        if not is_text(format):
            raise ValueError(f"format {format} is not text: use request_bytes()")
        return decode(self.request_bytes(item, format=format, timeout=timeout), format)

    def request_bytes(self, item: str, *, format: int = CF_TEXT,
                      timeout: float | None = None) -> bytes:
        """The item's value as the server's bytes, a text's NUL included."""
        data = self._transact(XTYP_REQUEST, item, None, format, timeout)
        try:
            return data_bytes(data)
        finally:
            library().DdeFreeDataHandle(data)

    def poke(self, item: str, value: Data, *, format: int = CF_TEXT,
             timeout: float | None = None) -> None:
        """Gives the item a value; returns once the server acknowledged it, else raises."""
        self._transact(XTYP_POKE, item, encode(value, format, "a value"), format, timeout)

    def advise(self, item: str, *, format: int = CF_TEXT,
               timeout: float | None = None) -> HotLink[str]:
        """Opens a hot link on the item: iterate it for each value that the server posts, as
        text. Ending the loop (or close()) ends the link."""
        if not is_text(format):
            raise ValueError(f"format {format} is not text: use advise_bytes()")
        return HotLink(self, item, format, timeout, lambda data: decode(data, format))

    def advise_bytes(self, item: str, *, format: int = CF_TEXT,
                     timeout: float | None = None) -> HotLink[bytes]:
        """As advise(), each value as the server's bytes."""
        return HotLink(self, item, format, timeout, bytes)

    def _transact(self, type: int, item: str | None, data: bytes | None, format: int,
                  timeout: float | None) -> int:
        """A synchronous transaction: its non-null answer, or the DdeError of its failure."""
        self._check_connected()
        status = DWORD(0)
        with StringHandle(self._instance, item) if item is not None else _NoName() as name:
            answer = library().DdeClientTransaction(
                data, 0 if data is None else len(data), self._handle, name.handle, format, type,
                _milliseconds(self.timeout if timeout is None else timeout), ctypes.byref(status))
        error = None if answer else self._instance.last_error()
        self._instance.raise_callback_errors()
        if error is not None:
            raise error
        return answer

    def _check_connected(self) -> None:
        if self._instance.id == 0:
            raise ValueError("the conversation is closed")
        if not self._handle:
            raise DdeNoBus(DMLERR_SERVER_DIED, "the server ended the conversation")

    def _wait(self) -> None:
        """Waits for the server's next message, and takes it."""
        self._check_connected()
        self._instance.wait(None)

    def _on_callback(self, type: int, format: int, conversation: int | None, topic: int | None,
                     item: int | None, data: int | None, data1: int, data2: int) -> int | None:
        if type == XTYP_ADVDATA:
            for link in self._links:
                if link.format == format and link._name.matches(item):
                    link._values.append(data_bytes(data) if data else b"")
            return DDE_FACK
        if type == XTYP_DISCONNECT:
            self._handle = None
        return None


class _NoName:
    """The null item of an execute, in place of a StringHandle."""

    handle = None

    def __enter__(self) -> _NoName:
        return self

    def __exit__(self, *exception) -> None:
        pass


class HotLink(Generic[Value]):
    """A hot advise link: the values of one item, as the server posts them.

    Iterating waits for each value; the loop's end (break, return, an exception) ends the
    link, and so does close() or the end of a with block. When the server ends the
    conversation, the iteration raises DdeNoBus after the values that came before.
    """

    def __init__(self, conversation: Conversation, item: str, format: int,
                 timeout: float | None, convert: Callable[[bytes], Value]) -> None:
        self.item = item
        self.format = format
        self._conversation = conversation
        self._timeout = timeout
        self._convert = convert
        self._values: collections.deque[bytes] = collections.deque()
        self._name = StringHandle(conversation._instance, item)
        try:
            conversation._transact(XTYP_ADVSTART, item, None, format, timeout)
        except BaseException:
            self._name.close()
            raise
        conversation._links.append(self)

    def __repr__(self) -> str:
        return f"<velmo_dde.HotLink {self.item!r} format {self.format}>"

    def __enter__(self) -> HotLink[Value]:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __iter__(self) -> Iterator[Value]:
        try:
            while True:
                while not self._values:
                    self._conversation._wait()
                yield self._convert(self._values.popleft())
        finally:
            self.close()

    def close(self) -> None:
        """Ends the link (XTYP_ADVSTOP); values not yet taken are dropped."""
        if self not in self._conversation._links:
            return
        self._forget()
        if self._conversation.connected:
            self._conversation._transact(XTYP_ADVSTOP, self.item, None, self.format,
                                         self._timeout)

    def _forget(self) -> None:
        self._conversation._links.remove(self)
        self._values.clear()
        self._name.close()
