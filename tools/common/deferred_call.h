#pragma once
// A call made on the next turn of the event loop, once the library's callback that asked for it
// has returned; asked for again before then, it is still made once, so that the answers that
// came together are followed by one call.

#include <QTimer>

#include <functional>
#include <utility>

class DeferredCall {
public:
    explicit DeferredCall(std::function<void()> call)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(call));
    }
    void request()
    {
        if (!m_timer.isActive())
            m_timer.start(0);
    }

private:
    QTimer m_timer;
};
