// Velmo's window, shown offscreen, fed position frames one request a batch (its DDE server
// hands over the requests of one turn of the event loop together):
// 10,000 labels, each moving about 1 km per frame, until the table holds its 100,000 rows
// and every label has its track of 100 positions; then as many frames again, past both
// bounds, twice more. Resident memory (VmRSS) is read at each stage and the peak (VmHWM)
// at the end: past the bounds it should stay flat. For scale, the same process before the
// window had any request. With --records, target records of 100,000 moving targets instead,
// each with its course, speed and heading, every third named, in turn: past the map's bound of
// targets from the start, and past the table's after 100,000 records.
// Usage: velmo_memory_bench [--quick] [--records] [--json FILE]
//   --quick: a tenth of the labels, targets and rows

#include "bench/spread_rows.h"
#include "frame/frame_check.h"
#include "frame/position_frame.h"
#include "velmo/app/server_window.h"
#include "velmo/map/map_view.h"
#include "velmo/requests/received_request.h"
#include "velmo/requests/request_log.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr int kTrack = 100;
constexpr double kStepDegrees = 1 / 111.2;  // about 1 km of latitude

// A line of /proc/self/status, in MiB. What the heap has freed is given back first, so that
// a reading counts what Velmo holds, not what the allocator kept for later.
double StatusMiB(const char* key)
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) / 1024;
    return 0;
}

std::string FrameOf(int label, int step)
{
    const double latitude = -60 + (label % 120) + step * kStepDegrees;
    const double longitude = -170 + (label * 7 % 340) + step * kStepDegrees;
    char name[16];
    std::snprintf(name, sizeof name, "V%05d", label);
    const std::string category(1, bench::kCategories[label % (sizeof bench::kCategories - 1)]);
    return BuildPositionFrame(latitude, longitude, name, category, "TAG").value();
}

// Target i after its move-th minute at its speed along its course.
std::string RecordOf(int target, int move)
{
    const double course = target * 37 % 360, speed = target % 25;
    const double degrees = speed / 60 * move / 60;
    char record[160];
    std::snprintf(
        record, sizeof record, "id=mmsi:%09d;lat=%.5f;lon=%.5f;cog=%.1f;sog=%.1f;heading=%d%s",
        200000000 + target,
        std::clamp(-60 + (target % 120) + degrees * std::cos(course * M_PI / 180), -89.0, 89.0),
        std::clamp(-170 + (target * 7 % 340) + degrees * std::sin(course * M_PI / 180), -180.0,
                   180.0),
        course, speed, int(course + 5) % 360, target % 3 == 0 ? ";name=SHIP" : "");
    return record;
}

struct Stage {
    const char* name;
    long long frames;
    double rssMiB;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int scale = 1;
    bool records = false;
    QString jsonFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            scale = 10;
        else if (std::strcmp(argv[i], "--records") == 0)
            records = true;
        else if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc)
            jsonFile = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "velmo_memory_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const int labels = (records ? 100000 : 10000) / scale;
    const int rows = RequestLog::kDefaultCapacity / scale;

    ServerWindow window;
    QTemporaryDir folder;
    QSettings settings(folder.filePath("Velmo.conf"), QSettings::IniFormat);
    settings.setValue("table/maximumRows", rows);
    window.restoreSettings(settings);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    std::vector<Stage> stages{{"window shown, no request", 0, StatusMiB("VmRSS:")}};

    long long fed = 0;
    const auto feed = [&](long long until) {
        for (; fed < until; ++fed) {
            const int label = int(fed % labels);
            const int step = int(fed / labels);
            ReceivedRequest request;
            if (records) {
                request = ReadRecordLine({1, RecordOf(label, step)});
                // A poke of its own: a row of the table, as a frame is.
                request.record->poke = std::uint64_t(fed) + 1;
            } else {
                request = ReadExecuteData(FrameOf(label, step) + '\0');
                request.check = CheckPositionFrame(request.command);
            }
            request.time = QDateTime::currentDateTimeUtc();
            request.conversation = 1;
            window.showRequest(request);
            // The window's loop runs as Velmo's does between the batches of its bus.
            if (fed % 5000 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
    };
    feed(rows);
    stages.push_back({"rows at their bound", fed, StatusMiB("VmRSS:")});
    // Frames: every label's track full; records: every target once, its track far from full.
    const long long full = std::max<long long>(rows, (long long)labels * (records ? 1 : kTrack));
    feed(full);
    stages.push_back(
        {records ? "every target once" : "every track full", fed, StatusMiB("VmRSS:")});
    feed(2 * full);
    stages.push_back({"as many frames again", fed, StatusMiB("VmRSS:")});
    feed(3 * full);
    stages.push_back({"and again", fed, StatusMiB("VmRSS:")});
    feed(4 * full);
    stages.push_back({"and once more", fed, StatusMiB("VmRSS:")});
    const double peak = StatusMiB("VmHWM:");

    const bool valid = window.log()->refusedCount() == 0;
    if (records)
        std::printf("Velmo's window offscreen, target records of %d moving targets, at most %zu "
                    "markers and %d rows\n",
                    labels, MarkerSet::kMaxTargets, rows);
    else
        std::printf("Velmo's window offscreen, %d labels, tracks of %d, at most %d rows\n", labels,
                    kTrack, rows);
    std::printf("%-32s %12s %10s\n", "stage", "frames fed", "RSS MiB");
    for (const Stage& stage : stages)
        std::printf("%-32s %12lld %10.1f\n", stage.name, stage.frames, stage.rssMiB);
    // Flat: two whole turnovers of every row and track later, past both bounds, no more memory.
    const double past = stages[3].rssMiB, later = stages[5].rssMiB;
    std::printf("peak RSS (VmHWM) %.1f MiB; rows %d, markers %zu; past the bounds, RSS %.1f MiB, "
                "two turnovers later %.1f MiB: %.3f (goal <= 1.05: %s)\n",
                peak, window.log()->rowCount(), window.map()->markers().size(), past, later,
                later / past, later / past <= 1.05 ? "met" : "MISSED");

    if (!jsonFile.isEmpty()) {
        QJsonArray list;
        for (const Stage& stage : stages)
            list.append(QJsonObject{{"stage", stage.name},
                                    {"frames", double(stage.frames)},
                                    {"rss_mib", stage.rssMiB}});
        QFile out(jsonFile);
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(QJsonObject{{"stages", list},
                                                {"peak_rss_mib", peak},
                                                {"rss_past_mib", past},
                                                {"rss_later_mib", later}})
                          .toJson());
    }
    if (!valid)
        std::fputs("velmo_memory_bench: a request of the bench was refused\n", stderr);
    return valid ? 0 : 1;
}
