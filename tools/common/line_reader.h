#pragma once
// Lines of a file or of standard input, read as they come on the Qt event loop, so that answers
// keep being handled while input is slow. A carriage return before the line feed is dropped, and
// a last line without a line feed still counts.

#include <deque>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

class LineReader {
public:
    // ready is called when new lines arrived or the input ended.
    LineReader(int fd, std::function<void()> ready);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool hasLine() const { return !m_lines.empty(); }
    std::string take();
    // True once the input has ended and every line was taken.
    bool atEnd() const { return m_ended && m_lines.empty(); }
    // Stops reading for good; what was read and not taken is dropped.
    void stop();

private:
    void read();
    void resumeIfRoom();

    int m_fd;
    std::function<void()> m_ready;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::string m_partial;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};
