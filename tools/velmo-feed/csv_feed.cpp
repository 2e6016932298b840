/*
 * Turns CSV lines from a descriptor into frames or records and hands them to an open conversation
 * in the order of the rows. New input, a row's due time and an answer all lead to pump(), which
 * holds one row ahead, waits for its time and sends while fewer frames are in flight than the
 * settings allow. What was sent also goes into a queue that checkDeadlines() works through from
 * the oldest. The end of input, a first signal, a silent server and a lost conversation all come
 * to stopIfFinished(), and from there finish() prints the counts and ends the loop.
 */
#include "tools/velmo-feed/csv_feed.h"

#include "tools/common/client_session.h"
#include "tools/common/end_on_signals.h"
#include "tools/common/exit_codes.h"
#include "tools/common/line_reader.h"
#include "tools/common/output.h"
#include "tools/common/tool_loop.h"
#include "tools/velmo-feed/csv_rows.h"
#include "tools/velmo-feed/row_pacing.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <optional>
#include <utility>

namespace {

// Of the answers' deadlines; the pacing has a clock of its own.
using Clock = std::chrono::steady_clock;

// A row read and not yet due.
struct WaitingRow {
    long line = 0;
    CsvRow row;
    std::optional<RowPacing::Due> due;  // once first looked at
};

// A row's frame holds at most 255 bytes; the bound keeps a line that never ends out of memory.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

class CsvFeed {
public:
    CsvFeed(ClientSession& session, const CsvFeedSettings& settings);
    int run();

private:
    void pump();
    bool due(WaitingRow& waiting);
    void send(long line, const CsvRow& row);
    void fail(long line, const std::string& reason);
    void partnerEnded();
    void stopBySignal(int signal);
    void checkDeadlines();
    void stopIfFinished();
    void finish();

