// A C program at the bound of an instance's tables: it makes data handles and string handles
// until the library refuses one, and checks that the call returned its failure with
// DMLERR_MEMORY_ERROR, that the program was not ended by an exception it cannot catch, and that
// the instance goes on working once it has freed one. Run on a session bus (tst_dde_handles starts
// it on its private bus); it prints what failed and exits 1.
#include <ddeml.h>
#include <stdio.h>
#include <stdlib.h>

// Objects of one kind in one instance: the slot field of a handle (kObjectSlotBits of
// dde/core/dde_bounds.h).
#define MOST_OBJECTS (1UL << 20)

static int Fails(BOOL failed, LPCSTR what)
{
    if (failed)
        fprintf(stderr, "ddeml_c_bounds: %s\n", what);
    return failed ? 1 : 0;
}

// A new object of one kind, a string handle of a name of its own for each index.
typedef void* (*Make)(DWORD instance, unsigned long index);

static void* MakeData(DWORD instance, unsigned long index)
{
    (void)index;
    return DdeCreateDataHandle(instance, NULL, 0, 0, NULL, CF_TEXT, HDATA_APPOWNED);
}

static void* MakeString(DWORD instance, unsigned long index)
{
    char name[16];
    snprintf(name, sizeof name, "n%lu", index);
    return DdeCreateStringHandleA(instance, name, CP_WINANSI);
}

// Makes objects until the call fails (or one beyond the bound is made); their handles go into
// made, and their number is returned.
static unsigned long Fill(DWORD instance, Make make, void** made)
{
    unsigned long count = 0;
    while (count <= MOST_OBJECTS) {
        void* handle = make(instance, count);
        if (handle == NULL)
            break;
        made[count++] = handle;
    }
    return count;
}

// One kind's table filled: the next one fails with DMLERR_MEMORY_ERROR, no sooner than the bound
// allows; once one is freed, the next one is made again.
static int FillsToTheBound(DWORD instance, Make make, BOOL isString, LPCSTR kind, void** made)
{
    int failures = 0;
    unsigned long count;
    char what[96];
    DdeGetLastError(instance);
    count = Fill(instance, make, made);
    snprintf(what, sizeof what, "%s: %lu made, not the bound's less the library's own", kind,
             count);
    // The library holds one data handle of its own (its answer of success); a string table holds
    // only the program's.
    failures += Fails(count != MOST_OBJECTS - (isString ? 0 : 1), what);
    snprintf(what, sizeof what, "%s: the refused one gave no DMLERR_MEMORY_ERROR", kind);
    failures += Fails(DdeGetLastError(instance) != DMLERR_MEMORY_ERROR, what);
    if (count == 0)
        return failures + 1;
    snprintf(what, sizeof what, "%s: the last one made is no longer usable", kind);
    failures +=
        Fails(isString ? DdeQueryStringA(instance, (HSZ)made[count - 1], NULL, 0, CP_WINANSI) == 0
                       : DdeGetData((HDDEDATA)made[count - 1], NULL, 0, 0) != 0,
              what);
    // The one refused is made, once there is room: for a name, its refusal left nothing behind.
    snprintf(what, sizeof what, "%s: none is made again once one is freed", kind);
    failures +=
        Fails(!(isString ? DdeFreeStringHandle(instance, (HSZ)made[count - 1])
                         : DdeFreeDataHandle((HDDEDATA)made[count - 1]))
                  || make(instance, count) == NULL || DdeGetLastError(instance) != DMLERR_NO_ERROR,
              what);
    return failures;
}

int main(void)
{
    DWORD instance = 0;
    HSZ service;
    int failures = 0;
    void** made = malloc((MOST_OBJECTS + 1) * sizeof *made);
    if (made == NULL || DdeInitializeA(&instance, NULL, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        return Fails(TRUE, "no instance on the session bus");
    failures += FillsToTheBound(instance, MakeData, FALSE, "data handles", made);
    failures += FillsToTheBound(instance, MakeString, TRUE, "string handles", made);
    // Both tables full: the instance still answers what needs neither.
    service = DdeCreateStringHandleA(instance, "n0", CP_WINANSI);
    failures += Fails(service == NULL || DdeCmpStringHandles(service, (HSZ)made[0]) != 0,
                      "a name of the full table is not made again as itself");
    failures += Fails(DdeConnect(instance, service, service, NULL) != NULL
                          || DdeGetLastError(instance) != DMLERR_NO_CONV_ESTABLISHED,
                      "a connect to nobody does not fail as one");
    failures += Fails(!DdeUninitialize(instance), "the full instance does not end");
    free(made);
    return failures == 0 ? 0 : 1;
}
