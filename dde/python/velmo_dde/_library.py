"""The DDE library's C calls (ddeml.h), declared for ctypes and loaded on first use."""

from __future__ import annotations

import ctypes
import functools
import os
from ctypes import POINTER, c_char_p, c_int, c_size_t, c_uint, c_uint16, c_uint32, c_void_p

#: The library's SONAME, which the dynamic loader finds where the system installs it.
SONAME = "libvelmo-dde.so.2"
#: An environment variable naming another file to load instead, such as a build tree's library.
LIBRARY_VARIABLE = "VELMO_DDE_LIBRARY"

DWORD = c_uint32
UINT = c_uint
BOOL = c_int
ULONG_PTR = c_size_t  # uintptr_t
# A UTF-16 code unit: ctypes' c_wchar is wchar_t, 32 bits on Linux.
WCHAR = c_uint16
# Every handle (HCONV, HSZ, HDDEDATA, HCONVLIST) is an opaque pointer, an int or None in Python.
HANDLE = c_void_p

#: PFNCALLBACK: type, format, conversation, hsz1, hsz2, data, data1, data2.
CALLBACK = ctypes.CFUNCTYPE(HANDLE, UINT, UINT, HANDLE, HANDLE, HANDLE, HANDLE, ULONG_PTR,
                            ULONG_PTR)

# The calls this module makes: name, result, arguments.
_PROTOTYPES = {
    "DdeInitializeW": (UINT, [POINTER(DWORD), CALLBACK, DWORD, DWORD]),
    "DdeUninitialize": (BOOL, [DWORD]),
    "DdeGetLastError": (UINT, [DWORD]),
    "DdeGetEventFd": (c_int, [DWORD]),
    "DdeDispatchEvents": (UINT, [DWORD]),
    "DdeCreateStringHandleW": (HANDLE, [DWORD, POINTER(WCHAR), c_int]),
    "DdeFreeStringHandle": (BOOL, [DWORD, HANDLE]),
    "DdeQueryStringW": (DWORD, [DWORD, HANDLE, POINTER(WCHAR), DWORD, c_int]),
    "DdeCmpStringHandles": (c_int, [HANDLE, HANDLE]),
    "DdeCreateDataHandle": (HANDLE, [DWORD, c_char_p, DWORD, DWORD, HANDLE, UINT, UINT]),
    "DdeGetData": (DWORD, [HANDLE, c_void_p, DWORD, DWORD]),
    "DdeFreeDataHandle": (BOOL, [HANDLE]),
    "DdeConnect": (HANDLE, [DWORD, HANDLE, HANDLE, c_void_p]),
    "DdeDisconnect": (BOOL, [HANDLE]),
    "DdeClientTransaction": (HANDLE, [c_char_p, DWORD, HANDLE, HANDLE, UINT, UINT, DWORD,
                                      POINTER(DWORD)]),
    "DdeNameService": (HANDLE, [DWORD, HANDLE, HANDLE, UINT]),
    "DdePostAdvise": (BOOL, [DWORD, HANDLE, HANDLE]),
}


class Library:
    """The loaded library; each call gets its prototype when it is first used."""

    def __init__(self, path: str) -> None:
        self.path = path
        self._dll = ctypes.CDLL(path)

    def __getattr__(self, name: str):
        result, arguments = _PROTOTYPES[name]
        function = getattr(self._dll, name)
        function.restype = result
        function.argtypes = arguments
        setattr(self, name, function)
        return function


@functools.cache
def library() -> Library:
    """The library named by VELMO_DDE_LIBRARY, or else the one installed under its SONAME."""
    path = os.environ.get(LIBRARY_VARIABLE) or SONAME
    try:
        return Library(path)
    except OSError as error:
        raise OSError(f"cannot load the DDE library {path!r} (set {LIBRARY_VARIABLE} to its "
                      f"file to use another): {error}") from error
