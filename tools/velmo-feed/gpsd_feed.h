#pragma once
// velmo-feed --gpsd: live positions from gpsd into Velmo, until SIGINT or SIGTERM. Either side may
// go away and come back: the feed waits for it, says so on standard error, and goes on. A Velmo
// that names its target format gets target records, many in one poke; another gets frames.

#include "tools/velmo-feed/gpsd_reports.h"

#include <string>

struct GpsdFeedSettings {
    GpsdAddress gpsd;
    GpsdLabels labels;
    std::string service, topic;  // Windows-1252
    long inFlight = 64;
    long timeoutMs = 5000;    // each connect's
    bool framesOnly = false;  // position frames also to a Velmo that takes target records
};

// 0 when ended by a signal; 64 when the service or topic cannot be carried.
int RunGpsdFeed(const GpsdFeedSettings& settings);
