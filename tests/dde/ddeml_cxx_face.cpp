// ddeml.h as a C++ program sees it, built with -pedantic -Werror as C++17 and C++20: its
// constants are of the types of the arguments that take them, WCHAR is char16_t so that u"..." is
// a string of it, and the calls link by the names that the library exports.
#include <ddeml.h>
#include <type_traits>

#include "ddeml_face_constants.h"

#define IS_UINT(name) static_assert(std::is_same_v<decltype(name), UINT>, #name " is a UINT");
#define IS_DWORD(name) static_assert(std::is_same_v<decltype(name), DWORD>, #name " is a DWORD");
UINT_CONSTANTS(IS_UINT)
DWORD_CONSTANTS(IS_DWORD)
static_assert(std::is_same_v<decltype(CP_WINANSI), int>, "CP_WINANSI is an int");
static_assert(std::is_same_v<decltype(CP_WINUNICODE), int>, "CP_WINUNICODE is an int");
static_assert(std::is_same_v<decltype(CBR_BLOCK), HDDEDATA>, "CBR_BLOCK is an HDDEDATA");
static_assert(std::is_same_v<WCHAR, char16_t>, "WCHAR is char16_t");
constexpr LPCWSTR kWideName = u"Dienst";
static_assert(kWideName[0] == u'D', "u\"...\" is a string of WCHAR");

int main()
{
    DWORD instance = 1;
    const bool refused =
        DdeInitializeA(&instance, nullptr, APPCLASS_MONITOR, 0) == DMLERR_INVALIDPARAMETER;
    return refused && instance == 0 && DdeGetLastError(instance) == DMLERR_DLL_NOT_INITIALIZED ? 0
                                                                                               : 1;
}
