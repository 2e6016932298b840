#pragma once
// velmo-feed --csv: one frame a row, in order, paced by the time column or as fast as the server
// answers, with a bounded number in flight.

class ClientSession;

struct CsvFeedSettings {
    int fd = 0;        // the file, or standard input
    double speed = 1;  // 0: as fast as the server answers
    long inFlight = 64;
    long timeoutMs = 5000;  // each frame's answer
};

// 0 when every row was sent and acknowledged, 1 otherwise, 4 when a frame was not answered in
// time (the rest is not sent), 64 for a file without a usable header.
int RunCsvFeed(ClientSession& session, const CsvFeedSettings& settings);
