/*
 * Takes reports from gpsd through libgps and passes them on to Velmo, and tries again when either
 * side is away. readGpsd() drains the socket and puts what it read into two waiting queues, one
 * for position frames and one for target records; own fixes pass through a merge on their way to
 * the records. The form is settled anew for each conversation, and until formatKnown() has done
 * so, pump() sends nothing. An answer releases the entries it is for or marks them unanswered, and
 * asks for another pump().
 */
#include "tools/velmo-feed/gpsd_feed.h"

#include "tools/common/client_session.h"
#include "tools/common/end_on_signals.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/tool_loop.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/latest_per_label.h"
#include "tools/velmo-feed/target_lines.h"

#include <gps.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Positions waiting for Velmo, one a label: past this the longest waiting is dropped (about
// 220 bytes each).
constexpr std::size_t kMostWaiting = 100000;
// How often a side that is away is tried again.
constexpr std::chrono::seconds kRetry{1};
// libgps holds a line in a buffer of this many bytes and cannot pass over a longer one (gpsd's
// own are at most 4096): the connection is made again, and what had come behind it is lost.
constexpr int kLibgpsLineBytes = 20480;

// One open connection to gpsd, streaming JSON; the reads never block.
class GpsdLink {
public:
    GpsdLink() = default;
    ~GpsdLink()
    {
        if (m_open)
            gps_close(&m_data);
    }
    GpsdLink(const GpsdLink&) = delete;
    GpsdLink& operator=(const GpsdLink&) = delete;

    bool open(const GpsdAddress& address, std::string& error)
    {
        if (gps_open(address.host.c_str(), address.port.c_str(), &m_data) != 0) {
            error = gps_errstr(errno);
            return false;
        }
        // Set before the next steps: if one of them fails, the destructor still closes the
        // connection.
        m_open = true;
        // The flags already set are kept. Without O_NONBLOCK the loop in readGpsd() would block in
        // gps_read() once the socket is empty, and hold up the conversation with Velmo.
        const int flags = fcntl(m_data.gps_fd, F_GETFL);
        if (flags < 0 || fcntl(m_data.gps_fd, F_SETFL, flags | O_NONBLOCK) < 0
            || gps_stream(&m_data, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
            error = "gpsd did not take the watch request";
            return false;
        }
        return true;
    }
    gps_data_t& data() { return m_data; }

private:
    gps_data_t m_data{};
    bool m_open = false;
};

class GpsdFeed {
public:
    explicit GpsdFeed(const GpsdFeedSettings& settings);
    int run();

private:
    std::string gpsdName() const
    {
        return "gpsd at " + m_settings.gpsd.host + ":" + m_settings.gpsd.port;
    }
    std::string velmoName() const
    {
        return "service " + WireToUtf8(m_settings.service) + ", topic "
               + WireToUtf8(m_settings.topic);
    }
    void connectGpsd();
    void readGpsd();
    void ownFixReported(const OwnFixReport& report);
    void ownFixHoldEnded();
    void putOwnRecord(const TargetFix& fix);
    void gpsdLost();
    void lineTooLong();
    void dropGpsd();
    void connectVelmo();
    void velmoLost();
    void answered(const std::string& label, Answer answer);
    void batchAnswered(const std::vector<std::string>& identities, Answer answer);
    void formatKnown(bool records);
    void pump();
    void pumpFrames();
    void pumpRecords();

