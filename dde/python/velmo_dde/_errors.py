"""DdeError and its kinds, one for each outcome that ddectl's exit codes tell apart."""

from __future__ import annotations

# The DMLERR codes: name and what they mean.
_ERRORS = {
    0x0000: ("DMLERR_NO_ERROR", "failed, with no error code"),
    0x4000: ("DMLERR_ADVACKTIMEOUT", "no answer to the advise start in time"),
    0x4001: ("DMLERR_BUSY", "the partner answered busy"),
    0x4002: ("DMLERR_DATAACKTIMEOUT", "no answer to the request in time"),
    0x4003: ("DMLERR_DLL_NOT_INITIALIZED", "no such instance"),
    0x4004: ("DMLERR_DLL_USAGE", "a use that the library refuses, such as a service that another "
                                    "program holds"),
    0x4005: ("DMLERR_EXECACKTIMEOUT", "no answer to the execute in time"),
    0x4006: ("DMLERR_INVALIDPARAMETER", "an invalid argument"),
    0x4007: ("DMLERR_LOW_MEMORY", "the partner is too far behind"),
    0x4008: ("DMLERR_MEMORY_ERROR", "too long for the partner, or out of memory"),
    0x4009: ("DMLERR_NOTPROCESSED", "the partner did not process it"),
    0x400A: ("DMLERR_NO_CONV_ESTABLISHED", "no conversation: no such service, or the topic "
                                           "was refused"),
    0x400B: ("DMLERR_POKEACKTIMEOUT", "no answer to the poke in time"),
    0x400C: ("DMLERR_POSTMSG_FAILED", "the message could not be sent"),
    0x400D: ("DMLERR_REENTRANCY", "not allowed inside this instance's callback"),
    0x400E: ("DMLERR_SERVER_DIED", "the partner ended before it answered"),
    0x400F: ("DMLERR_SYS_ERROR", "no session bus"),
    0x4010: ("DMLERR_UNADVACKTIMEOUT", "no answer to the advise stop in time"),
    0x4011: ("DMLERR_UNFOUND_QUEUE_ID", "no such asynchronous transaction"),
}

DMLERR_BUSY = 0x4001
DMLERR_NOTPROCESSED = 0x4009
DMLERR_NO_CONV_ESTABLISHED = 0x400A
DMLERR_SERVER_DIED = 0x400E
DMLERR_SYS_ERROR = 0x400F


class DdeError(Exception):
    """A DDE call failed. ``code`` is the DMLERR code, ``name`` its name (``"DMLERR_BUSY"``).

    Catch a subclass to tell the outcomes apart: :class:`DdeNotProcessed`, :class:`DdeBusy`,
    :class:`DdeNoConversation`, :class:`DdeNoAnswer` and :class:`DdeNoBus`.
    """

    def __init__(self, code: int, detail: str | None = None) -> None:
        self.code = code
        self.name, meaning = _ERRORS.get(code, (f"DMLERR_{code:#06x}", "an unknown error"))
        self.detail = detail or meaning
        super().__init__(code, self.detail)

    def __str__(self) -> str:
        return f"{self.detail} ({self.name}, {self.code:#06x})"

    @staticmethod
    def of(code: int, detail: str | None = None) -> DdeError:
        """The error of that DMLERR code, as an instance of its kind."""
        return _kind_of(code)(code, detail)


class DdeNotProcessed(DdeError):
    """The partner answered, but did not process the transaction (ddectl's exit code 1).

    A server's handler raises it to answer "not processed".
    """

    def __init__(self, code: int = DMLERR_NOTPROCESSED, detail: str | None = None) -> None:
        super().__init__(code, detail)


class DdeBusy(DdeError):
    """The partner answered busy (ddectl's exit code 2). A server's handler raises it to
    answer busy."""

    def __init__(self, code: int = DMLERR_BUSY, detail: str | None = None) -> None:
        super().__init__(code, detail)


class DdeNoConversation(DdeError, ConnectionError):
    """Nobody accepted the conversation: no such service, or the topic was refused
    (ddectl's exit code 3)."""


class DdeNoAnswer(DdeError, TimeoutError):
    """The partner gave no answer within the timeout (ddectl's exit code 4)."""


class DdeNoBus(DdeError, ConnectionError):
    """No session bus, or the partner ended the conversation before it answered
    (ddectl's exit code 5)."""


def _kind_of(code: int) -> type[DdeError]:
    if code == DMLERR_NOTPROCESSED:
        return DdeNotProcessed
    if code == DMLERR_BUSY:
        return DdeBusy
    if code == DMLERR_NO_CONV_ESTABLISHED:
        return DdeNoConversation
    if _ERRORS.get(code, ("",))[0].endswith("ACKTIMEOUT"):
        return DdeNoAnswer
    if code in (0x400C, DMLERR_SERVER_DIED, DMLERR_SYS_ERROR):
        return DdeNoBus
    return DdeError
