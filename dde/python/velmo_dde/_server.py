"""The server side: a service, its topics, and the handlers that answer its clients."""

from __future__ import annotations

import asyncio
from collections.abc import Callable, Iterable

from ._client import (DDE_FACK, XTYP_ADVSTART, XTYP_ADVSTOP, XTYP_EXECUTE, XTYP_POKE,
                      XTYP_REQUEST)
from ._errors import DdeBusy, DdeNotProcessed
from ._instance import Instance, StringHandle, data_bytes
from ._library import library
from ._text import Data, decode, encode, is_text

XTYP_ADVREQ = 0x2022
XTYP_CONNECT = 0x1062
DNS_REGISTER = 0x0001
DDE_FBUSY = 0x4000
_ACCEPTED = 1  # any non-null answer accepts a connect or a link


class Server:
    """A DDE server: registers service and answers its clients through the on_* handlers,
    which a subclass overrides.

    topics lists the topics that on_connect accepts (all of them when None). The handlers run
    while the server is served, by serve_forever() or by the coroutine serve() on an asyncio
    loop, on the thread that made the server. A handler answers "busy" by raising DdeBusy and
    "not processed" by raising DdeNotProcessed. Any other exception answers null (not
    processed) and ends serve_forever() or serve(), which raise it.
    """

    def __init__(self, service: str, topics: Iterable[str] | None = None) -> None:
        self.service = service
        self.topics = None if topics is None else list(topics)
        self._serving = False
        self._stopped: asyncio.Future[None] | None = None
        self._instance = Instance(self._on_callback, 0)
        try:
            self._name = StringHandle(self._instance, service)
            if not library().DdeNameService(self._instance.id, self._name.handle, None,
                                            DNS_REGISTER):
                raise self._instance.last_error(f"cannot register the service {service!r}")
        except BaseException:
            self._instance.close()
            raise

    def __repr__(self) -> str:
        return f"<velmo_dde.Server {self.service!r}>"

    def __enter__(self) -> Server:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def close(self) -> None:
        """Withdraws the service and ends every conversation. Not from inside a handler: use
        stop() there."""
        self.stop()
        self._instance.close()

    # -- the handlers, for a subclass to override -------------------------
    def on_connect(self, topic: str) -> bool:
        """Whether to accept a conversation on topic: by default one of topics, without
        regard to case."""
        return self.topics is None or topic.casefold() in (t.casefold() for t in self.topics)

    def on_execute(self, topic: str, command: str | bytes) -> None:
        """A command: text in CF_TEXT or CF_UNICODETEXT, else bytes. Returning acknowledges
        it. By default: not processed."""
        raise DdeNotProcessed()

    def on_request(self, topic: str, item: str, format: int) -> Data | None:
        """The item's value in format: text (for CF_TEXT or CF_UNICODETEXT) or bytes; None
        when there is none (not processed), as by default."""
        return None

    def on_poke(self, topic: str, item: str, value: str | bytes) -> None:
        """A value for the item, as on_execute's command. By default: not processed."""
        raise DdeNotProcessed()

    def on_advise_start(self, topic: str, item: str, format: int) -> bool:
        """Whether to open a link on the item (by default yes). post_advise() feeds it."""
        return True

    def on_advise_stop(self, topic: str, item: str, format: int) -> None:
        """The client ended a link."""

    def on_advise_request(self, topic: str, item: str, format: int) -> Data | None:
        """The value that post_advise() sends to a link (None: nothing); by default
        on_request's."""
        return self.on_request(topic, item, format)

    # -- serving ----------------------------------------------------------
    def post_advise(self, topic: str, item: str) -> None:
        """Sends each link on topic and item its value from on_advise_request. Also from a
        handler."""
        instance = self._instance
        with StringHandle(instance, topic) as subject, StringHandle(instance, item) as name:
            posted = library().DdePostAdvise(instance.id, subject.handle, name.handle)
        error = None if posted else instance.last_error()
        instance.raise_callback_errors()
        if error is not None:
            raise error

    def serve_forever(self) -> None:
        """Serves the clients until a handler calls stop(), or raises."""
        self._serving = True
        while self._serving:
            self._instance.wait(None)

    async def serve(self) -> None:
        """Serves the clients on the running asyncio loop (its reader on the instance's event
        descriptor) until stop(), the task's cancellation or a handler's exception."""
        loop = asyncio.get_running_loop()
        self._stopped = loop.create_future()
        descriptor = self._instance.fileno()
        loop.add_reader(descriptor, self._dispatch)
        try:
            await self._stopped
        finally:
            loop.remove_reader(descriptor)
            self._stopped = None

    def stop(self) -> None:
        """Ends serve_forever() or serve() once the handler that called it has returned."""
        self._serving = False
        if self._stopped is not None and not self._stopped.done():
            self._stopped.set_result(None)

    def _dispatch(self) -> None:
        try:
            self._instance.dispatch()
        except BaseException as error:  # noqa: B036 (serve() raises it)
            if self._stopped is not None and not self._stopped.done():
                self._stopped.set_exception(error)

    def _on_callback(self, type: int, format: int, conversation: int | None, topic: int | None,
                     item: int | None, data: int | None, data1: int, data2: int) -> int | None:
        query = self._instance.query_string
        if type == XTYP_CONNECT:
            return _ACCEPTED if self.on_connect(query(topic)) else None
        if type == XTYP_EXECUTE:
            return _acknowledged(lambda: self.on_execute(query(topic), _received(data, format)))
        if type == XTYP_POKE:
            return _acknowledged(
                lambda: self.on_poke(query(topic), query(item), _received(data, format)))
        if type in (XTYP_REQUEST, XTYP_ADVREQ):
            handler = self.on_request if type == XTYP_REQUEST else self.on_advise_request
            value = _answered(lambda: handler(query(topic), query(item), format))
            if value is None:
                return None
            return self._instance.create_data(encode(value, format, "an answer"), item, format)
        if type == XTYP_ADVSTART:
            accepted = _answered(lambda: self.on_advise_start(query(topic), query(item), format))
            return _ACCEPTED if accepted else None
        if type == XTYP_ADVSTOP:
            self.on_advise_stop(query(topic), query(item), format)
        return None


def _received(data: int | None, format: int) -> str | bytes:
    """A client's command or value: text in a text format, else bytes. Text that its format
    cannot hold is not processed."""
    value = data_bytes(data) if data else b""
    if not is_text(format):
        return value
    try:
        return decode(value, format)
    except UnicodeDecodeError:
        raise DdeNotProcessed(detail="the text is not valid in its format") from None


def _acknowledged(handler: Callable[[], object]) -> int | None:
    """The status word of a handler's answer: its return acknowledges."""
    try:
        handler()
    except DdeBusy:
        return DDE_FBUSY
    except DdeNotProcessed:
        return None
    return DDE_FACK


def _answered(handler: Callable[[], Data | bool | None]) -> Data | bool | None:
    """A handler's answer; None when it said busy or not processed, which a request cannot tell
    apart."""
    try:
        return handler()
    except (DdeBusy, DdeNotProcessed):
        return None
