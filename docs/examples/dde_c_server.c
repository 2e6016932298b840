/* A DDE server in C: service "Example", topic "Greetings", item "Last", which holds the last
 * command executed and is advised to every link after each. It serves from a plain poll() loop
 * that also watches its standard input, and ends when that ends: DdeUninitialize then ends every
 * conversation, and each client gets XTYP_DISCONNECT.
 * cc -std=c99 dde_c_server.c $(pkg-config --cflags --libs velmo-dde) -o dde_c_server */
#include <ddeml.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static DWORD g_instance;
static HSZ g_topic, g_item;
static char g_last[256];

static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                  HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    switch (type) {
    case XTYP_CONNECT:
        return (HDDEDATA)(ULONG_PTR)(DdeCmpStringHandles(hsz1, g_topic) == 0);
    case XTYP_ADVSTART:
        return (HDDEDATA)(ULONG_PTR)(format == CF_TEXT && DdeCmpStringHandles(hsz2, g_item) == 0);
    case XTYP_ADVREQ: /* the data of each link, asked for by DdePostAdvise */
        return DdeCreateDataHandle(g_instance, (LPBYTE)g_last, (DWORD)strlen(g_last) + 1, 0, g_item,
                                   CF_TEXT, 0);
    case XTYP_EXECUTE:
        /* Copied whole or not at all: a command is text up to its NUL, at most 255 bytes. */
        if (DdeGetData(data, NULL, 0, 0) > sizeof g_last)
            return (HDDEDATA)(ULONG_PTR)DDE_FNOTPROCESSED;
        DdeGetData(data, (LPBYTE)g_last, sizeof g_last, 0);
        g_last[sizeof g_last - 1] = '\0';
        printf("received: %s\n", g_last);
        DdePostAdvise(g_instance, g_topic, g_item);
        return (HDDEDATA)(ULONG_PTR)DDE_FACK;
    }
    return NULL;
}

int main(void)
{
    char input[64];
    struct pollfd events[2];
    if (DdeInitializeA(&g_instance, Callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return 1;
    g_topic = DdeCreateStringHandleA(g_instance, "Greetings", CP_WINANSI);
    g_item = DdeCreateStringHandleA(g_instance, "Last", CP_WINANSI);
    if (!DdeNameService(g_instance, DdeCreateStringHandleA(g_instance, "Example", CP_WINANSI), NULL,
                        DNS_REGISTER))
        return 1;
    /* Line by line: whoever reads it waits for each line. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    puts("ready");
    events[0].fd = DdeGetEventFd(g_instance);
    events[1].fd = STDIN_FILENO;
    events[0].events = events[1].events = POLLIN;
    for (;;) {
        if (poll(events, 2, -1) < 0)
            return 1;
        if (events[0].revents && DdeDispatchEvents(g_instance) != DMLERR_NO_ERROR)
            return 1;
        if (events[1].revents && read(STDIN_FILENO, input, sizeof input) <= 0)
            break;
    }
    DdeUninitialize(g_instance);
    return 0;
}
