#pragma once
// Serves a DDE instance from the Qt event loop of the thread that initialised it, a modal box's
// loop included: a socket notifier on DdeGetEventFd calls DdeDispatchEvents. Our addition to the
// DDE Management Library, header-only, so that the library itself links no toolkit; the program
// links Qt Core.
//
//   DWORD instance = 0;
//   DdeInitializeA(&instance, callback, APPCLASS_STANDARD, 0);
//   DdeQtLoop loop(instance);  // on the same thread; destroy it with the instance
//
// The callbacks then run from the event loop. An instance that its own callback uninitialises
// is served no more.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

#include "ddeml.h"

class DdeQtLoop {
public:
    explicit DdeQtLoop(DWORD instance) : m_instance(instance)
    {
        const int fd = DdeGetEventFd(instance);
        if (fd < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { dispatch(); });
    }
    DdeQtLoop(const DdeQtLoop&) = delete;
    DdeQtLoop& operator=(const DdeQtLoop&) = delete;

    // False for an instance that was unknown when the loop was made.
    bool isServing() const { return m_notifier != nullptr; }

private:
    void dispatch()
    {
        // Off meanwhile: a loop that a callback opens does not enter the dispatch again.
        m_notifier->setEnabled(false);
        DdeDispatchEvents(m_instance);
        if (DdeGetEventFd(m_instance) == int(m_notifier->socket()))
            m_notifier->setEnabled(true);
    }

    DWORD m_instance;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
