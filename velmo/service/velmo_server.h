#pragma once
// Velmo's DDE side: service "Velmo", topic "DDEServer_VELMO". It checks every
// execute request as a position frame and answers it; the requests are reported in
// batches, those of one turn of the event loop together, so that a flood costs what is
// shown and written of it once per batch, not once per request. Item "LastPosition"
// serves the last acknowledged frame to requests and advise links. A poke of item "Targets"
// carries target records, each reported as a request of its own, a record whose target could not
// have got where it says refused (jump_check.h); items "TargetFormat" and
// "TargetsRefused" answer requests about them. Other pokes are not processed.
// The client's name is asked of the bus without waiting, so that no callback of the library
// waits for the bus; meanwhile the conversation is served, and what is to be reported from then
// on waits for the name (at most a second), so that each request is named while its client is
// still there to be asked.
// One server per process: the library's callback carries no instance, so it
// reaches the server through a single pointer.

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

#include <QObject>

#include "velmo/requests/received_request.h"
#include "velmo/service/client_process.h"
#include "velmo/targets/jump_check.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class DdeServer : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Started, NoSessionBus, AlreadyRunning, Failed };
    // The most bytes of a poke of "Targets", its NUL included, that Velmo takes: every record
    // becomes a line of output, a row and a marker within one callback, and the library carries
    // 16 times this (16 MiB). A larger poke is refused whole, none of its records shown.
    static constexpr std::size_t kMaxTargetsPokeBytes = 1024 * 1024;

    explicit DdeServer(QObject* parent = nullptr, ClientProcessLookup lookup = AskClientProcess);
    ~DdeServer() override;
    DdeServer(const DdeServer&) = delete;
    DdeServer& operator=(const DdeServer&) = delete;

    // Initialises the instance and registers the service, unless another program serves it
    // already (AlreadyRunning). After a failure, lastError() holds the library's error code.
    StartResult start();
    UINT lastError() const { return m_lastError; }

    int conversationCount() const { return int(m_conversations.size()); }
    // Ends every open conversation; each client gets XTYP_DISCONNECT.
    void disconnectAll();
    // Reports at once the requests not yet reported, and the diagnostics and counts after
    // them, also those whose client's name the bus has not told yet: before Velmo ends.
    // Otherwise the server does so after the loop's turn in which they came, and before any
    // diagnostic of its own (a conversation opened, refused or ended), so that the order of
    // events is kept, once every client among them is named or cannot be.
    void reportReceived();

signals:
    // In the order received.
    void received(const std::vector<ReceivedRequest>& requests);
    void conversationCountChanged(int count);

private:
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
    bool acceptsTopic(HSZ topic);
    // XTYP_WILDCONNECT: the one pair (Velmo, DDEServer_VELMO), when it matches what was asked.
    HDDEDATA offeredPairs(HSZ topic, HSZ service) const;
    void confirm(HCONV conversation);
    void forget(HCONV conversation);
    HDDEDATA execute(HCONV conversation, UINT format, HDDEDATA data);
    // Item "LastPosition": the last acknowledged frame, CF_TEXT with its NUL, for requests and
    // advise links; null for any other item or format.
    bool offersItem(HSZ item, UINT format) const;
    HDDEDATA lastPosition(HSZ item, UINT format) const;
    // Item "Targets": one target record a line, each shown when it can be. DDE_FACK when every
    // one is; else not processed, with the number refused (at most 255) in DDE_FAPPSTATUS; all of
    // a poke beyond kMaxTargetsPokeBytes.
    HDDEDATA poke(HCONV conversation, HSZ item, UINT format, HDDEDATA data);
    // A poke beyond the bound: not processed, with its number of records (at most 255), the
    // reason for TargetsRefused and on standard error.
    HDDEDATA refuseWhole(HCONV conversation, std::size_t bytes, std::size_t records);
    // "TargetFormat": the record format's version and fields; "TargetsRefused": the records
    // that the conversation's last poke of "Targets" had refused, with their reasons;
    // otherwise what lastPosition gives.
    HDDEDATA request(HCONV conversation, HSZ item, UINT format) const;
    HDDEDATA text(const std::string& text, HSZ item) const;
    // Reported after this turn of the loop, with every other request that came in it.
    void queue(HCONV conversation, ReceivedRequest request, const QDateTime& received);

    // A diagnostic on standard error, a count of conversations, after the requests received
    // before them.
    void tell(const std::string& text);
    void tellCount();
    // What is to be reported, once no request in it waits for its client's name.
    void reportNamed();
    bool awaitsName() const;
    void named(HCONV conversation, int number, const ClientProcess& client);

    struct Open {
        int number;          // Velmo's own, counted from 1
        std::string client;  // "program[pid]"; empty until the bus has told, or when it cannot
    };
    // A diagnostic, or a count of conversations, told after the requests received before it.
    struct Later {
        std::size_t after;         // how many of the unreported requests came before it
        std::string diagnostic;    // unless it is a count
        std::optional<int> count;  // of conversations
    };

    DWORD m_instance = 0;
    std::unique_ptr<DdeQtLoop> m_loop;  // serves the instance from the event loop
    HSZ m_service = nullptr;
    HSZ m_topic = nullptr;
    HSZ m_item = nullptr;
    HSZ m_targetsItem = nullptr, m_formatItem = nullptr, m_refusedItem = nullptr;
    std::string m_lastPosition;
    bool m_registered = false;
    UINT m_lastError = DMLERR_NO_ERROR;
    std::map<HCONV, Open> m_conversations;
    int m_nextNumber = 1;
    ClientProcessLookup m_lookup;
    std::set<int> m_asking;  // the conversations whose client the bus has not told yet
    std::vector<ReceivedRequest> m_unreported;
    std::vector<Later> m_later;
    bool m_reportQueued = false;
    // Every client's records together: an identity is one target, whoever sends it.
    JumpCheck m_jumps;
    // Of each conversation's last poke of "Targets", as TargetsRefused answers it.
    std::map<HCONV, std::string> m_refusedRecords;
    std::uint64_t m_pokeCount = 0;  // of "Targets", numbering each poke's records
};
