/*
 * Takes log rows to a file, a pipe or a device. The kind that open() finds decides the path: a
 * regular file gets each batch at once through writeFile(), the others queue rows in m_backlog,
 * which flush() drains from the front. Where flush() must wait, it arms the socket notifier or the
 * timer, and both lead back to it through flushLater(), so this path needs a running Qt event
 * loop. dropFront() keeps the byte count, the front row's offset and the header flag in step with
 * the queue.
 */
#include "velmo/requests/log_output.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a row longer than PIPE_BUF looks whether the pipe has become empty: a pipe
// that has room says so at once, one that is empty does not.
constexpr int kEmptyPipeCheckMs = 10;

std::string Because(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Bytes written until all are or the output refuses; errno tells why when fewer.
std::size_t WriteSome(int fd, const char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += std::size_t(written);
    }
    return done;
}

}  // namespace

std::unique_ptr<LogOutput> LogOutput::open(const std::string& path, const std::string& header,
                                           std::string& problem, std::size_t maxBacklogBytes)
{
    // A FIFO opens once a reader has it open, as a shell's redirection does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    struct stat status = {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        // The message is built before close(), which could change errno.
        problem = "cannot open the log " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    const Kind kind = S_ISREG(status.st_mode)    ? Kind::File
                      : S_ISFIFO(status.st_mode) ? Kind::Pipe
                                                 : Kind::Device;
    // From here the object owns fd: a return of null below closes it through the destructor.
    std::unique_ptr<LogOutput> log(new LogOutput(fd, kind, maxBacklogBytes));
    if (kind == Kind::File) {
        if (status.st_size == 0 && WriteSome(fd, header.data(), header.size()) != header.size()) {
            problem = "cannot write the log " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return log;
    }
    // Non-blocking only now, so that the open above could wait for a reader; from here on a full
    // output answers EAGAIN instead of holding up the caller.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    log->m_backlog.push_back(header);
    log->m_backlogBytes = header.size();
    log->m_headerWaits = true;
    // A lost header counts as no row, so the failure is looked for in problem, not in rows.
    if (const Loss lost = log->flush(); !lost.problem.empty()) {
        problem = lost.problem;
        return nullptr;
    }
    return log;
}

LogOutput::LogOutput(int fd, Kind kind, std::size_t maxBacklogBytes)
    : m_fd(fd), m_kind(kind), m_maxBacklogBytes(maxBacklogBytes)
{
    if (kind == Kind::File)
        return;
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // An output with room would fire continually; flush() enables the notifier only after EAGAIN.
    m_writable->setEnabled(false);
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, [this] { flushLater(); });
    m_emptyPipeCheck.setSingleShot(true);
    m_emptyPipeCheck.setInterval(kEmptyPipeCheckMs);
    QObject::connect(&m_emptyPipeCheck, &QTimer::timeout, [this] { flushLater(); });
}

LogOutput::~LogOutput()
{
    // The notifier has to go before the descriptor that it watches is closed.
    m_writable.reset();
    close(m_fd);
}

LogOutput::Loss LogOutput::write(std::vector<std::string> rows)
{
    if (m_kind == Kind::File)
        return writeFile(rows);
    Loss loss;
    const auto failed = [&loss](const Loss& lost) {
        loss.rows += lost.rows;
        if (!lost.problem.empty())
            loss.problem = lost.problem;
    };
    for (std::string& row : rows) {
        // A batch larger than the bound goes out as far as the output takes it.
        if (m_backlogBytes + row.size() > m_maxBacklogBytes)
            failed(flush());
        // Still no room, so this row is lost, though a shorter one after it may fit. With a bound
        // of 100 bytes and 80 waiting, a row of 30 is kept only if the flush freed at least 10. A
        // row longer than the bound is lost even when the backlog is empty.
        if (m_backlogBytes + row.size() > m_maxBacklogBytes) {
            ++loss.rows;
            continue;
        }
        m_backlogBytes += row.size();
        m_backlog.push_back(std::move(row));
    }
    if (loss.rows > 0 && loss.problem.empty())
        loss.problem = "the log's reader lags by more than "
                       + std::to_string(m_maxBacklogBytes / 1024) + " KiB";
    failed(flush());
    return loss;
}

