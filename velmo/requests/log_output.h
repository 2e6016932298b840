#pragma once
// Where --log writes, without ever waiting for it: a reader that stops reading never holds
// up the answers to clients nor the window, and no row is ever left cut. A regular file
// takes each batch at once; when it cannot (its file system full), it is cut back to its
// last whole row. A pipe, a FIFO or a device keeps what it cannot take yet in a backlog of
// whole rows, up to a bound, and takes it when it can. On a pipe each write holds whole rows
// and at most PIPE_BUF bytes, which the kernel takes whole or not at all; a longer row waits
// until the pipe is empty and goes in one write that the pipe has room for.

#include <QSocketNotifier>
#include <QTimer>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LogOutput {
public:
    // The bytes of rows waiting for a slow reader, at most: past it a batch's rows are lost.
    static constexpr std::size_t kMaxBacklogBytes = 16 * 1024 * 1024;

    // Rows that did not reach the output, and why.
    struct Loss {
        std::size_t rows = 0;
        std::string problem;
    };

    // The header is written first when the output is an empty file or is no file at all.
    // Null with the reason when the output cannot be opened, or the header not written.
    static std::unique_ptr<LogOutput> open(const std::string& path, const std::string& header,
                                           std::string& problem,
                                           std::size_t maxBacklogBytes = kMaxBacklogBytes);
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Each row ends with its line end. Written now or kept in the backlog; what is lost of
    // these rows (or, on a write that fails, of the backlog before them) is returned.
    Loss write(std::vector<std::string> rows);
    // Rows of the backlog lost later, when the output failed while the loop took it rows.
    void onLaterLoss(std::function<void(const Loss&)> report) { m_laterLoss = std::move(report); }
    // At the end: writes what the output takes now, without waiting, and returns the number
    // of rows that it could not take.
    std::size_t finish();

private:
    enum class Kind { File, Pipe, Device };
    LogOutput(int fd, Kind kind, std::size_t maxBacklogBytes);
    Loss writeFile(const std::vector<std::string>& rows);
    // Writes the backlog as far as the output takes it now; waits for it to take more.
    Loss flush();
    // On a pipe: the rows from the front that one write of at most PIPE_BUF takes whole.
    std::size_t frontRowsForOneWrite() const;
    // On a pipe: whether a row longer than PIPE_BUF can go now in one write.
    bool pipeTakesWhole(std::size_t size);
    void dropFront();
    // Drops every row waiting; returns how many there were.
    std::size_t loseBacklog();
    void flushLater();
    std::size_t backlogRows() const { return m_backlog.size() - (m_headerWaits ? 1 : 0); }

    int m_fd;
    Kind m_kind;
    std::size_t m_maxBacklogBytes;
    std::deque<std::string> m_backlog;
    std::size_t m_backlogBytes = 0;
    std::size_t m_frontWritten = 0;  // of the first row, on a device that took part of it
    bool m_headerWaits = false;      // the header is the first row of the backlog
    std::unique_ptr<QSocketNotifier> m_writable;  // for a pipe or a device
    QTimer m_emptyPipeCheck;
    std::function<void(const Loss&)> m_laterLoss;
};
