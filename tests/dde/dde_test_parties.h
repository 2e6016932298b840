#pragma once
// A test server and a test client, two instances (two bus connections) in the test process,
// and what their callbacks saw.

#include <QByteArray>
#include <QList>

#include <optional>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

struct CallbackEvent {
    UINT type;
    HCONV conversation;
    ULONG_PTR data1;
    ULONG_PTR data2;
    bool withData;
};

struct CallbackLog {
    QList<CallbackEvent> events;
    int count(UINT type) const;
    const CallbackEvent* first(UINT type) const;
    const CallbackEvent* last(UINT type) const;
};

// The test server accepts topic "DDEServer_VELMO" only and answers an execute
// by its text: "ok" acknowledged, "busy" busy, "bye" ends the conversation and is
// acknowledged, anything else not processed.
class TestServer {
public:
    explicit TestServer(const char* service = "Velmo");
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool isUp() const { return m_registered; }
    DWORD instance() const { return m_instance; }
    static inline CallbackLog m_log;
    static inline QByteArray m_lastCommand;
    static inline UINT m_lastFormat = 0;
    static inline CONVCONTEXT m_lastContext{};
    static HCONV lastConversation();

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
    bool m_registered = false;
};

class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    DWORD instance() const { return m_instance; }
    static inline DWORD m_current = 0;
    HCONV connect(const char* service, const char* topic);
    static inline CallbackLog m_log;
    // When set, the next completion sends one more execute with this text and this
    // timeout, and notes whether it succeeded.
    static inline QByteArray m_sendOnCompletion;
    static inline DWORD m_sendOnCompletionTimeout = TIMEOUT_ASYNC;
    static inline bool m_sentOnCompletion = false;
    // When set, the client uninitialises its own instance from its XTYP_DISCONNECT callback.
    static inline bool m_uninitialiseOnDisconnect = false;

private:
    DWORD m_instance = 0;
    std::optional<DdeQtLoop> m_loop;
};

// A test server and a test client with one conversation open between them.
struct OpenConversation {
    TestServer server;
    TestClient client;
    HCONV conversation = client.connect("Velmo", "DDEServer_VELMO");
};

QByteArray WithNul(const char* text);

// All the bytes that a data handle holds.
inline QByteArray BytesOf(HDDEDATA data)
{
    QByteArray bytes(qsizetype(DdeGetData(data, nullptr, 0, 0)), '\0');
    DdeGetData(data, reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), 0);
    return bytes;
}
