/*
 * Cuts the bytes of a descriptor into lines and queues them for its owner. The watch calls read(),
 * append() splits the chunk at line feeds, endLine() queues what was gathered, and m_ready tells
 * the owner to take(). A full queue switches the watch off and take() switches it on again, so
 * m_waitingBytes has to match the text held in m_lines.
 */
#include "tools/common/line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "tools/common/tool_loop.h"

namespace {

// Lines read ahead of their use, and their bytes; beyond either the input is left unread for a
// while.
constexpr std::size_t kReadAheadLines = 4096;
constexpr std::size_t kReadAheadBytes = 1024 * 1024;

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLineBytes, std::function<void()> ready)
    : m_fd(fd), m_maxLineBytes(maxLineBytes), m_ready(std::move(ready)),
      m_watch(std::make_unique<IoWatch>(fd, [this] { read(); }))
{ }

LineReader::~LineReader() = default;

LineReader::Line LineReader::take()
{
    // The caller checks hasLine() first: front() on an empty deque is undefined.
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    m_waitingBytes -= line.text.size();
    resumeIfRoom();
    return line;
}

void LineReader::stop()
{
    m_watch->setEnabled(false);
    m_lines.clear();
    m_waitingBytes = 0;
    // Also keeps resumeIfRoom() from switching the watch on again.
    m_ended = true;
}

void LineReader::read()
{
    char buffer[65536];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    // The watch stays enabled, so the next turn tries again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got < 0) {
        m_error = std::strerror(errno);
        // Emptied so that the end handling below does not queue the cut line as a whole one.
        m_partial.clear();
        m_passingOver = false;
    }
    if (got <= 0) {
        m_watch->setEnabled(false);
        m_ended = true;
        if (!m_partial.empty())
            endLine(false);
        m_passingOver = false;
    } else {
        append(buffer, std::size_t(got));
        // Checked after the whole chunk is split, so one read can carry the queue past either
        // bound.
        if (m_lines.size() >= kReadAheadLines || m_waitingBytes >= kReadAheadBytes)
            m_watch->setEnabled(false);
    }
    m_ready();
}

void LineReader::append(const char* bytes, std::size_t size)
{
    const char* const end = bytes + size;
    while (bytes != end) {
        const char* const lineEnd = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
        const char* const stop = lineEnd != nullptr ? lineEnd : end;
        if (!m_passingOver)
            m_partial.append(bytes, std::size_t(stop - bytes));
        // One byte more than the bound: the carriage return that may come before the line feed.
        // A longer line is told at once, not when it ends, which it may never do.
        if (m_partial.size() > m_maxLineBytes + 1) {
            m_partial.clear();
            m_passingOver = true;
            m_lines.push_back({{}, true});
        }
        if (lineEnd == nullptr)
            return;
        endLine(true);
        bytes = lineEnd + 1;
    }
}

void LineReader::endLine(bool beforeLineFeed)
{
    if (beforeLineFeed && !m_partial.empty() && m_partial.back() == '\r')
        m_partial.pop_back();
    // This line was queued as too long when it passed the bound; its end only clears the flag for
    // the next one.
    if (std::exchange(m_passingOver, false))
        return;
    Line line;
    // With a bound of 10, ten bytes and a carriage return pass, while eleven other bytes are
    // refused here, as append() refuses only from twelve.
    line.tooLong = m_partial.size() > m_maxLineBytes;
    if (!line.tooLong)
        line.text = std::move(m_partial);
    // A moved-from string has an unspecified value, so it is emptied before the next line is
    // gathered.
    m_partial.clear();
    m_waitingBytes += line.text.size();
    m_lines.push_back(std::move(line));
}

void LineReader::resumeIfRoom()
{
    if (!m_ended && m_lines.size() < kReadAheadLines && m_waitingBytes < kReadAheadBytes)
        m_watch->setEnabled(true);
}
