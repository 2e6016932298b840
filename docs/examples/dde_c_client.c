/* A DDE client in C: dde_c_client SERVICE TOPIC ITEM COMMAND. It links ITEM (a hot advise
 * loop), executes COMMAND asynchronously and prints what its poll() loop then delivers: the
 * execute's completion, each update of ITEM, and the server's end of the conversation, with
 * which it ends.
 * cc -std=c99 dde_c_client.c $(pkg-config --cflags --libs velmo-dde) -o dde_c_client */
#include <ddeml.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

static int g_connected = 1;

static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                  HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    char text[256] = "";
    switch (type) {
    case XTYP_XACT_COMPLETE: /* data is non-null when the server acknowledged */
        printf("executed: %s\n", data ? "acknowledged" : "refused");
        break;
    case XTYP_ADVDATA:
        DdeGetData(data, (LPBYTE)text, sizeof text - 1, 0);
        printf("advised: %s\n", text);
        return (HDDEDATA)(ULONG_PTR)DDE_FACK;
    case XTYP_DISCONNECT: /* the handle is gone once this returns */
        puts("disconnected");
        g_connected = 0;
        break;
    }
    return NULL;
}

int main(int argc, char* argv[])
{
    DWORD instance = 0, transaction = 0;
    HCONV conversation;
    HSZ item;
    struct pollfd events;
    if (argc != 5 || DdeInitializeA(&instance, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 2;
    setvbuf(stdout, NULL, _IOLBF, 0); /* whoever reads it waits for each line */
    item = DdeCreateStringHandleA(instance, argv[3], CP_WINANSI);
    conversation = DdeConnect(instance, DdeCreateStringHandleA(instance, argv[1], CP_WINANSI),
                              DdeCreateStringHandleA(instance, argv[2], CP_WINANSI), NULL);
    /* A synchronous transaction needs no loop: it waits inside the library. */
    if (!conversation
        || !DdeClientTransaction(NULL, 0, conversation, item, CF_TEXT, XTYP_ADVSTART, 5000, NULL)
        || !DdeClientTransaction((LPBYTE)argv[4], (DWORD)strlen(argv[4]) + 1, conversation, NULL,
                                 CF_TEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, &transaction))
        return 1;
    events.fd = DdeGetEventFd(instance);
    events.events = POLLIN;
    while (g_connected) {
        if (poll(&events, 1, -1) < 0 || DdeDispatchEvents(instance) != DMLERR_NO_ERROR)
            return 1;
    }
    DdeUninitialize(instance);
    return 0;
}
