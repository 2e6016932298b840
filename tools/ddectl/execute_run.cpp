#include "tools/ddectl/execute_run.h"

#include "tools/common/client_session.h"
#include "tools/common/exit_codes.h"
#include "tools/common/line_reader.h"
#include "tools/common/output.h"
#include "tools/common/tool_loop.h"
#include "tools/common/wire_text.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// A Windows-1252 character takes at most three bytes of UTF-8: a line of more cannot be sent.
constexpr std::size_t kMaxLineBytes = 3 * kMaxCommandBytes;

std::string TooLong()
{
    return "too long: a command holds at most " + std::to_string(kMaxCommandBytes) + " bytes";
}

struct Line {
    long number = 0;
    bool done = false;
    int code = 0;
    std::string result;  // what standard output shows: an answer, or "failed"
    unsigned long id = 0;
};

// A sent line's deadline. The line itself may be answered, printed and gone by then.
struct Sent {
    unsigned long id;
    long number;
    Clock::time_point deadline;
};

class ExecuteRun {
public:
    ExecuteRun(ClientSession& session, const ExecuteSettings& settings);
    int run();

private:
    void pump();
    void send(const LineReader::Line& text);
    void finish(Line& line, int code, std::string result, const std::string& error = {});
    void checkDeadlines();
    void partnerEnded();
    void printDone();
    void stopIfFinished();

    ClientSession& m_session;
    const ExecuteSettings& m_settings;
    std::unique_ptr<LineReader> m_input;  // standard input; otherwise the one command
    std::optional<std::string> m_command;
    bool m_partnerEnded = false;
    long m_lastNumber = 0;
    std::deque<Line> m_lines;  // taken, not yet printed; references stay valid
    std::map<unsigned long, Line*> m_inFlight;
    std::deque<Sent> m_sendOrder;  // for the deadlines, oldest first
    LoopTimer m_deadline{[this] { checkDeadlines(); }};
    // After answers, which come within the library's callback.
    DeferredCall m_pumpSoon{[this] { pump(); }};
    int m_exitCode = 0;
    bool m_finished = false;
    long m_sent = 0, m_acknowledged = 0, m_notProcessed = 0, m_busy = 0, m_failed = 0;
};

ExecuteRun::ExecuteRun(ClientSession& session, const ExecuteSettings& settings)
    : m_session(session), m_settings(settings)
{
    m_session.onPartnerEnded([this] { partnerEnded(); });
    if (settings.fromStandardInput)
        m_input = std::make_unique<LineReader>(STDIN_FILENO, kMaxLineBytes, [this] { pump(); });
    else
        m_command = settings.command;
}

int ExecuteRun::run()
{
    // The first commands go out now, not after a turn of the event loop.
    pump();
    if (!m_finished)
        RunToolLoop();
    return m_exitCode;
}

void ExecuteRun::pump()
{
    while (!m_partnerEnded && long(m_inFlight.size()) < m_settings.inFlight
           && m_session.bytesInFlight() < kMaxBytesInFlight) {
        if (m_input && m_input->hasLine())
            send(m_input->take());
        else if (m_command)
            send({*std::exchange(m_command, std::nullopt)});
        else
            break;
    }
    printDone();
    stopIfFinished();
}

void ExecuteRun::send(const LineReader::Line& text)
{
    Line& line = m_lines.emplace_back();
    line.number = ++m_lastNumber;
    std::string error = text.tooLong ? TooLong() : std::string();
    const std::optional<std::string> bytes =
        text.tooLong ? std::nullopt : CommandBytes(text.text, error);
    if (!bytes) {
        finish(line, exit_code::kUsage, "failed", error);
        return;
    }
    unsigned long id = 0;
    Line* sent = &line;
    const bool started = m_session.execute(
        *bytes,
        [this, sent](Answer answer) {
            m_inFlight.erase(sent->id);
            switch (answer) {
            case Answer::Acknowledged:
                ++m_acknowledged;
                return finish(*sent, exit_code::kAcknowledged, AnswerText(answer));
            case Answer::NotProcessed:
                ++m_notProcessed;
                return finish(*sent, exit_code::kNotProcessed, AnswerText(answer));
            case Answer::Busy:
                ++m_busy;
                return finish(*sent, exit_code::kBusy, AnswerText(answer));
            case Answer::TooLong:
                return finish(*sent, exit_code::kUsage, "failed",
                              "too long: the server refused the command for its size");
            case Answer::PartnerGone:
                break;
            }
            finish(*sent, exit_code::kNoBus, "failed",
                   "the server ended the conversation before it answered");
        },
        id);
    if (!started) {
        finish(line, exit_code::kNoBus, "failed", "the conversation is gone");
        return;
    }
    ++m_sent;
    line.id = id;
    m_inFlight.emplace(id, &line);
    m_sendOrder.push_back(
        {id, line.number, Clock::now() + std::chrono::milliseconds(m_settings.timeoutMs)});
    if (!m_deadline.isActive())
        m_deadline.start(std::chrono::milliseconds(m_settings.timeoutMs));
}

