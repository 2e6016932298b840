// A DDE server on Qt's event loop: service "Example", any topic; prints each command and ends
// when its client leaves. The installed adapter ddeml_qt.h serves the instance from the loop.
// c++ -std=c++20 -fPIC dde_server.cpp $(pkg-config --cflags --libs velmo-dde Qt6Core) -o dde_server
#include <QCoreApplication>
#include <cstdio>
#include <ddeml_qt.h>

HDDEDATA Callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(1);
    if (type == XTYP_DISCONNECT)
        QCoreApplication::quit();
    if (type != XTYP_EXECUTE)
        return nullptr;
    std::printf("received: %s\n", reinterpret_cast<char*>(DdeAccessData(data, nullptr)));
    DdeUnaccessData(data);
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    DWORD instance = 0;
    if (DdeInitializeA(&instance, Callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR
        || !DdeNameService(instance, DdeCreateStringHandleA(instance, "Example", CP_WINANSI),
                           nullptr, DNS_REGISTER))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    int status = 0;
    {
        DdeQtLoop loop(instance);  // the callbacks now run from the application's loop
        status = application.exec();
    }
    DdeUninitialize(instance);
    return status;
}
