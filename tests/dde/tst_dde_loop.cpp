// The library's own event loop, served by a plain poll() on DdeGetEventFd and DdeDispatchEvents
// with nothing else in the program to wake it, and through the Qt and GLib adapters. A server and
// a client instance share this thread.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "dde/adapters/ddeml_glib.h"
#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "private_session.h"

namespace {

// A guard against a stall, never a measure: every wait ends at once when the library is right.
constexpr int kStallMs = 20000;
constexpr DWORD kTimeoutMs = 20000;

HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(static_cast<std::uintptr_t>(status));
}

// Service "Loop": accepts every topic and acknowledges executes; with m_blockNext set, it holds
// the next one (CBR_BLOCK).
struct Server {
    static inline DWORD m_instance = 0;
    static inline bool m_blockNext = false;
    static inline int m_executes = 0;

    static HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        if (type == XTYP_CONNECT)
            return Answer(1);
        if (type != XTYP_EXECUTE)
            return nullptr;
        if (std::exchange(m_blockNext, false))
            return CBR_BLOCK;
        ++m_executes;
        return Answer(DDE_FACK);
    }
};

// The client notes the ids of its asynchronous transactions as they complete; it may try a
// dispatch of an instance there, or end a Qt loop.
struct Client {
    static inline std::vector<ULONG_PTR> m_completed;
    static inline DWORD m_dispatchInside = 0;
    static inline UINT m_insideResult = DMLERR_NO_ERROR;
    static inline QEventLoop* m_quitOnCompletion = nullptr;
    static inline std::function<void()> m_onCompletion;
    static inline DWORD m_queued = 0;
    static inline DWORD m_synchronous = 0;

    static HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR id, ULONG_PTR)
    {
        if (type != XTYP_XACT_COMPLETE)
            return nullptr;
        m_completed.push_back(id);
        if (m_dispatchInside != 0)
            m_insideResult = DdeDispatchEvents(m_dispatchInside);
        if (m_quitOnCompletion != nullptr)
            m_quitOnCompletion->quit();
        if (m_onCompletion)
            m_onCompletion();
        return nullptr;
    }
    static bool hasCompleted(DWORD id)
    {
        return std::find(m_completed.begin(), m_completed.end(), id) != m_completed.end();
    }
};

HSZ Name(DWORD instance, const char* text)
{
    return DdeCreateStringHandleA(instance, text, CP_WINANSI);
}

DWORD SendExecute(HCONV conversation, const char* command, DWORD timeout = TIMEOUT_ASYNC)
{
    DWORD result = 0;
    if (DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                             DWORD(std::strlen(command) + 1), conversation, nullptr, CF_TEXT,
                             XTYP_EXECUTE, timeout, &result)
        == nullptr)
        return 0;
    return result;
}

// The program's whole loop: a poll on the instances' descriptors, a dispatch of each readable
// one, until done() holds. False when the descriptors stayed silent while it did not.
bool PollUntil(const std::vector<DWORD>& instances, const std::function<bool()>& done)
{
    std::vector<pollfd> fds;
    for (DWORD instance : instances)
        fds.push_back({DdeGetEventFd(instance), POLLIN, 0});
    while (!done()) {
        if (poll(fds.data(), fds.size(), kStallMs) <= 0)
            return false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0
                && DdeDispatchEvents(instances[i]) != DMLERR_NO_ERROR)
                return false;
        }
    }
    return true;
}

