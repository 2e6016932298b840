#pragma once
// Lines of a file or of standard input, read as they come on the tools' loop, so that answers
// keep being handled while input is slow. A carriage return before the line feed is dropped, and
// a last line without a line feed still counts. Memory stays bounded whatever the input: a line
// longer than its bound is refused as it is read, never held whole, and reading pauses while
// enough lines wait.

#include "tools/common/tool_loop.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class LineReader {
public:
    struct Line {
        std::string text;  // empty when too long
        bool tooLong = false;
    };

    // ready is called when new lines arrived or the input ended. A line of more than
    // maxLineBytes bytes (without its line end) is taken as too long as soon as it passes them.
    LineReader(int fd, std::size_t maxLineBytes, std::function<void()> ready);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool hasLine() const { return !m_lines.empty(); }
    Line take();
    // True once the input has ended, or failed, and every line was taken.
    bool atEnd() const { return m_ended && m_lines.empty(); }
    // Why the input could not be read to its end ("Is a directory"); empty when it ended well.
    // The line that it cut is dropped: only whole lines are taken.
    const std::string& error() const { return m_error; }
    // Stops reading for good; what was read and not taken is dropped.
    void stop();

private:
    void read();
    void append(const char* bytes, std::size_t size);
    void endLine(bool beforeLineFeed);
    void resumeIfRoom();

    int m_fd;
    std::size_t m_maxLineBytes;
    std::function<void()> m_ready;
    std::unique_ptr<IoWatch> m_watch;
    std::string m_partial;
    bool m_passingOver = false;  // a line told too long, whose bytes go up to its end unread
    std::deque<Line> m_lines;
    std::size_t m_waitingBytes = 0;
    bool m_ended = false;
    std::string m_error;
};
