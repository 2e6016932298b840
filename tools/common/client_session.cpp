/*
 * Holds one DDE conversation for a command-line tool and turns the library's callbacks into calls
 * of the tool's handlers. After open has connected, transactions are sent without waiting, and
 * each is kept in m_pending under its id. A watch on the instance's event descriptor dispatches
 * events from the tool's loop; the library then enters callback, which reaches the session through
 * g_session and passes completions on by id. m_bytesInFlight follows m_pending, rising in transact
 * and falling in forget. Without a conversation, before open succeeds or after the partner ends
 * it, transactions are refused.
 */
#include "tools/common/client_session.h"

#include "tools/common/exit_codes.h"
#include "tools/common/tool_loop.h"

#include <cstdio>

namespace {

// The library's callback carries no context; a tool holds one session.
ClientSession* g_session = nullptr;

// A request's CF_TEXT up to its first NUL.
std::string TextOf(HDDEDATA data)
{
    // Called without a buffer, DdeGetData returns the size, and the second call fills a string of
    // that size. Five bytes "abc", NUL, NUL become "abc"; data without a NUL is kept whole.
    std::string text(DdeGetData(data, nullptr, 0, 0), '\0');
    DdeGetData(data, reinterpret_cast<BYTE*>(text.data()), DWORD(text.size()), 0);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

}  // namespace

const char* AnswerText(Answer answer)
{
    switch (answer) {
    case Answer::Acknowledged:
        return "acknowledged";
    case Answer::NotProcessed:
        return "not processed";
    case Answer::Busy:
        return "busy";
    case Answer::TooLong:
        return "too long";
    case Answer::PartnerGone:
        break;
    }
    return "failed";
}

// The watch goes first, because its handler dispatches on the instance that is uninitialised next.
// An open that failed after DdeInitializeA is cleaned up here too.
ClientSession::~ClientSession()
{
    m_events.reset();
    if (m_instance != 0)
        DdeUninitialize(m_instance);
    if (g_session == this)
        g_session = nullptr;
}

std::string NoAnswerText(long timeoutMs)
{
    // The seconds in at most six digits, as --timeout's 2.5 or 0.001.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", double(timeoutMs) / 1000);
    return std::string("no answer within ") + seconds + " s";
}

// Returns 0 once connected, else an exit code with the reason in error.
int ClientSession::open(const std::string& service, const std::string& topic, long timeoutMs,
                        std::string& error)
{
    // Set before the instance exists, so that callback has a session from the library's first
    // call.
    g_session = this;
    if (DdeInitializeA(&m_instance, callback, kToolCommand, 0) != DMLERR_NO_ERROR) {
        error = "no session bus";
        return exit_code::kNoBus;
    }
    // No callback of ours runs the loop, so a dispatch never starts inside another.
    m_events = std::make_unique<IoWatch>(DdeGetEventFd(m_instance),
                                         [this] { DdeDispatchEvents(m_instance); });
    DdeSetConnectTimeout(m_instance, DWORD(timeoutMs));
    const StringHandle serviceName(m_instance, service);
    const StringHandle topicName(m_instance, topic);
    if (serviceName.get() == nullptr || topicName.get() == nullptr) {
        error = "a service or topic name holds at most 255 characters";
        return exit_code::kUsage;
    }
    m_conversation = DdeConnect(m_instance, serviceName.get(), topicName.get(), nullptr);
    if (m_conversation != nullptr)
        return 0;
    // The failed connect leaves its reason in the instance's last error, so no other DDE call may
    // come between. Reasons not listed fall through to the general message.
    switch (DdeGetLastError(m_instance)) {
    case DMLERR_INVALIDPARAMETER:
        error = "the service name is too long for the bus";
        return exit_code::kUsage;
    case DMLERR_SYS_ERROR:
        // A bus reached through a program (--host, --address unixexec:) is found dead here.
        error = "no session bus";
        return exit_code::kNoBus;
    case DMLERR_EXECACKTIMEOUT:
        error = "no conversation: " + NoAnswerText(timeoutMs);
        return exit_code::kNoAnswer;
    }
    error = "no conversation: no such service, or the topic was refused";
    return exit_code::kNoConversation;
}

// An execute has no item, which the empty string stands for. As with poke and request, id is set
// only when the result is true.
bool ClientSession::execute(const std::string& command, Done done, unsigned long& id)
{
    return transact(XTYP_EXECUTE, "", &command, std::move(done), nullptr, id);
}

bool ClientSession::poke(const std::string& item, const std::string& data, Done done,
                         unsigned long& id)
{
    return transact(XTYP_POKE, item, &data, std::move(done), nullptr, id);
}

bool ClientSession::request(const std::string& item, Received received, unsigned long& id)
{
    return transact(XTYP_REQUEST, item, nullptr, nullptr, std::move(received), id);
}

// Sends one transaction and returns at once; the outcome comes later through completed. False
// means that nothing was sent and no handler will be called.
bool ClientSession::transact(UINT type, const std::string& item, const std::string* data, Done done,
                             Received received, unsigned long& id)
{
    if (m_conversation == nullptr)
        return false;
    const StringHandle itemName(m_instance, item);
    // An empty item may have no handle, as it is passed as null below; for a named item a missing
    // handle is an error.
    if (!item.empty() && itemName.get() == nullptr)
        return false;
    DWORD transaction = 0;
    // The bytes are copied by the call, with the NUL that c_str() ends them with.
    auto* bytes = data ? reinterpret_cast<BYTE*>(const_cast<char*>(data->c_str())) : nullptr;
    // The ending NUL counts: "abc" is sent as 4 bytes. A request has no data and passes null and
    // 0.
    const std::size_t size = data ? data->size() + 1 : 0;
    if (DdeClientTransaction(bytes, DWORD(size), m_conversation,
                             item.empty() ? nullptr : itemName.get(), CF_TEXT, type, TIMEOUT_ASYNC,
                             &transaction)
        == nullptr)
        return false;
    id = transaction;
    // The id is known only after the call, so the entry is made here; the completion is dispatched
    // later from the loop and finds it.
    m_pending.emplace(id, Pending{std::move(done), std::move(received), size});
    m_bytesInFlight += size;
    return true;
}

// Drops a transaction without calling its handler. A completion that still arrives finds no entry
// and is ignored, as is an unknown id here.
void ClientSession::forget(unsigned long id)
{
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    m_bytesInFlight -= found->second.bytes;
    m_pending.erase(found);
}

HDDEDATA ClientSession::callback(UINT type, UINT format, HCONV conversation, HSZ, HSZ,
                                 HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    if (g_session == nullptr || conversation != g_session->m_conversation)
        return nullptr;
    if (type == XTYP_XACT_COMPLETE) {
        g_session->completed(data, data1, data2);
    } else if (type == XTYP_ADVDATA && g_session->m_advised) {
        g_session->m_advised(format, data);
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
    } else if (type == XTYP_DISCONNECT) {
        // Cleared before the handler runs, so a transaction started from it is refused rather than
        // sent into the ended conversation.
        g_session->m_conversation = nullptr;
        if (g_session->m_partnerEnded)
            g_session->m_partnerEnded();
    }
    return nullptr;
}

void ClientSession::completed(HDDEDATA data, ULONG_PTR id, ULONG_PTR status)
{
    // Read first, before a handler can make DDE calls that change the last error.
    const UINT error = DdeGetLastError(m_instance);
    const auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    // The handlers are moved out and the entry is erased before either is called, since a handler
    // may start or forget transactions and so change m_pending.
    const Done done = std::move(found->second.done);
    const Received received = std::move(found->second.received);
    forget(id);
    if (received) {
        // A request's handler gets nullopt for every kind of failure; only done is told the
        // reason.
        received(data ? std::optional(TextOf(data)) : std::nullopt);
        return;
    }
    if (data != nullptr)
        done(Answer::Acknowledged);
    else if (status == DDE_FBUSY)
        done(Answer::Busy);
    else if (error == DMLERR_NOTPROCESSED)
        done(Answer::NotProcessed);
    else if (error == DMLERR_MEMORY_ERROR)
        done(Answer::TooLong);
    else
        done(Answer::PartnerGone);
}