// Service "Threaded" on a thread of its own, served by its own poll loop until the object goes:
// it answers while the main thread blocks.
class ServerThread {
public:
    ServerThread() : m_stop(eventfd(0, EFD_CLOEXEC))
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    ~ServerThread()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        m_thread.join();
        close(m_stop);
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;
    bool isUp() const { return m_up; }

private:
    static HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
    {
        return type == XTYP_CONNECT ? Answer(1) : type == XTYP_EXECUTE ? Answer(DDE_FACK) : nullptr;
    }
    void serve()
    {
        DWORD instance = 0;
        m_up = DdeInitializeA(&instance, callback, APPCLASS_STANDARD, 0) == DMLERR_NO_ERROR
               && DdeNameService(instance, Name(instance, "Threaded"), nullptr, DNS_REGISTER);
        {
            const std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_changed.notify_all();
        pollfd fds[] = {{DdeGetEventFd(instance), POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (m_up && poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0)
            DdeDispatchEvents(instance);
        DdeUninitialize(instance);
    }

    int m_stop;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    bool m_up = false;
};

}  // namespace

class TestDdeLoop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bus.isRunning()); }

    void init()
    {
        Server::m_blockNext = false;
        Server::m_executes = 0;
        Client::m_completed.clear();
        Client::m_dispatchInside = 0;
        Client::m_insideResult = DMLERR_NO_ERROR;
        Client::m_onCompletion = nullptr;
        Client::m_queued = Client::m_synchronous = 0;
        QCOMPARE(DdeInitializeA(&Server::m_instance, Server::callback, APPCLASS_STANDARD, 0),
                 DMLERR_NO_ERROR);
        QVERIFY(DdeNameService(Server::m_instance, Name(Server::m_instance, "Loop"), nullptr,
                               DNS_REGISTER));
        QCOMPARE(DdeInitializeA(&m_client, Client::callback, APPCMD_CLIENTONLY, 0),
                 DMLERR_NO_ERROR);
        // Synchronous: the library serves the server inside its own wait.
        m_conversation =
            DdeConnect(m_client, Name(m_client, "Loop"), Name(m_client, "Topic"), nullptr);
        QVERIFY(m_conversation != nullptr);
    }
    void cleanup()
    {
        DdeUninitialize(m_client);
        DdeUninitialize(Server::m_instance);
    }

    void descriptorOfAnInstance()
    {
        QVERIFY(DdeGetEventFd(m_client) >= 0);
        QVERIFY(DdeGetEventFd(m_client) != DdeGetEventFd(Server::m_instance));
        QCOMPARE(DdeGetEventFd(0), -1);
        QCOMPARE(DdeDispatchEvents(0), UINT(DMLERR_DLL_NOT_INITIALIZED));
    }

    // Sent from the program's main code, answered at once or held by the server and released
    // from the main code again (the delivery is deferred work that only the eventfd tells).
    void asynchronousExecuteFromMainCode_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("answered at once") << false;
        QTest::newRow("held, then enabled") << true;
    }
    void asynchronousExecuteFromMainCode()
    {
        QFETCH(bool, held);
        Server::m_blockNext = held;
        const DWORD id = SendExecute(m_conversation, "[Go]");
        QVERIFY(id != 0);
        if (held) {
            QVERIFY(PollUntil({m_client, Server::m_instance}, [] {
                return DdeEnableCallback(Server::m_instance, nullptr, EC_QUERYWAITING) != 0;
            }));
            QVERIFY(DdeEnableCallback(Server::m_instance, nullptr, EC_ENABLEALL));
        }
        QVERIFY(
            PollUntil({m_client, Server::m_instance}, [id] { return Client::hasCompleted(id); }));
        QCOMPARE(Server::m_executes, 1);
    }

    // A synchronous execute made inside a callback blocks on its own answer, and sd-bus queues
    // what comes before it: the answer of an asynchronous execute sent just before. With nothing
    // else to come, the loop alone still completes that one, and one sent after from main code.
    void asynchronousExecuteAfterSynchronousCall()
    {
        ServerThread server;
        QVERIFY(server.isUp());
        HCONV conversation =
            DdeConnect(m_client, Name(m_client, "Threaded"), Name(m_client, "Topic"), nullptr);
        QVERIFY(conversation != nullptr);
        Client::m_onCompletion = [conversation] {
            Client::m_onCompletion = nullptr;
            Client::m_queued = SendExecute(conversation, "[Queued]");
            Client::m_synchronous = SendExecute(conversation, "[Sync]", kTimeoutMs);
        };
        const DWORD first = SendExecute(conversation, "[First]");
        QVERIFY(PollUntil({m_client}, [] { return Client::m_synchronous != 0; }));
        QCOMPARE(Client::m_synchronous, DWORD(DDE_FACK));
        QVERIFY(PollUntil({m_client}, [] { return Client::hasCompleted(Client::m_queued); }));
        const DWORD next = SendExecute(conversation, "[Next]");
        QVERIFY(next != 0);
        QVERIFY(PollUntil({m_client}, [next] { return Client::hasCompleted(next); }));
        QVERIFY(Client::hasCompleted(first));
    }

    // Inside its own callback the dispatch refuses to run again, and says so.
    void dispatchInsideItsOwnCallback()
    {
        Client::m_dispatchInside = m_client;
        const DWORD id = SendExecute(m_conversation, "[Go]");
        QVERIFY(
            PollUntil({m_client, Server::m_instance}, [id] { return Client::hasCompleted(id); }));
        QCOMPARE(Client::m_insideResult, UINT(DMLERR_REENTRANCY));
    }

    // The Qt adapter goes on delivering inside a loop that the program opens, as a modal box's.
    void qtAdapterInsideAModalLoop()
    {
        const DdeQtLoop clientLoop(m_client);
        const DdeQtLoop serverLoop(Server::m_instance);
        QVERIFY(clientLoop.isServing() && serverLoop.isServing());
        QEventLoop modal;
        Client::m_quitOnCompletion = &modal;
        QTimer::singleShot(kStallMs, &modal, &QEventLoop::quit);
        DWORD id = 0;
        QTimer::singleShot(0, [&] { id = SendExecute(m_conversation, "[InModal]"); });
        modal.exec();
        Client::m_quitOnCompletion = nullptr;
        QVERIFY(id != 0);
        QVERIFY(Client::hasCompleted(id));
    }

    // The GLib adapter serves the instances from a GLib main context.
    void glibAdapter()
    {
        GMainContext* context = g_main_context_new();
        const guint clientSource = DdeGLibAttach(m_client, context);
        const guint serverSource = DdeGLibAttach(Server::m_instance, context);
        QVERIFY(clientSource != 0 && serverSource != 0);
        QCOMPARE(DdeGLibAttach(0, context), guint(0));
        bool stalled = false;
        GSource* guard = g_timeout_source_new(kStallMs);
        g_source_set_callback(
            guard,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &stalled, nullptr);
        g_source_attach(guard, context);
        const DWORD id = SendExecute(m_conversation, "[InGLib]");
        while (id != 0 && !Client::hasCompleted(id) && !stalled)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(guard);
        g_source_unref(guard);
        g_source_destroy(g_main_context_find_source_by_id(context, clientSource));
        g_source_destroy(g_main_context_find_source_by_id(context, serverSource));
        g_main_context_unref(context);
        QVERIFY(id != 0);
        QVERIFY(Client::hasCompleted(id));
    }

private:
    PrivateBus m_bus;
    DWORD m_client = 0;
    HCONV m_conversation = nullptr;
};

QTEST_GUILESS_MAIN(TestDdeLoop)
#include "tst_dde_loop.moc"