LogOutput::Loss LogOutput::writeFile(const std::vector<std::string>& rows)
{
    std::string bytes;
    for (const std::string& row : rows)
        bytes += row;
    const off_t start = lseek(m_fd, 0, SEEK_END);
    const std::size_t done = WriteSome(m_fd, bytes.data(), bytes.size());
    if (done == bytes.size())
        return {};
    // Starts with every row lost and takes back those written whole: rows of 40, 50 and 30 bytes
    // with 100 bytes written leave whole at 90 and one row lost.
    Loss loss{rows.size(), Because("cannot write the log", errno)};
    // Back to the last whole row: a reader never meets a row cut.
    std::size_t whole = 0;
    for (const std::string& row : rows) {
        if (whole + row.size() > done)
            break;
        whole += row.size();
        --loss.rows;
    }
    if (start < 0 || ftruncate(m_fd, start + off_t(whole)) != 0)
        loss.problem += Because(", and cannot cut it back to its last whole row", errno);
    return loss;
}

std::size_t LogOutput::frontRowsForOneWrite() const
{
    // With a PIPE_BUF of 4096, three rows of 1500 bytes give 2, as 4500 would be too many. flush()
    // asks only when the first row fits, so it gets at least 1.
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (rows < m_backlog.size() && bytes + m_backlog[rows].size() <= PIPE_BUF)
        bytes += m_backlog[rows++].size();
    return rows;
}

bool LogOutput::pipeTakesWhole(std::size_t size)
{
    int unread = 0;
    if (ioctl(m_fd, FIONREAD, &unread) != 0 || unread != 0)
        return false;
    // An empty pipe takes as much as it holds; it is made to hold the row.
    const int holds = fcntl(m_fd, F_GETPIPE_SZ);
    return holds >= 0
           && (std::size_t(holds) >= size || fcntl(m_fd, F_SETPIPE_SZ, int(size)) >= int(size));
}

LogOutput::Loss LogOutput::flush()
{
    m_emptyPipeCheck.stop();
    Loss lost;
    while (!m_backlog.empty()) {
        const std::string& front = m_backlog.front();
        std::string bytes;
        if (m_kind == Kind::Pipe && m_frontWritten == 0 && front.size() > PIPE_BUF) {
            if (!pipeTakesWhole(front.size())) {
                int unread = 0;
                if (ioctl(m_fd, FIONREAD, &unread) != 0 || unread > 0) {
                    // A pipe with unread data may still have some room, so the notifier would fire
                    // again and again; the timer looks at intervals instead.
                    m_writable->setEnabled(false);
                    m_emptyPipeCheck.start();
                    return lost;
                }
                ++lost.rows;
                lost.problem = "a row of " + std::to_string(front.size())
                               + " bytes is more than the log's pipe can hold";
                dropFront();
                continue;
            }
            bytes = front;
        } else if (m_kind == Kind::Pipe && m_frontWritten == 0) {
            const std::size_t rows = frontRowsForOneWrite();
            for (std::size_t row = 0; row < rows; ++row)
                bytes += m_backlog[row];
        } else {
            bytes = front.substr(m_frontWritten);
        }
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            m_writable->setEnabled(true);
            return lost;
        }
        if (written <= 0) {
            // errno is put into words before loseBacklog(), whose calls may change it.
            const std::string problem = Because("cannot write the log", errno);
            lost.rows += loseBacklog();
            lost.problem = problem;
            return lost;
        }
        // The bytes written are charged to rows from the front: a device that takes 60 bytes of a
        // row of 100 leaves m_frontWritten at 60, and the next write sends the last 40, which
        // drops the row.
        for (std::size_t taken = std::size_t(written); taken > 0;) {
            const std::size_t left = m_backlog.front().size() - m_frontWritten;
            if (taken < left) {
                m_frontWritten += taken;
                break;
            }
            taken -= left;
            dropFront();
        }
    }
    m_writable->setEnabled(false);
    return lost;
}

void LogOutput::dropFront()
{
    // The whole size, since bytes of a row written in part were not taken off the count before.
    m_backlogBytes -= m_backlog.front().size();
    m_backlog.pop_front();
    m_frontWritten = 0;
    m_headerWaits = false;
}

std::size_t LogOutput::loseBacklog()
{
    // Counted first, as dropFront() clears the header flag that backlogRows() relies on.
    const std::size_t rows = backlogRows();
    while (!m_backlog.empty())
        dropFront();
    m_writable->setEnabled(false);
    return rows;
}

// Runs from the notifier or the timer, where no caller could receive the loss, so it goes to the
// callback if one is set.
void LogOutput::flushLater()
{
    const Loss loss = flush();
    if (loss.rows > 0 && m_laterLoss)
        m_laterLoss(loss);
}

std::size_t LogOutput::finish()
{
    if (m_kind == Kind::File)
        return 0;
    const Loss lost = flush();
    return lost.rows + backlogRows();
}
