#pragma once
// One client conversation of a tool on our DDE library, with executes in flight whose answers
// are handed back as they come, on the tools' loop.

#include "dde/ddeml.h"

#include "tools/common/tool_loop.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// A tool's DdeInitializeA: a client, and no notices of servers that come and go, which no tool
// needs: the library then asks the bus for none of them.
inline constexpr DWORD kToolCommand =
    APPCMD_CLIENTONLY | CBF_SKIP_REGISTRATIONS | CBF_SKIP_UNREGISTRATIONS;

// The longest command that the tools send, their own bound: 64 KiB with its terminating NUL (the
// library carries up to 16 MiB). A longer one is refused as too long before it is sent.
inline constexpr std::size_t kMaxCommandBytes = 64 * 1024 - 1;
// The bytes of the executes in flight, beside their number, so that 10,000 long commands do not
// hold 640 MB: past it a tool waits for answers before it sends more.
inline constexpr std::size_t kMaxBytesInFlight = 4 * 1024 * 1024;

// TooLong: the server refused the data for its size.
enum class Answer { Acknowledged, NotProcessed, Busy, TooLong, PartnerGone };

// "acknowledged", "not processed", "busy", "too long", "failed"
const char* AnswerText(Answer answer);
// "no answer within N s", N as --timeout gave it.
std::string NoAnswerText(long timeoutMs);

// Handles that live as long as the call that needs them.
class StringHandle {
public:
    StringHandle(DWORD instance, const std::string& text)
        : m_instance(instance), m_handle(DdeCreateStringHandleA(instance, text.c_str(), CP_WINANSI))
    { }
    ~StringHandle() { DdeFreeStringHandle(m_instance, m_handle); }
    StringHandle(const StringHandle&) = delete;
    StringHandle& operator=(const StringHandle&) = delete;
    HSZ get() const { return m_handle; }

private:
    DWORD m_instance;
    HSZ m_handle;
};

class ClientSession {
public:
    using Done = std::function<void(Answer)>;
    // The CF_TEXT that a request got, up to its NUL; nothing when it got none.
    using Received = std::function<void(std::optional<std::string>)>;

    ClientSession() = default;
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Service and topic are Windows-1252 bytes; the bus's first answer and the connect's each
    // wait at most timeoutMs. 0, or an exit code (no bus, no conversation, no answer, a name
    // the library cannot carry) and the reason in error.
    int open(const std::string& service, const std::string& topic, long timeoutMs,
             std::string& error);
    // Sends the command (Windows-1252) with its terminating NUL as CF_TEXT. done is called once
    // with the answer, unless forget() comes first. False when it could not be sent.
    bool execute(const std::string& command, Done done, unsigned long& id);
    // Pokes the data (Windows-1252) with its terminating NUL as CF_TEXT to the item, answered
    // as an execute is.
    bool poke(const std::string& item, const std::string& data, Done done, unsigned long& id);
    // Requests the item as CF_TEXT; received is called once, unless forget() comes first.
    bool request(const std::string& item, Received received, unsigned long& id);
    void forget(unsigned long id);
    bool isPending(unsigned long id) const { return m_pending.contains(id); }
    std::size_t inFlight() const { return m_pending.size(); }
    std::size_t bytesInFlight() const { return m_bytesInFlight; }
    bool isOpen() const { return m_conversation != nullptr; }
    // Called when the server ends the conversation or leaves, after the answers it left pending.
    void onPartnerEnded(std::function<void()> ended) { m_partnerEnded = std::move(ended); }
    // Called with the format and data of each XTYP_ADVDATA of the conversation (data null for a
    // warm link); the answer is DDE_FACK.
    void onAdvised(std::function<void(UINT, HDDEDATA)> advised) { m_advised = std::move(advised); }
    DWORD instance() const { return m_instance; }
    HCONV conversation() const { return m_conversation; }

private:
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    void completed(HDDEDATA data, ULONG_PTR id, ULONG_PTR status);
    bool transact(UINT type, const std::string& item, const std::string* data, Done done,
                  Received received, unsigned long& id);

    DWORD m_instance = 0;
    std::unique_ptr<IoWatch> m_events;  // serves the instance from the tools' loop
    HCONV m_conversation = nullptr;
    struct Pending {
        Done done;
        Received received;  // a request's, in place of done
        std::size_t bytes;
    };
    std::map<unsigned long, Pending> m_pending;
    std::size_t m_bytesInFlight = 0;
    std::function<void()> m_partnerEnded;
    std::function<void(UINT, HDDEDATA)> m_advised;
};