    const GpsdFeedSettings& m_settings;
    GpsdReports m_reports;
    OwnFixMerge m_ownFixes;
    LoopTimer m_ownFixHold{[this] { ownFixHoldEnded(); }};
    // What Velmo takes is learnt from each conversation: until then both wait.
    enum class Form { Unknown, Frames, Records } m_form = Form::Unknown;
    LatestPerLabel m_latest{kMostWaiting};   // frames by label
    LatestPerLabel m_records{kMostWaiting};  // records by identity
    std::unique_ptr<GpsdLink> m_gpsd;
    // Declared after m_gpsd and so destroyed before it: the watch must not outlive the descriptor
    // that the link closes.
    std::unique_ptr<IoWatch> m_gpsdReady;
    std::unique_ptr<ClientSession> m_velmo;
    LoopTimer m_gpsdRetry{[this] { connectGpsd(); }};
    LoopTimer m_velmoRetry{[this] { connectVelmo(); }};
    // Each from the loop itself: a line too long is met inside the watch of the connection that
    // goes, the server's end inside the library's callback, an answer inside it too.
    DeferredCall m_gpsdAgain{[this] { connectGpsd(); }};
    DeferredCall m_velmoLostSoon{[this] { velmoLost(); }};
    DeferredCall m_pumpSoon{[this] { pump(); }};
    // Keep the retries, one a second, from repeating the message that a side is away.
    bool m_gpsdAwaySaid = false, m_velmoAwaySaid = false;
    int m_exitCode = 0;
    // m_sent counts sends, in frames or records: a position sent again after a busy answer counts
    // twice.
    long m_sent = 0, m_acknowledged = 0, m_refusedReports = 0;
    long m_longLines = 0, m_linesLost = 0;
    bool m_droppingSaid = false;
};

GpsdFeed::GpsdFeed(const GpsdFeedSettings& settings)
    : m_settings(settings), m_reports(settings.labels)
{ }

int GpsdFeed::run()
{
    // A signal ends the loop at once, without waiting for answers, so the sent count can be higher
    // than the acknowledged one.
    const EndOnSignals endOnSignals([](int) { EndToolLoop(0); });
    connectVelmo();
    connectGpsd();
    const int ended = RunToolLoop();
    if (m_exitCode == 0)
        PrintError("sent " + std::to_string(m_sent) + ", acknowledged "
                   + std::to_string(m_acknowledged) + ", dropped unsent "
                   + std::to_string(m_latest.dropped() + m_records.dropped())
                   + "; gpsd reports malformed or refused " + std::to_string(m_refusedReports)
                   + ", lines too long " + std::to_string(m_longLines) + ", lines lost behind them "
                   + std::to_string(m_linesLost));
    return m_exitCode != 0 ? m_exitCode : ended;
}

void GpsdFeed::connectGpsd()
{
    // Local until it is open: on a failure its destructor closes what was opened, and m_gpsd does
    // not get a link without a watch request.
    auto link = std::make_unique<GpsdLink>();
    std::string error;
    if (!link->open(m_settings.gpsd, error)) {
        if (!std::exchange(m_gpsdAwaySaid, true))
            PrintError("waiting for " + gpsdName() + ": " + error);
        m_gpsdRetry.start(kRetry);
        return;
    }
    m_gpsdAwaySaid = false;
    m_gpsd = std::move(link);
    m_gpsdReady = std::make_unique<IoWatch>(m_gpsd->data().gps_fd, [this] { readGpsd(); });
    PrintError("connected to " + gpsdName());
}

void GpsdFeed::readGpsd()
{
    gps_data_t& data = m_gpsd->data();
    for (;;) {
        // Each report's own flags: libgps adds to them and keeps the last fix.
        data.set = 0;
        char line[kLibgpsLineBytes + 1];
        const int got = gps_read(&data, line, sizeof line);
        if (got < 0) {
            // libgps says the same of a line too long for it as of gpsd's end: a connection
            // that can still be read was not ended.
            char next = 0;
            // MSG_PEEK leaves the byte in place for the count in lineTooLong(). 0 means that gpsd
            // closed the connection, EAGAIN that it is open with nothing to read.
            const ssize_t peeked = recv(data.gps_fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
                lineTooLong();
            else
                gpsdLost();
            return;
        }
        if (got == 0)
            break;
        std::string problem;
        if (const std::optional<GpsdTarget> target = m_reports.take(line, data, problem)) {
            // While the form is unknown a report goes into both queues; formatKnown() then empties
            // the one not needed.
            if (m_form != Form::Records)
                m_latest.put(target->frame);
            // An own fix takes this way even when frames are sent, so that the merge stays
            // current; putOwnRecord() then drops the result.
            if (target->ownFix)
                ownFixReported(*target->ownFix);
            else if (m_form != Form::Frames)
                m_records.put(*target->record);
        } else if (!problem.empty()) {
            ++m_refusedReports;
            PrintError("gpsd report: " + problem);
        }
    }
    if (m_latest.dropped() + m_records.dropped() != 0 && !std::exchange(m_droppingSaid, true))
        PrintError("more than " + std::to_string(kMostWaiting)
                   + " positions wait for Velmo: the longest waiting are dropped, and counted");
    // Once, after the socket is drained, so that records which came together can share a batch.
    pump();
}

void GpsdFeed::ownFixReported(const OwnFixReport& report)
{
    // The merge hands back the fixes that can go now, perhaps none, and says whether it has begun
    // to hold one; the timer then has ownFixHoldEnded() ask for it.
    const OwnFixMerge::Step step = m_ownFixes.put(report);
    for (const TargetFix& fix : step.ready)
        putOwnRecord(fix);
    if (step.holdBegun)
        m_ownFixHold.start(kOwnFixHold);
}

void GpsdFeed::ownFixHoldEnded()
{
    if (const std::optional<TargetFix> fix = m_ownFixes.holdEnded()) {
        // This comes from a timer, outside readGpsd(), so the pump() that ends a read is not there
        // to send the record.
        putOwnRecord(*fix);
        pump();
    }
}

void GpsdFeed::putOwnRecord(const TargetFix& fix)
{
    if (m_form != Form::Frames)
        m_records.put({fix.identity, TargetRecordLine(fix)});
}

void GpsdFeed::dropGpsd()
{
    // Called from the watch itself, which goes when the next connection's takes its place.
    m_gpsdReady->setEnabled(false);
    // After the watch is off: closing first would leave it on a descriptor number that the system
    // may give to the next socket or file opened.
    m_gpsd.reset();
}

void GpsdFeed::lineTooLong()
{
    // What has come behind the line is lost with the connection: it is counted by its lines.
    int waiting = 0;
    // Counted before dropGpsd() closes the socket. With the tail of the long line and two whole
    // lines waiting, three line feeds are found and 3 - 1 = 2 lines counted; with no line feed the
    // result is held at 0 instead of -1.
    long lost = 0;
    if (ioctl(m_gpsd->data().gps_fd, FIONREAD, &waiting) == 0 && waiting > 0) {
        std::vector<char> rest(std::size_t(waiting), '\0');
        const ssize_t got = recv(m_gpsd->data().gps_fd, rest.data(), rest.size(), MSG_DONTWAIT);
        // The first line feed ends the long line itself.
        if (got > 0)
            lost = std::max(0L, long(std::count(rest.begin(), rest.begin() + got, '\n')) - 1);
    }
    ++m_longLines;
    m_linesLost += lost;
    dropGpsd();
    PrintError(gpsdName() + " sent a line longer than libgps's " + std::to_string(kLibgpsLineBytes)
               + " bytes; connecting again at once, " + std::to_string(lost)
               + " lines that had come behind it lost");
    m_gpsdAgain.request();
}

void GpsdFeed::gpsdLost()
{
    dropGpsd();
    PrintError(gpsdName() + " went away; waiting for it to return");
    // The loss has just been told, so failed retries do not say again that gpsd is awaited.
    m_gpsdAwaySaid = true;
    m_gpsdRetry.start(kRetry);
}

void GpsdFeed::connectVelmo()
{
    auto session = std::make_unique<ClientSession>();
    std::string error;
    const int opened =
        session->open(m_settings.service, m_settings.topic, m_settings.timeoutMs, error);
    // A usage error would come back on each try, so it ends the tool; other failures are retried.
    if (opened == exit_code::kUsage) {
        PrintError(error);
        m_exitCode = exit_code::kUsage;
        EndToolLoop(m_exitCode);
        return;
    }
    if (opened != 0) {
        if (!std::exchange(m_velmoAwaySaid, true))
            PrintError("waiting for " + velmoName() + ": " + error);
        m_velmoRetry.start(kRetry);
        return;
    }
    m_velmoAwaySaid = false;
    // Not from within the library's callback, which the session's end would pull away.
    session->onPartnerEnded([this] { m_velmoLostSoon.request(); });
    m_velmo = std::move(session);
    PrintError("connected to " + velmoName());
    m_form = Form::Unknown;
    // Frames are chosen when the settings ask for them, when the request cannot be started, or
    // when the answer is missing or does not begin with version=. While the request is under way
    // the form stays unknown.
    unsigned long id = 0;
    if (m_settings.framesOnly
        || !m_velmo->request(
            "TargetFormat",
            [this](const std::optional<std::string>& format) {
                formatKnown(format && format->starts_with("version="));
            },
            id))
        formatKnown(false);
}

// Both queues were filled while the form was unknown; the pump() asked for at the end starts
// sending what waits in the chosen one.
void GpsdFeed::formatKnown(bool records)
{
    m_form = records ? Form::Records : Form::Frames;
    // What waits in the other form would go stale.
    (records ? m_latest : m_records) = LatestPerLabel(kMostWaiting);
    PrintError(records ? "sending target records" : "sending position frames");
    m_pumpSoon.request();
}

void GpsdFeed::velmoLost()
{
    if (!m_velmo)
        return;
    m_velmo.reset();
    // The server that returns may take another form, so both queues fill again until that is
    // known.
    m_form = Form::Unknown;
    // The answers to these can no longer come; marked so, the positions can go to the next
    // conversation.
    m_latest.allUnanswered();
    m_records.allUnanswered();
    PrintError(velmoName() + " ended the conversation; waiting for it to return");
    m_velmoAwaySaid = true;
    m_velmoRetry.start(kRetry);
}

void GpsdFeed::answered(const std::string& label, Answer answer)
{
    if (answer == Answer::Acknowledged) {
        ++m_acknowledged;
        m_latest.answered(label);
    } else if (answer == Answer::NotProcessed || answer == Answer::TooLong) {
        // Done with, as a refused position would be refused again; after a busy answer or a lost
        // server it is marked unanswered instead.
        m_latest.answered(label);
        PrintError("the server did not process the position of " + WireToUtf8(label));
    } else {
        m_latest.unanswered(label);
    }
    m_pumpSoon.request();
}

void GpsdFeed::batchAnswered(const std::vector<std::string>& identities, Answer answer)
{
    for (const std::string& identity : identities) {
        // A refused batch is not sent again: it would be refused again.
        if (answer != Answer::Busy && answer != Answer::PartnerGone)
            m_records.answered(identity);
        else
            m_records.unanswered(identity);
    }
    // Counted by record, as m_sent is: one acknowledged batch of 40 adds 40.
    if (answer == Answer::Acknowledged)
        m_acknowledged += long(identities.size());
    else if (answer == Answer::NotProcessed)
        PrintError("the server refused records of a batch of " + std::to_string(identities.size())
                   + " (item TargetsRefused says which)");
    else if (answer == Answer::TooLong)
        PrintError("the server refused a batch of " + std::to_string(identities.size())
                   + " records as too long");
    m_pumpSoon.request();
}

void GpsdFeed::pump()
{
    if (m_form == Form::Frames)
        pumpFrames();
    else if (m_form == Form::Records)
        pumpRecords();
}

void GpsdFeed::pumpRecords()
{
    // The limit is on the session's transactions: with 64, that many batches may be in flight,
    // each of one or more records, while pumpFrames() counts positions.
    while (m_velmo && m_velmo->isOpen() && long(m_velmo->inFlight()) < m_settings.inFlight) {
        std::optional<TargetBatch> batch = TakeTargetBatch(m_records, kMaxCommandBytes);
        if (!batch)
            return;
        unsigned long id = 0;
        // Shared by the answer's callback and the failure path below, which needs the list after
        // the callback has been made.
        const auto identities = std::make_shared<std::vector<std::string>>(std::move(batch->keys));
        if (!m_velmo->poke(
                "Targets", batch->data,
                [this, identities](Answer answer) { batchAnswered(*identities, answer); }, id)) {
            for (const std::string& identity : *identities)
                m_records.unanswered(identity);
            // Without the return, the records just given back could be taken again at once, and
            // the loop would go round for as long as the poke fails.
            return;
        }
        m_sent += long(identities->size());
    }
}

void GpsdFeed::pumpFrames()
{
    while (m_velmo && m_velmo->isOpen() && long(m_latest.inFlight()) < m_settings.inFlight) {
        const std::optional<Position> next = m_latest.take();
        if (!next)
            return;
        unsigned long id = 0;
        // A copy for the callback, which may run when next is gone.
        const std::string label = next->label;
        if (!m_velmo->execute(
                next->frame, [this, label](Answer answer) { answered(label, answer); }, id)) {
            m_latest.unanswered(label);
            return;
        }
        ++m_sent;
    }
}

}  // namespace

int RunGpsdFeed(const GpsdFeedSettings& settings)
{
    GpsdFeed feed(settings);
    return feed.run();
}
