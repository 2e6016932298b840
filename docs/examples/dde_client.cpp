// A DDE client: sends its first argument to service "Example", topic "Greetings", and waits
// for the answer. Its transactions are synchronous: it needs no event loop.
// c++ -std=c++20 -fPIC dde_client.cpp $(pkg-config --cflags --libs velmo-dde) -o dde_client
#include <cstdio>
#include <cstring>
#include <ddeml.h>

int main(int argc, char* argv[])
{
    DWORD instance = 0;
    if (argc != 2 || DdeInitializeA(&instance, nullptr, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 2;
    HCONV conversation =
        DdeConnect(instance, DdeCreateStringHandleA(instance, "Example", CP_WINANSI),
                   DdeCreateStringHandleA(instance, "Greetings", CP_WINANSI), nullptr);
    DWORD status = 0;
    const bool done =
        conversation
        && DdeClientTransaction(reinterpret_cast<BYTE*>(argv[1]), std::strlen(argv[1]) + 1,
                                conversation, nullptr, CF_TEXT, XTYP_EXECUTE, 5000, &status);
    std::printf("%s\n", done ? "acknowledged" : "failed");
    DdeUninitialize(instance);
    return done ? 0 : 1;
}
