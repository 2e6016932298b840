#pragma once
// A DDE client of the fault tests, straight on the library: it opens one conversation
// with Velmo and counts what its callback is told.

#include <optional>

#include <QByteArray>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

class FaultClient {
public:
    FaultClient();
    ~FaultClient();
    FaultClient(const FaultClient&) = delete;
    FaultClient& operator=(const FaultClient&) = delete;

    // Tries until the server answers or the wait runs out.
    bool connectTo(const char* service, const char* topic, int waitMs);
    bool connectToVelmo(int waitMs) { return connectTo("Velmo", "DDEServer_VELMO", waitMs); }
    // One attempt, no retry.
    bool connectOnce(const char* service, const char* topic);
    HCONV conversation() const { return m_conversation; }
    // The command and its NUL, without waiting for the answer.
    bool startExecute(const QByteArray& command);
    bool executeAndWait(const QByteArray& command, DWORD timeoutMs = 10000);
    // A hot link on item, in CF_TEXT, started and answered.
    bool startAdvise(const QByteArray& item);
    DWORD instance() const { return m_instance; }

    static inline int m_completions = 0;
    static inline int m_acknowledged = 0;
    static inline int m_disconnects = 0;
    static inline int m_advised = 0;

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
    HCONV m_conversation = nullptr;
};
