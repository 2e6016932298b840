// A DDE client in a process of its own, for tests whose server runs in the test
// process: a client that waited for a connect in the server's own thread would
// wait in vain.
//   dde_probe <topic> [wait] [execute <command>] [post <command>] [poke <item> <data>]
//             [poke-file <item> <path>] [request <item>] [leave]
// One line per event on standard output: "connected" or "refused", then
// "acknowledged" or "not processed" for an execute, "posted" for an execute not
// waited for, "acknowledged" or "not processed" and the status word in hex
// ("not processed 0x0001") for a poke (of a file's bytes and a NUL, for data larger than a
// command line's argument), the text (line feeds written \n) or "not processed"
// for a request, then "left" after its own disconnect or "closed by the server" when
// the server ends the conversation. "wait" reads a line from standard input first.

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLifetimeMs = 30000;
constexpr DWORD kExecuteTimeoutMs = 10000;

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

HDDEDATA Callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_DISCONNECT) {
        Say("closed by the server");
        QCoreApplication::exit(0);
    }
    return nullptr;
}

// Released before the application object.
struct Instance {
    DWORD id = 0;
    ~Instance()
    {
        if (id != 0)
            DdeUninitialize(id);
    }
};

// "acknowledged 0x8000", "not processed 0x0001": the answer and the status word.
void SayPoke(DWORD instance, HCONV conversation, const char* itemName, QByteArray data)
{
    HSZ item = DdeCreateStringHandleA(instance, itemName, CP_WINANSI);
    data.append('\0');
    DWORD status = 0;
    HDDEDATA answer =
        DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()), conversation,
                             item, CF_TEXT, XTYP_POKE, kExecuteTimeoutMs, &status);
    DdeFreeStringHandle(instance, item);
    char line[64];
    std::snprintf(line, sizeof line, "%s 0x%04X", answer ? "acknowledged" : "not processed",
                  unsigned(status));
    Say(line);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    Instance probe;
    if (DdeInitializeA(&probe.id, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 3;
    const DdeQtLoop loop(probe.id);
    const DWORD instance = probe.id;
    HSZ service = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, argv[1], CP_WINANSI);
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    if (!conversation) {
        Say("refused");
        return 0;
    }
    Say("connected");
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "execute") == 0 && i + 1 < argc) {
            const char* command = argv[++i];
            HDDEDATA answer =
                DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                                     DWORD(std::strlen(command) + 1), conversation, nullptr,
                                     CF_TEXT, XTYP_EXECUTE, kExecuteTimeoutMs, nullptr);
            Say(answer ? "acknowledged" : "not processed");
        } else if (std::strcmp(argv[i], "post") == 0 && i + 1 < argc) {
            const char* command = argv[++i];
            DWORD id = 0;
            HDDEDATA sent =
                DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                                     DWORD(std::strlen(command) + 1), conversation, nullptr,
                                     CF_TEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, &id);
            Say(sent ? "posted" : "not posted");
        } else if (std::strcmp(argv[i], "poke") == 0 && i + 2 < argc) {
            const char* item = argv[++i];
            SayPoke(instance, conversation, item, QByteArray(argv[++i]));
        } else if (std::strcmp(argv[i], "poke-file") == 0 && i + 2 < argc) {
            const char* item = argv[++i];
            QFile file(QString::fromLocal8Bit(argv[++i]));
            if (!file.open(QIODevice::ReadOnly)) {
                Say("cannot read the file");
                continue;
            }
            SayPoke(instance, conversation, item, file.readAll());
        } else if (std::strcmp(argv[i], "request") == 0 && i + 1 < argc) {
            HSZ item = DdeCreateStringHandleA(instance, argv[++i], CP_WINANSI);
            HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT,
                                                 XTYP_REQUEST, kExecuteTimeoutMs, nullptr);
            DdeFreeStringHandle(instance, item);
            if (!data) {
                Say("not processed");
                continue;
            }
            std::string text(DdeGetData(data, nullptr, 0, 0), '\0');
            DdeGetData(data, reinterpret_cast<BYTE*>(text.data()), DWORD(text.size()), 0);
            DdeFreeDataHandle(data);
            std::string said;
            for (const char c : text.substr(0, text.find('\0')))
                said += c == '\n' ? std::string("\\n") : std::string(1, c);
            Say(said.c_str());
        } else if (std::strcmp(argv[i], "wait") == 0) {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 4;
        } else if (std::strcmp(argv[i], "leave") == 0) {
            DdeDisconnect(conversation);
            Say("left");
            return 0;
        }
    }
    QTimer::singleShot(kLifetimeMs, &application, [] { QCoreApplication::exit(1); });
    return application.exec();
}