void ExecuteRun::finish(Line& line, int code, std::string result, const std::string& error)
{
    line.done = true;
    line.code = code;
    line.result = std::move(result);
    if (code != 0 && m_exitCode == 0)
        m_exitCode = code;
    if (!error.empty()) {
        ++m_failed;
        if (m_settings.fromStandardInput)
            PrintError("line " + std::to_string(line.number) + ": " + error);
        else
            PrintError(error);
    } else if (code != 0 && !m_settings.fromStandardInput) {
        // The summary says it for standard input.
        PrintError("the server answered " + line.result);
    }
    // A direct call would also nest pump in itself when send fails a line at once.
    m_pumpSoon.request();
}

void ExecuteRun::checkDeadlines()
{
    const Clock::time_point now = Clock::now();
    while (!m_sendOrder.empty()) {
        const Sent sent = m_sendOrder.front();
        // Only a line still in flight is looked at: an answered one may be printed and gone, and
        // its transaction's number taken by a later line.
        const auto found = m_inFlight.find(sent.id);
        if (found == m_inFlight.end() || found->second->number != sent.number) {
            m_sendOrder.pop_front();
            continue;
        }
        if (sent.deadline > now) {
            m_deadline.start(std::chrono::ceil<std::chrono::milliseconds>(sent.deadline - now));
            return;
        }
        Line& line = *found->second;
        m_sendOrder.pop_front();
        m_session.forget(sent.id);
        m_inFlight.erase(found);
        finish(line, exit_code::kNoAnswer, "failed", NoAnswerText(m_settings.timeoutMs));
    }
}

void ExecuteRun::partnerEnded()
{
    m_partnerEnded = true;
    // Worked out before the input is stopped and the command dropped below, as both change the
    // outcome.
    const bool moreToSend = m_command || (m_input && !m_input->atEnd());
    if (m_input)
        m_input->stop();
    m_command.reset();
    if (!moreToSend)
        return;
    PrintError("the server ended the conversation after line " + std::to_string(m_lastNumber)
               + "; the rest was not sent");
    if (m_exitCode == 0)
        m_exitCode = exit_code::kNoBus;
    m_pumpSoon.request();
}

void ExecuteRun::printDone()
{
    while (!m_lines.empty() && m_lines.front().done) {
        const Line& line = m_lines.front();
        const bool answered = line.result != "failed";
        if (m_settings.json) {
            if (answered || m_settings.fromStandardInput)
                PrintJsonLine({{"line", line.number},
                               {"answer", answered ? nlohmann::json(line.result) : nullptr}});
        } else if (answered || m_settings.fromStandardInput) {
            PrintResultLine(line.result);
        }
        m_lines.pop_front();
    }
}

void ExecuteRun::stopIfFinished()
{
    if (m_command || (m_input && !m_input->atEnd()) || !m_inFlight.empty() || !m_lines.empty())
        return;
    // Once: queued calls may still run before the loop returns.
    if (std::exchange(m_finished, true))
        return;
    if (m_input && !m_input->error().empty()) {
        PrintError("standard input could not be read after line " + std::to_string(m_lastNumber)
                   + ": " + m_input->error());
        m_exitCode = exit_code::kUsage;
    }
    if (m_settings.fromStandardInput)
        PrintError("sent " + std::to_string(m_sent) + ", acknowledged "
                   + std::to_string(m_acknowledged) + ", not processed "
                   + std::to_string(m_notProcessed) + ", busy " + std::to_string(m_busy)
                   + ", failed " + std::to_string(m_failed));
    EndToolLoop(0);
}

}  // namespace

std::optional<std::string> CommandBytes(const std::string& utf8, std::string& error)
{
    std::optional<std::string> bytes = Utf8ToWire(utf8, error);
    if (bytes && bytes->size() > kMaxCommandBytes) {
        error = TooLong();
        return std::nullopt;
    }
    return bytes;
}

int RunExecute(ClientSession& session, const ExecuteSettings& settings)
{
    ExecuteRun run(session, settings);
    return run.run();
}
