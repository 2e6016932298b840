#pragma once
// The basic types of the original platform that the client's calls take, named as there.
// Included by its bare name, so that the installed ddeml.h finds it beside itself.

#include <cstdint>

using BOOL = int;
using BYTE = unsigned char;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