    ClientSession& m_session;
    const CsvFeedSettings& m_settings;
    LineReader m_input;
    std::optional<CsvColumns> m_columns;
    long m_lineNumber = 0;
    std::optional<WaitingRow> m_waiting;
    RowPacing m_pacing;
    LoopTimer m_dueTimer{[this] { pump(); }};
    // The frames sent, oldest first, each with its deadline: all wait as long.
    struct Sent {
        unsigned long id;
        long line;
        Clock::time_point deadline;
    };
    // Answered frames stay here until checkDeadlines() meets them at the front, so the queue can
    // be longer than the number in flight.
    std::deque<Sent> m_sendOrder;
    LoopTimer m_deadline{[this] { checkDeadlines(); }};
    // After answers, which come within the library's callback.
    DeferredCall m_pumpSoon{[this] { pump(); }};
    // After the server's end, told within the library's callback.
    DeferredCall m_stopSoon{[this] { stopIfFinished(); }};
    long m_lastSent = 0;
    long m_sent = 0, m_acknowledged = 0, m_problems = 0;
    int m_exitCode = 0;
    bool m_finished = false;
    bool m_partnerEnded = false;  // or a frame went unanswered: nothing more is sent
    bool m_stoppedBySignal = false;
};

CsvFeed::CsvFeed(ClientSession& session, const CsvFeedSettings& settings)
    : m_session(session), m_settings(settings),
      m_input(settings.fd, kMaxLineBytes, [this] { pump(); }), m_pacing(settings.speed)
{
    m_session.onPartnerEnded([this] { partnerEnded(); });
}

int CsvFeed::run()
{
    const EndOnSignals endOnSignals([this](int signal) { stopBySignal(signal); });
    RunToolLoop();
    return m_exitCode;
}

void CsvFeed::pump()
{
    // With 64 allowed, the 65th frame waits until an answer asks for another pump().
    while (!m_partnerEnded && long(m_session.inFlight()) < m_settings.inFlight) {
        if (m_waiting) {
            // The row stays in m_waiting and nothing behind it is read, which keeps the rows in
            // order; m_dueTimer calls pump() again.
            if (!due(*m_waiting))
                return;
            // Emptied before the send: a row that cannot be sent is counted by send() and not
            // tried again, and stopIfFinished() must not find it waiting.
            const WaitingRow sent = *std::exchange(m_waiting, std::nullopt);
            send(sent.line, sent.row);
            continue;
        }
        if (!m_input.hasLine())
            break;
        const LineReader::Line line = m_input.take();
        const std::string& text = line.text;
        ++m_lineNumber;
        if (line.tooLong && m_columns) {
            fail(m_lineNumber,
                 "too long: a line holds at most " + std::to_string(kMaxLineBytes) + " bytes");
            continue;
        }
        if (!m_columns) {
            std::string error;
            if (line.tooLong)
                error = "too long";
            else
                m_columns = ReadCsvHeader(text, error);
            if (!m_columns) {
                PrintError("line 1: " + error);
                // Without columns no row can be read, so the loop ends here and not through
                // finish(), which would add a line of counts.
                m_exitCode = exit_code::kUsage;
                m_input.stop();
                EndToolLoop(m_exitCode);
                return;
            }
            continue;
        }
        if (text.find_first_not_of(" \t") == std::string::npos)
            continue;
        CsvRow row = ReadCsvRow(*m_columns, text);
        if (row.kind == CsvRow::Kind::Refused)
            fail(m_lineNumber, row.reason);
        else if (row.kind == CsvRow::Kind::Send)
            m_waiting = WaitingRow{m_lineNumber, std::move(row), std::nullopt};
    }
    // Also reached with frames still in flight; then their last answer leads back here.
    stopIfFinished();
}

bool CsvFeed::due(WaitingRow& waiting)
{
    if (!waiting.row.time)
        return true;
    const PacingClock::time_point now = PacingClock::now();
    // Worked out once and kept in the row: pump() can come by many times before the row is due,
    // and a cut wait is to be told once.
    if (!waiting.due) {
        waiting.due = m_pacing.due(*waiting.row.time, now);
        if (waiting.due->cut)
            PrintError("line " + std::to_string(waiting.line) + ": the wait is cut to "
                       + std::to_string(kLongestWait.count() / 24) + " days, the longest");
    }
    if (waiting.due->at <= now)
        return true;
    if (!m_dueTimer.isActive())
        m_dueTimer.start(TimerInterval(waiting.due->at - now));
    return false;
}

void CsvFeed::send(long line, const CsvRow& row)
{
    unsigned long id = 0;
    ClientSession::Done answered = [this, line](Answer answer) {
        // PartnerGone adds no problem for the row: partnerEnded() reports the lost conversation
        // and sets the exit code.
        if (answer == Answer::Acknowledged)
            ++m_acknowledged;
        else if (answer != Answer::PartnerGone)
            fail(line, std::string("the server answered ") + AnswerText(answer));
        m_pumpSoon.request();
    };
    // A record goes alone, so that a refusal names its row.
    const bool started = row.record ? m_session.poke("Targets", row.frame, answered, id)
                                    : m_session.execute(row.frame, answered, id);
    if (!started) {
        fail(line, "could not be sent: the conversation is gone");
        return;
    }
    ++m_sent;
    m_lastSent = line;
    // The time allowed is the same for each frame, so adding at the back keeps the queue sorted by
    // deadline, and one timer for the front is enough.
    m_sendOrder.push_back(
        {id, line, Clock::now() + std::chrono::milliseconds(m_settings.timeoutMs)});
    if (!m_deadline.isActive())
        m_deadline.start(std::chrono::milliseconds(m_settings.timeoutMs));
}

// A server that took the conversation but leaves a frame unanswered gets nothing more: the rows
// after it would wait as long.
void CsvFeed::checkDeadlines()
{
    // With 5000 ms and frames sent at 0 s and 3 s, the first of them answered, the timer fires at
    // 5 s, drops the first and starts again for the 3 s left to the second.
    const Clock::time_point now = Clock::now();
    while (!m_sendOrder.empty() && !m_session.isPending(m_sendOrder.front().id))
        m_sendOrder.pop_front();
    if (m_sendOrder.empty())
        return;
    const Sent oldest = m_sendOrder.front();
    if (oldest.deadline > now) {
        // Rounded up: 0.4 ms left would round down to 0, and the timer would fire before the
        // deadline.
        m_deadline.start(std::chrono::ceil<std::chrono::milliseconds>(oldest.deadline - now));
        return;
    }
    ++m_problems;
    m_exitCode = exit_code::kNoAnswer;
    PrintError("line " + std::to_string(oldest.line) + ": " + NoAnswerText(m_settings.timeoutMs)
               + "; the rest was not sent");
    // The conversation may still be open; the flag makes pump() stop sending all the same.
    m_partnerEnded = true;
    m_input.stop();
    m_waiting.reset();
    // Given up here, since stopIfFinished() ends the loop when the session has nothing in flight.
    for (const Sent& sent : m_sendOrder)
        m_session.forget(sent.id);
    m_sendOrder.clear();
    stopIfFinished();
}

void CsvFeed::fail(long line, const std::string& reason)
{
    ++m_problems;
    m_exitCode = exit_code::kNotProcessed;
    PrintError("line " + std::to_string(line) + ": " + reason);
}

void CsvFeed::partnerEnded()
{
    m_partnerEnded = true;
    m_exitCode = exit_code::kNotProcessed;
    PrintError(m_lastSent == 0 ? "the server ended the conversation before any row was sent"
                               : "the server ended the conversation; the last row sent was line "
                                     + std::to_string(m_lastSent));
    m_input.stop();
    m_waiting.reset();
    m_stopSoon.request();
}

// As the end of the input: the frames in flight are answered first. A second signal ends at once.
void CsvFeed::stopBySignal(int signal)
{
    if (std::exchange(m_stoppedBySignal, true)) {
        finish();
        return;
    }
    PrintError(std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")
               + (m_lastSent == 0 ? " before any row was sent"
                                  : "; the last row sent was line " + std::to_string(m_lastSent)));
    m_input.stop();
    m_waiting.reset();
    stopIfFinished();
}

void CsvFeed::stopIfFinished()
{
    if (m_input.atEnd() && !m_waiting && m_session.inFlight() == 0)
        finish();
}

void CsvFeed::finish()
{
    // Once: queued calls may still run before the loop returns.
    if (std::exchange(m_finished, true))
        return;
    // Only a second signal leaves frames in flight: they are not acknowledged.
    if (m_session.inFlight() != 0) {
        m_problems += long(m_session.inFlight());
        m_exitCode = exit_code::kNotProcessed;
    }
    if (!m_input.error().empty()) {
        PrintError("the input could not be read after line " + std::to_string(m_lineNumber) + ": "
                   + m_input.error());
        m_exitCode = exit_code::kUsage;
    }
    // An empty input leaves no other sign: no columns, no error so far and no signal. A failure
    // told before keeps its own exit code.
    if (!m_columns && m_exitCode == 0 && !m_stoppedBySignal) {
        PrintError("the input has no header line");
        m_exitCode = exit_code::kUsage;
    } else {
        PrintError("sent " + std::to_string(m_sent) + ", acknowledged "
                   + std::to_string(m_acknowledged) + ", refused, malformed or not acknowledged "
                   + std::to_string(m_problems));
    }
    EndToolLoop(m_exitCode);
}

}  // namespace

int RunCsvFeed(ClientSession& session, const CsvFeedSettings& settings)
{
    CsvFeed feed(session, settings);
    return feed.run();
}
