#pragma once
// Parties of the connect tests: servers whose topics, flags and spelling the test chooses, and
// a watcher that notes the notices of services on the bus. Each is an instance of its own.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "dde/ddeml.h"
#include "dde_test_parties.h"

// What a callback saw, with the strings of its two handles as DdeQueryStringA reads them.
struct NamedEvent {
    UINT type;
    HCONV conversation;
    QByteArray hsz1;
    QByteArray hsz2;
};

struct NamedLog {
    QList<NamedEvent> events;
    int count(UINT type) const;
    const NamedEvent* last(UINT type) const;
};

// A server of one service and its topics: it accepts those topics, and any topic when it holds
// none, and answers XTYP_WILDCONNECT with its pairs. Up to four at once (slots 0 to 3).
class NamedServer {
public:
    NamedServer(int slot, const char* service, const QList<QByteArray>& topics, DWORD command = 0);
    ~NamedServer();
    NamedServer(const NamedServer&) = delete;
    NamedServer& operator=(const NamedServer&) = delete;

    bool isUp() const { return m_registered; }
    DWORD instance() const { return m_instance; }
    const NamedLog& log() const;
    // When set, XTYP_CONNECT keeps its topic handle (DdeKeepStringHandle) and refuses.
    void keepTopicAndRefuse(bool keep);
    HSZ keptTopic() const;

private:
    int m_slot;
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
    bool m_registered = false;
};

// An instance that only watches: its callback notes every transaction it is given.
class Watcher {
public:
    explicit Watcher(DWORD command = APPCMD_CLIENTONLY);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    DWORD instance() const { return m_instance; }
    static inline NamedLog m_log;
    static inline DWORD m_current = 0;  // one watcher at a time
    // When set, XTYP_DISCONNECT asks DdeReconnect and notes its answer here.
    static inline bool m_reconnectOnDisconnect = false;
    static inline HCONV m_reconnected = nullptr;
    // When set, XTYP_DISCONNECT ends this list (which may hold the conversation ending).
    static inline HCONVLIST m_disconnectListOnDisconnect = nullptr;

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
};

QByteArray QueryString(DWORD instance, HSZ handle);
