#pragma once
// The basic types and macros of the original platform that the client's calls take and that a
// ported program uses, named as there. C99 and C++ alike.
// Included by its bare name, so that the installed ddeml.h finds it beside itself.

#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t ULONG_PTR;
// A window: here an X11 window id (as FindWindowA gives it), 0 for none.
typedef uintptr_t HWND;

// A UTF-16 code unit, as on the original platform: the type of u"..." literals in C11 and C++.
#ifdef __cplusplus
typedef char16_t WCHAR;
#else
typedef uint_least16_t WCHAR;
#endif

typedef BYTE* LPBYTE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// Calling conventions of the original platform; one convention here.
#define CALLBACK
#define WINAPI

// Other headers (GLib's) may have defined them already, with the same values.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif
