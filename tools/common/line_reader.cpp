/*
 * Splits what a descriptor delivers into queued lines, driven by a Qt notifier. read() fills the
 * queue and calls m_ready; the owner empties it through take(), which turns the notifier back on
 * once the queue is below kReadAhead, so slow use holds back the input.
 */
#include "tools/common/line_reader.h"

#include <cerrno>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Lines read ahead of their use; beyond this the input is left unread for a while.
constexpr std::size_t kReadAhead = 4096;

}  // namespace

LineReader::LineReader(int fd, std::function<void()> ready)
    : m_fd(fd), m_ready(std::move(ready)),
      m_notifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
}

// Defined here, where QSocketNotifier is complete, since unique_ptr has to delete it.
LineReader::~LineReader() = default;

// Call only when hasLine() is true: front() of an empty deque is undefined.
std::string LineReader::take()
{
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    resumeIfRoom();
    return line;
}

void LineReader::stop()
{
    m_notifier->setEnabled(false);
    m_lines.clear();
    // Keeps resumeIfRoom() from turning the notifier on again.
    m_ended = true;
}

void LineReader::read()
{
    char buffer[65536];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        m_notifier->setEnabled(false);
        m_ended = true;
        if (!m_partial.empty())
            m_lines.push_back(std::exchange(m_partial, {}));
    } else {
        m_partial.append(buffer, std::size_t(got));
        std::size_t start = 0;
        // "a\r\nbc" queues "a" and leaves "bc" for the next read.
        for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::size_t length = end - start;
            if (length > 0 && m_partial[end - 1] == '\r')
                --length;
            m_lines.push_back(m_partial.substr(start, length));
        }
        m_partial.erase(0, start);
        if (m_lines.size() >= kReadAhead)
            m_notifier->setEnabled(false);
    }
    // Also called when no line is complete yet, so the callback has to ask hasLine().
    m_ready();
}

void LineReader::resumeIfRoom()
{
    if (!m_ended && m_lines.size() < kReadAhead)
        m_notifier->setEnabled(true);
}
