#pragma once
/* Serves a DDE instance from a GLib main loop: a source on DdeGetEventFd calls
 * DdeDispatchEvents. Our addition to the DDE Management Library, header-only, so that the library
 * itself links no toolkit; the program links GLib (pkg-config glib-2.0).
 *
 *   DWORD instance = 0;
 *   DdeInitializeA(&instance, callback, APPCLASS_STANDARD, 0);
 *   guint source = DdeGLibAttach(instance, NULL);  // NULL: the default main context
 *   ...
 *   g_source_remove(source);  // before DdeUninitialize (another context: g_source_destroy)
 *
 * The callbacks then run from the main loop. GLib never enters a source's dispatch again while it
 * runs, so a loop that a callback opens does not either. The source removes itself once the
 * instance is gone, uninitialised by its own callback. */

#include <glib-unix.h>

#include "ddeml.h"

static inline gboolean DdeGLibDispatch(gint fd, GIOCondition condition, gpointer instance)
{
    const DWORD id = (DWORD)GPOINTER_TO_UINT(instance);
    (void)condition;
    DdeDispatchEvents(id);
    return DdeGetEventFd(id) == fd ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

/* The id of the source that serves the instance in context, or 0 for an unknown instance. */
static inline guint DdeGLibAttach(DWORD instance, GMainContext* context)
{
    const int fd = DdeGetEventFd(instance);
    GSource* source;
    guint id;
    if (fd < 0)
        return 0;
    source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(source, (GSourceFunc)(void (*)(void))DdeGLibDispatch,
                          GUINT_TO_POINTER(instance), NULL);
    id = g_source_attach(source, context);
    g_source_unref(source);
    return id;
}
