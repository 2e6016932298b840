// A minimal C client of the DDE library, written as a user's program is: one instance, one
// conversation, one synchronous execute, then DdeUninitialize. On its execute's acknowledgement
// it writes the monotonic clock in nanoseconds on standard output (c_client_runs times it by
// that); any failure ends it with 1.
// Usage: dde_c_client SERVICE TOPIC COMMAND
#define _POSIX_C_SOURCE 200809L

#include <ddeml.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static HDDEDATA CALLBACK OnDde(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                               HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    (void)type, (void)format, (void)conversation, (void)hsz1, (void)hsz2, (void)data;
    (void)data1, (void)data2;
    return NULL;
}

int main(int argc, char** argv)
{
    DWORD instance = 0;
    HCONV conversation = NULL;
    DWORD status = 0;
    struct timespec answered;
    int acknowledged = 0;
    if (argc != 4) {
        fprintf(stderr, "usage: dde_c_client SERVICE TOPIC COMMAND\n");
        return 2;
    }
    if (DdeInitializeA(&instance, OnDde, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 1;
    conversation = DdeConnect(instance, DdeCreateStringHandleA(instance, argv[1], CP_WINANSI),
                              DdeCreateStringHandleA(instance, argv[2], CP_WINANSI), NULL);
    if (conversation != NULL)
        acknowledged =
            DdeClientTransaction((LPBYTE)argv[3], (DWORD)strlen(argv[3]) + 1, conversation, NULL,
                                 CF_TEXT, XTYP_EXECUTE, 5000, &status)
            != NULL;
    clock_gettime(CLOCK_MONOTONIC, &answered);
    if (acknowledged)
        printf("%lld\n", (long long)answered.tv_sec * 1000000000 + answered.tv_nsec);
    DdeUninitialize(instance);
    return acknowledged ? 0 : 1;
}
