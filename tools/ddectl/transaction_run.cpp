#include "tools/ddectl/transaction_run.h"

#include "tools/common/client_session.h"
#include "tools/common/end_on_signals.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/tool_loop.h"
#include "tools/common/wire_text.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace {

// The exit code of a failed transaction, with its reason on standard error.
int Failed(UINT error, long timeoutMs, const char* refusal)
{
    switch (error) {
    case DMLERR_NOTPROCESSED:
        PrintError(refusal);
        return exit_code::kNotProcessed;
    case DMLERR_BUSY:
        PrintError("the server answered busy");
        return exit_code::kBusy;
    case DMLERR_DATAACKTIMEOUT:
    case DMLERR_POKEACKTIMEOUT:
    case DMLERR_ADVACKTIMEOUT:
        PrintError(NoAnswerText(timeoutMs));
        return exit_code::kNoAnswer;
    case DMLERR_INVALIDPARAMETER:
        PrintError("an item holds at most 255 characters");
        return exit_code::kUsage;
    case DMLERR_MEMORY_ERROR:
        PrintError("too long: the server refused the data for its size");
        return exit_code::kUsage;
    }
    PrintError("the server ended the conversation before it answered");
    return exit_code::kNoBus;
}

// The text of CF_TEXT data: its bytes before the first NUL.
std::string TextOf(HDDEDATA data)
{
    // The first call, without a buffer, returns only the size; the second copies that many bytes.
    // With no NUL in the data, find gives npos and substr keeps the whole text.
    std::vector<BYTE> bytes(DdeGetData(data, nullptr, 0, 0));
    DdeGetData(data, bytes.data(), DWORD(bytes.size()), 0);
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// One line: the text escaped as Velmo prints a command, so that it stays one line and a peer's
// control bytes never reach a terminal raw; JSON carries it exact.
void PrintText(const TransactionSettings& settings, const std::string& text)
{
    if (!settings.json) {
        PrintResultLine(EscapedWire(text));
        return;
    }
    PrintJsonLine({{"item", WireToUtf8(settings.item)}, {"data", WireToUtf8(text)}});
}

// Runs one CF_TEXT transaction on the item; null means failure. A request's result is a data
// handle, which the caller has to free; for a poke or an advise start a value other than null only
// means success.
HDDEDATA Transact(ClientSession& session, const TransactionSettings& settings, UINT type,
                  DWORD timeout, DWORD* status)
{
    const StringHandle item(session.instance(), settings.item);
    if (item.get() == nullptr)
        return nullptr;
    // DdeClientTransaction takes a pointer to mutable bytes, hence the copy of the const settings.
    // A poke's length counts the terminating NUL, so "abc" goes out as 4 bytes.
    std::string data = settings.data;
    auto* bytes = type == XTYP_POKE ? reinterpret_cast<BYTE*>(data.data()) : nullptr;
    return DdeClientTransaction(bytes, type == XTYP_POKE ? DWORD(data.size() + 1) : 0,
                                session.conversation(), item.get(), CF_TEXT, type, timeout, status);
}

}  // namespace

int RunRequest(ClientSession& session, const TransactionSettings& settings)
{
    DWORD status = 0;
    HDDEDATA data = Transact(session, settings, XTYP_REQUEST, DWORD(settings.timeoutMs), &status);
    if (data == nullptr)
        return Failed(DdeGetLastError(session.instance()), settings.timeoutMs,
                      "the server has no data for the item (not processed)");
    PrintText(settings, TextOf(data));
    DdeFreeDataHandle(data);
    return exit_code::kAcknowledged;
}

int RunPoke(ClientSession& session, const TransactionSettings& settings)
{
    DWORD status = 0;
    const bool acknowledged =
        Transact(session, settings, XTYP_POKE, DWORD(settings.timeoutMs), &status) != nullptr;
    const UINT error = acknowledged ? DMLERR_NO_ERROR : DdeGetLastError(session.instance());
    const Answer answer = acknowledged                   ? Answer::Acknowledged
                          : error == DMLERR_BUSY         ? Answer::Busy
                          : error == DMLERR_NOTPROCESSED ? Answer::NotProcessed
                          : error == DMLERR_MEMORY_ERROR ? Answer::TooLong
                                                         : Answer::PartnerGone;
    if (answer != Answer::PartnerGone) {
        if (settings.json)
            PrintJsonLine({{"answer", AnswerText(answer)}});
        else
            PrintResultLine(AnswerText(answer));
    }
    return acknowledged ? exit_code::kAcknowledged
                        : Failed(error, settings.timeoutMs, "the server answered not processed");
}

// A warm link's updates, each asked for by a request once the library's callback has returned.
class WarmUpdates {
public:
    WarmUpdates(ClientSession& session, const TransactionSettings& settings)
        : m_session(session), m_settings(settings)
    { }
    void changed()
    {
        // Only counts and defers, because DDEML refuses a synchronous transaction from within its
        // callback.
        ++m_changes;
        m_requestSoon.request();
    }

private:
    // Notices that come while a request waits are served after it, one request each.
    void requestEach()
    {
        while (m_changes > 0 && m_session.isOpen()) {
            --m_changes;
            DWORD status = 0;
            HDDEDATA data =
                Transact(m_session, m_settings, XTYP_REQUEST, DWORD(m_settings.timeoutMs), &status);
            if (data == nullptr) {
                requestFailed();
                continue;
            }
            PrintText(m_settings, TextOf(data));
            DdeFreeDataHandle(data);
        }
    }
    void requestFailed()
    {
        const UINT error = DdeGetLastError(m_session.instance());
        if (!m_session.isOpen())
            return;  // the server's end, which ends the run
        Failed(error, m_settings.timeoutMs, "the server has no data for the item (not processed)");
        if (m_settings.json)
            PrintJsonLine({{"item", WireToUtf8(m_settings.item)}, {"data", nullptr}});
    }

    ClientSession& m_session;
    const TransactionSettings& m_settings;
    long m_changes = 0;
    DeferredCall m_requestSoon{[this] { requestEach(); }};
};

int RunAdvise(ClientSession& session, const TransactionSettings& settings)
{
    DWORD status = 0;
    WarmUpdates warm(session, settings);
    session.onAdvised([&settings, &warm](UINT, HDDEDATA data) {
        if (settings.warm)
            warm.changed();
        else if (data != nullptr)
            PrintText(settings, TextOf(data));
    });
    const UINT start = settings.warm ? XTYP_ADVSTART | XTYPF_NODATA : XTYP_ADVSTART;
    if (Transact(session, settings, start, DWORD(settings.timeoutMs), &status) == nullptr)
        return Failed(DdeGetLastError(session.instance()), settings.timeoutMs,
                      "the server refused the link (not processed)");
    int code = exit_code::kAcknowledged;
    session.onPartnerEnded([&code] {
        PrintError("the server ended the conversation");
        code = exit_code::kNoBus;
        EndToolLoop(0);
    });
    const EndOnSignals endOnSignals([](int) { EndToolLoop(0); });
    PrintError("advising " + WireToUtf8(settings.item) + "; SIGINT or SIGTERM ends");
    RunToolLoop();
    session.onAdvised({});  // nothing more is printed: the updates' requests end with this run
    // The link ends politely, without waiting for the answer; the conversation's end would end
    // it too.
    if (code == exit_code::kAcknowledged)
        Transact(session, settings, XTYP_ADVSTOP, TIMEOUT_ASYNC, &status);
    return code;
}
