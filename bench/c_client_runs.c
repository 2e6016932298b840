// Runs two programs in turns, each from its exec to the answer that it reports, and prints one
// line per measured run: "INDEX NANOSECONDS PEAK_RSS_KIB" (INDEX 0 for the first program, 1 for
// the second). Each program must write the monotonic clock in nanoseconds on standard output
// when its answer came; the time is taken from just before its fork. The peak RSS is the child's
// ru_maxrss from wait4. A child's ru_maxrss is at least that of the process it was forked from
// (the kernel carries the old memory's high-water mark over the exec), so the runs are forked
// from this small C program rather than from c_client_bench, which links Qt.
// One unmeasured run of each comes first; the order changes every turn.
// Usage: c_client_runs RUNS PROGRAM ARGUMENT... -- PROGRAM ARGUMENT...
// wait4 is no POSIX call.
#define _DEFAULT_SOURCE

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct Run {
    long long nanoseconds;
    long peakRssKib;
};

static long long MonotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

// Runs the program to its end: 0 and the run's figures, or -1 when it did not report an answer
// or did not end with 0.
static int RunOnce(char** arguments, struct Run* run)
{
    char answer[64];
    size_t got = 0;
    ssize_t more = 0;
    int output[2];
    int status = 0;
    struct rusage usage;
    long long answered = 0;
    long long start = 0;
    pid_t child = -1;
    if (pipe(output) != 0)
        return -1;
    start = MonotonicNs();
    child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        close(output[1]);
        execv(arguments[0], arguments);
        _exit(127);
    }
    close(output[1]);
    while (child > 0 && got < sizeof answer - 1
           && (more = read(output[0], answer + got, sizeof answer - 1 - got)) > 0)
        got += (size_t)more;
    close(output[0]);
    answer[got] = '\0';
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0 || sscanf(answer, "%lld", &answered) != 1)
        return -1;
    run->nanoseconds = answered - start;
    run->peakRssKib = usage.ru_maxrss;
    return 0;
}

int main(int argc, char** argv)
{
    char** programs[2] = {NULL, NULL};
    int runs = argc > 1 ? atoi(argv[1]) : 0;
    int turn = 0;
    int i = 0;
    for (i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            programs[1] = argv + i + 1;
        }
    }
    programs[0] = argv + 2;
    if (runs <= 0 || programs[1] == NULL || programs[0][0] == NULL || programs[1][0] == NULL) {
        fprintf(stderr, "usage: c_client_runs RUNS PROGRAM ARGUMENT... -- PROGRAM ARGUMENT...\n");
        return 2;
    }
    for (turn = -1; turn < runs; ++turn) {
        int order = 0;
        for (order = 0; order < 2; ++order) {
            const int which = (turn + 1 + order) % 2;
            struct Run run;
            if (RunOnce(programs[which], &run) != 0) {
                fprintf(stderr, "c_client_runs: %s failed\n", programs[which][0]);
                return 1;
            }
            if (turn >= 0)
                printf("%d %lld %ld\n", which, run.nanoseconds, run.peakRssKib);
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
