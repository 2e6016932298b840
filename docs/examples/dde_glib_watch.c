/* A DDE client on GLib's main loop: dde_glib_watch SERVICE TOPIC ITEM prints each update of ITEM
 * until the server ends the conversation. The link is asked for asynchronously, so that the
 * loop runs meanwhile; its completion says whether the server took it.
 * cc -std=c99 dde_glib_watch.c $(pkg-config --cflags --libs velmo-dde glib-2.0) \
 *    -o dde_glib_watch */
#include <ddeml_glib.h>
#include <stdio.h>

static GMainLoop* g_loop;
static int g_status = 1;

static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                  HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    char text[256] = "";
    switch (type) {
    case XTYP_XACT_COMPLETE: /* data is non-null when the server took the link */
        puts(data ? "watching" : "refused");
        if (!data)
            g_main_loop_quit(g_loop);
        break;
    case XTYP_ADVDATA:
        DdeGetData(data, (LPBYTE)text, sizeof text - 1, 0);
        printf("advised: %s\n", text);
        return (HDDEDATA)(ULONG_PTR)DDE_FACK;
    case XTYP_DISCONNECT:
        puts("disconnected");
        g_status = 0;
        g_main_loop_quit(g_loop);
        break;
    }
    return NULL;
}

int main(int argc, char* argv[])
{
    DWORD instance = 0, transaction = 0;
    HCONV conversation;
    guint source;
    if (argc != 4 || DdeInitializeA(&instance, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return 2;
    setvbuf(stdout, NULL, _IOLBF, 0); /* whoever reads it waits for each line */
    conversation = DdeConnect(instance, DdeCreateStringHandleA(instance, argv[1], CP_WINANSI),
                              DdeCreateStringHandleA(instance, argv[2], CP_WINANSI), NULL);
    if (!conversation
        || !DdeClientTransaction(NULL, 0, conversation,
                                 DdeCreateStringHandleA(instance, argv[3], CP_WINANSI), CF_TEXT,
                                 XTYP_ADVSTART, TIMEOUT_ASYNC, &transaction))
        return 1;
    g_loop = g_main_loop_new(NULL, FALSE);
    source = DdeGLibAttach(instance, NULL); /* callbacks now run from the default context */
    g_main_loop_run(g_loop);
    g_source_remove(source); /* before the instance goes */
    g_main_loop_unref(g_loop);
    DdeUninitialize(instance);
    return g_status;
}
