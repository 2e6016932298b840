"""One DDE instance of the library: its callback, its string and data handles, its event loop."""

from __future__ import annotations

import ctypes
import select
from collections.abc import Callable

from ._errors import DdeError
from ._library import CALLBACK, DWORD, WCHAR, library

CP_WINUNICODE = 1200
DMLERR_DLL_NOT_INITIALIZED = 0x4003
DMLERR_INVALIDPARAMETER = 0x4006

#: What the library's callback gets: type, format, conversation, hsz1, hsz2, data, data1, data2.
#: It answers a handle (an int) or None for null.
Handler = Callable[[int, int, int | None, int | None, int | None, int | None, int, int], int | None]

# Every instance that the library may still call back, by id: its callback object must live until
# DdeUninitialize, even when the program has dropped every reference to the Python object.
_live: dict[int, Instance] = {}


class Instance:
    """A DDE instance (DdeInitializeW): one bus connection of its own and a callback that runs
    handler. It belongs to the thread that made it; its callback runs only inside the library's
    own waits (a synchronous transaction) and :meth:`dispatch`."""

    def __init__(self, handler: Handler, command: int) -> None:
        self._handler = handler
        self._errors: list[BaseException] = []
        self._callback = CALLBACK(self._call_handler)
        instance = DWORD(0)
        code = library().DdeInitializeW(ctypes.byref(instance), self._callback, command, 0)
        if code != 0:
            raise DdeError.of(code)
        self.id = instance.value
        _live[self.id] = self

    def close(self) -> None:
        """Ends the instance and each of its conversations (DdeUninitialize); no callback runs.
        Raises what the handler raised since the last call that waited."""
        if self.id == 0:
            return
        library().DdeUninitialize(self.id)
        del _live[self.id]
        self.id = 0
        self.raise_callback_errors()

    # -- the callback and the loop --------------------------------------
    def _call_handler(self, *arguments) -> int | None:
        # ctypes cannot carry an exception through C: it answers null and keeps it, and the
        # call of ours that ran the callback raises it once the library has returned.
        try:
            return self._handler(*arguments)
        except BaseException as error:  # noqa: B036 (KeyboardInterrupt too: raised afterwards)
            self._errors.append(error)
            return None

    def raise_callback_errors(self) -> None:
        """Raises what the handler raised since the last time: one error as it is, several as
        a group."""
        errors, self._errors = self._errors, []
        if len(errors) == 1:
            raise errors[0]
        if errors:
            raise BaseExceptionGroup("the DDE callback raised", errors)

    def fileno(self) -> int:
        """The instance's event descriptor (DdeGetEventFd), readable while work is pending."""
        descriptor = library().DdeGetEventFd(self.id)
        if descriptor < 0:
            raise DdeError(DMLERR_DLL_NOT_INITIALIZED)
        return descriptor

    def dispatch(self) -> None:
        """Does the ready work (DdeDispatchEvents), callbacks included; never blocks."""
        code = library().DdeDispatchEvents(self.id)
        self.raise_callback_errors()
        if code != 0:
            raise DdeError.of(code)

    def wait(self, timeout: float | None) -> None:
        """Waits at most timeout seconds (None: without end) for work, and does it."""
        poller = select.poll()
        poller.register(self.fileno(), select.POLLIN)
        if poller.poll(None if timeout is None else max(0, round(timeout * 1000))):
            self.dispatch()

    def last_error(self, detail: str | None = None) -> DdeError:
        """The instance's last error (DdeGetLastError), to raise."""
        return DdeError.of(library().DdeGetLastError(self.id), detail)

    # -- handles ----------------------------------------------------------
    def string(self, text: str) -> StringHandle:
        return StringHandle(self, text)

    def query_string(self, handle: int | None) -> str:
        """The text of a string handle that the library passed."""
        length = library().DdeQueryStringW(self.id, handle, None, 0, CP_WINUNICODE)
        buffer = (WCHAR * (length + 1))()
        library().DdeQueryStringW(self.id, handle, buffer, len(buffer), CP_WINUNICODE)
        return bytes(buffer)[:2 * length].decode("utf-16-le")

    def create_data(self, data: bytes, item: int | None, format: int) -> int:
        """A data handle holding data, which the library owns once it is passed to it."""
        handle = library().DdeCreateDataHandle(self.id, data, len(data), 0, item, format, 0)
        if not handle:
            raise self.last_error()
        return handle


def data_bytes(handle: int) -> bytes:
    """The bytes of a data handle."""
    size = library().DdeGetData(handle, None, 0, 0)
    buffer = ctypes.create_string_buffer(size)
    library().DdeGetData(handle, buffer, size, 0)
    return buffer.raw


class StringHandle:
    """A string handle of ours (DdeCreateStringHandleW), freed by close() or at the end of a
    with block. A name that Windows-1252 can carry is the same name as the A calls' spelling of
    it; any name holds at most 255 characters, no NUL."""

    def __init__(self, instance: Instance, text: str) -> None:
        if "\0" in text:
            raise ValueError(f"a name holds no NUL: {text!r}")
        units = text.encode("utf-16-le") + b"\0\0"
        self._instance = instance
        self.handle = library().DdeCreateStringHandleW(
            instance.id, (WCHAR * (len(units) // 2)).from_buffer_copy(units), CP_WINUNICODE)
        if not self.handle:
            error = instance.last_error()
            if error.code == DMLERR_INVALIDPARAMETER:
                raise ValueError("a name holds at most 255 characters (and 254 bytes of UTF-8 "
                                 f"when Windows-1252 cannot carry it): {text!r}") from error
            raise error

    def close(self) -> None:
        if self.handle:
            library().DdeFreeStringHandle(self._instance.id, self.handle)
            self.handle = None

    def __enter__(self) -> StringHandle:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def matches(self, handle: int | None) -> bool:
        """Whether a handle that the library passed names the same text, without regard to
        case."""
        return library().DdeCmpStringHandles(self.handle, handle) == 0
