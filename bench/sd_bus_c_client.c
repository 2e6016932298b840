// The baseline of dde_c_client: a minimal C program of plain sd-bus that makes the same call,
// an Execute of the same bytes and format answered by a status word, and writes the monotonic
// clock in nanoseconds on standard output when the answer is DDE_FACK; any failure ends it
// with 1.
// Usage: sd_bus_c_client DESTINATION PATH INTERFACE COMMAND
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <time.h>

static const unsigned kTextFormat = 1;
static const unsigned kAcknowledged = 0x8000;  // DDE_FACK

int main(int argc, char** argv)
{
    sd_bus* bus = NULL;
    sd_bus_message* call = NULL;
    sd_bus_message* reply = NULL;
    unsigned status = 0;
    struct timespec answered;
    int acknowledged = 0;
    if (argc != 5) {
        fprintf(stderr, "usage: sd_bus_c_client DESTINATION PATH INTERFACE COMMAND\n");
        return 2;
    }
    if (sd_bus_open_user(&bus) < 0)
        return 1;
    if (sd_bus_message_new_method_call(bus, &call, argv[1], argv[2], argv[3], "Execute") >= 0
        && sd_bus_message_append_array(call, 'y', argv[4], strlen(argv[4]) + 1) >= 0
        && sd_bus_message_append(call, "u", kTextFormat) >= 0
        && sd_bus_call(bus, call, 0, NULL, &reply) >= 0
        && sd_bus_message_read(reply, "u", &status) >= 0)
        acknowledged = status == kAcknowledged;
    clock_gettime(CLOCK_MONOTONIC, &answered);
    if (acknowledged)
        printf("%lld\n", (long long)answered.tv_sec * 1000000000 + answered.tv_nsec);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return acknowledged ? 0 : 1;
}
