#pragma once
// Our DDE Management Library: the calls, constants and callback transactions of
// DDE, client and server side, carried over the D-Bus session bus (docs/protocol.md).
// A C header (C99 and later, and C++17 and later): its calls have C linkage, its constants are
// macros of the types that the calls take.
//
// An instance belongs to the thread that initialised it (on another thread the instance and its
// handles are unknown) and runs on an event loop of its own, which needs no toolkit: the program
// serves it from its own loop through DdeGetEventFd and DdeDispatchEvents, or through the
// adapters installed beside this header (ddeml_qt.h, ddeml_glib.h); every callback runs there.
// Each instance has its own bus connection, so a client and a server may live in
// one process, even in one thread: while a synchronous call waits, the other
// instances of the thread, and this one's callbacks, go on being served. A program that only
// makes synchronous client transactions needs no loop at all.
// Callbacks must not open a modal loop. Handles are checked: a stale or unknown
// one makes the call fail (DMLERR_INVALIDPARAMETER where an instance is known).
// No call throws: one that runs out of memory, or would make a 2^20th object of one kind in its
// instance, returns its failure and records DMLERR_MEMORY_ERROR, and the instance goes on. What a
// C++ callback throws stays in the library too: the callback is taken to have returned null, and
// its instance records DMLERR_NOTPROCESSED.
//
// The header reads in this order: types, the callback, transaction types, errors, states, the
// calls' arguments, then the calls.

#include "win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Types ----

// Handles are opaque values that the library checks (docs/protocol.md, "Handles"): compare them,
// pass them on, never dereference them. Their types are never defined.
typedef struct HCONV_handle* HCONV;
typedef struct HCONVLIST_handle* HCONVLIST;
typedef struct HSZ_handle* HSZ;
typedef struct HDDEDATA_handle* HDDEDATA;

// A service and a topic, as XTYP_WILDCONNECT's answer lists them (ended by a null pair).
typedef struct HSZPAIR {
    HSZ hszSvc;
    HSZ hszTopic;
} HSZPAIR;

typedef struct SECURITY_QUALITY_OF_SERVICE {
    DWORD Length;
    int ImpersonationLevel;
    BYTE ContextTrackingMode;
    BYTE EffectiveOnly;
} SECURITY_QUALITY_OF_SERVICE;
typedef SECURITY_QUALITY_OF_SERVICE* PSECURITY_QUALITY_OF_SERVICE;

typedef struct CONVCONTEXT {
    UINT cb;  // sizeof(CONVCONTEXT)
    UINT wFlags;
    UINT wCountryID;
    int iCodePage;
    DWORD dwLangID;
    DWORD dwSecurity;
    SECURITY_QUALITY_OF_SERVICE qos;
} CONVCONTEXT;

typedef struct CONVINFO {
    DWORD cb;  // sizeof(CONVINFO), set by the caller
    ULONG_PTR hUser;
    HCONV hConvPartner;  // always null: a partner's handles are those of its own process
    HSZ hszSvcPartner;
    HSZ hszServiceReq;
    HSZ hszTopic;
    HSZ hszItem;
    UINT wFmt;  // format of the current transaction; 0 right after a connect
    UINT wType;
    UINT wStatus;
    UINT wConvst;
    UINT wLastError;
    HCONVLIST hConvList;  // the DdeConnectList that opened it, with ST_INLIST; else null
    CONVCONTEXT ConvCtxt;
} CONVINFO;

// ---- The callback ----

// type: an XTYP_* value; for XTYP_XACT_COMPLETE data1 is the transaction id
// and data2 the status word (DDE_FACK, DDE_FBUSY or 0), data non-null when
// the server acknowledged.
typedef HDDEDATA(CALLBACK* PFNCALLBACK)(UINT type, UINT format, HCONV conversation, HSZ hsz1,
                                        HSZ hsz2, HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

// A server callback's answer that holds its transaction (DdeEnableCallback).
#define CBR_BLOCK ((HDDEDATA) ~(ULONG_PTR)0)

// DdeInitializeA's application class and command, and the callback filters that keep their
// transactions from the callback.
#define APPCLASS_STANDARD ((DWORD)0x00000000)
#define APPCLASS_MONITOR ((DWORD)0x00000001)
#define APPCMD_CLIENTONLY ((DWORD)0x00000010)
#define CBF_FAIL_SELFCONNECTIONS ((DWORD)0x00001000)
#define CBF_FAIL_CONNECTIONS ((DWORD)0x00002000)
#define CBF_FAIL_ADVISES ((DWORD)0x00004000)
#define CBF_FAIL_EXECUTES ((DWORD)0x00008000)
#define CBF_FAIL_POKES ((DWORD)0x00010000)
#define CBF_FAIL_REQUESTS ((DWORD)0x00020000)
#define CBF_FAIL_ALLSVRXACTIONS ((DWORD)0x0003F000)
#define CBF_SKIP_CONNECT_CONFIRMS ((DWORD)0x00040000)
#define CBF_SKIP_REGISTRATIONS ((DWORD)0x00080000)
#define CBF_SKIP_UNREGISTRATIONS ((DWORD)0x00100000)
#define CBF_SKIP_DISCONNECTS ((DWORD)0x00200000)
#define CBF_SKIP_ALLNOTIFICATIONS ((DWORD)0x003C0000)

// ---- Transaction types ----

// Conversations and executes.
#define XTYP_CONNECT ((UINT)0x1062)          // server: accept (non-null) or refuse a topic
#define XTYP_CONNECT_CONFIRM ((UINT)0x8072)  // server: the new conversation's handle
#define XTYP_DISCONNECT ((UINT)0x80C2)       // the partner ended the conversation
#define XTYP_EXECUTE ((UINT)0x4050)          // server: a command; answer DDE_F*
#define XTYP_XACT_COMPLETE ((UINT)0x8080)    // client: an asynchronous transaction ended

// Data transactions and advise loops: request, poke, and the links that DdePostAdvise feeds.
#define XTYP_REQUEST ((UINT)0x20B0)   // server: return a data handle for the item, or null
#define XTYP_POKE ((UINT)0x4090)      // server: data for the item; answer DDE_F*
#define XTYP_ADVSTART ((UINT)0x1030)  // server: accept (non-null) or refuse a link
#define XTYP_ADVSTOP ((UINT)0x8040)   // server: the client ended a link
#define XTYP_ADVREQ ((UINT)0x2022)    // server: the data of a link, after DdePostAdvise
#define XTYP_ADVDATA ((UINT)0x4010)   // client: a link's data (null for a warm link)
#define XTYPF_NODATA ((UINT)0x0004)   // with XTYP_ADVSTART: a warm link
#define XTYPF_ACKREQ ((UINT)0x0008)   // with XTYP_ADVSTART: accepted and ignored

// Wildcard connects and the notices of services that come and go on the bus.
#define XTYP_WILDCONNECT ((UINT)0x20E2)  // server: answer an HSZPAIR array, or null
#define XTYP_REGISTER ((UINT)0x80A2)     // a service was registered on the bus
#define XTYP_UNREGISTER ((UINT)0x80D2)   // a service left the bus

// ---- Errors (DdeGetLastError, CONVINFO's wLastError) ----

#define DMLERR_NO_ERROR ((UINT)0)
#define DMLERR_ADVACKTIMEOUT ((UINT)0x4000)
#define DMLERR_BUSY ((UINT)0x4001)
#define DMLERR_DATAACKTIMEOUT ((UINT)0x4002)
#define DMLERR_DLL_NOT_INITIALIZED ((UINT)0x4003)
#define DMLERR_DLL_USAGE ((UINT)0x4004)
#define DMLERR_EXECACKTIMEOUT ((UINT)0x4005)
#define DMLERR_INVALIDPARAMETER ((UINT)0x4006)
#define DMLERR_LOW_MEMORY ((UINT)0x4007)
// Out of memory, or an instance's table of one kind full; or the server could not hold a call.
#define DMLERR_MEMORY_ERROR ((UINT)0x4008)
#define DMLERR_NOTPROCESSED ((UINT)0x4009)
#define DMLERR_NO_CONV_ESTABLISHED ((UINT)0x400A)
#define DMLERR_POKEACKTIMEOUT ((UINT)0x400B)
#define DMLERR_POSTMSG_FAILED ((UINT)0x400C)
#define DMLERR_REENTRANCY ((UINT)0x400D)
#define DMLERR_SERVER_DIED ((UINT)0x400E)
#define DMLERR_SYS_ERROR ((UINT)0x400F)
#define DMLERR_UNADVACKTIMEOUT ((UINT)0x4010)
// DdeAbandonTransaction: no such asynchronous transaction.
#define DMLERR_UNFOUND_QUEUE_ID ((UINT)0x4011)

// ---- States (CONVINFO's wStatus bits and wConvst) ----

#define ST_CONNECTED ((UINT)0x0001)
#define ST_ADVISE ((UINT)0x0002)
#define ST_ISLOCAL ((UINT)0x0004)
#define ST_BLOCKED ((UINT)0x0008)
#define ST_CLIENT ((UINT)0x0010)
#define ST_TERMINATED ((UINT)0x0020)
#define ST_INLIST ((UINT)0x0040)
#define ST_BLOCKNEXT ((UINT)0x0080)
#define ST_ISSELF ((UINT)0x0100)
#define XST_NULL ((UINT)0)
#define XST_CONNECTED ((UINT)2)
// An outstanding transaction's.
#define XST_REQSENT ((UINT)5)
#define XST_POKESENT ((UINT)7)
#define XST_EXECSENT ((UINT)9)
#define XST_ADVSENT ((UINT)11)
#define XST_UNADVSENT ((UINT)12)

// ---- The calls' arguments ----

// Code pages of string handles (the A calls' and the W calls'), and clipboard formats of data
// (CF_UNICODETEXT: UTF-16LE ending in a two-byte NUL; the library passes data on as it is).
#define CP_WINANSI 1004
#define CP_WINUNICODE 1200
#define CF_TEXT ((UINT)1)
#define CF_UNICODETEXT ((UINT)13)

// DdeClientTransaction's timeout of an asynchronous transaction; DdeQueryConvInfo's and
// DdeSetUserHandle's transaction meaning the conversation itself.
#define TIMEOUT_ASYNC ((DWORD)0xFFFFFFFF)
#define QID_SYNC ((DWORD)0xFFFFFFFF)

// The status word of an answer (XTYP_EXECUTE, XTYP_POKE, XTYP_ADVDATA; XTYP_XACT_COMPLETE's data2).
#define DDE_FACK ((UINT)0x8000)
#define DDE_FBUSY ((UINT)0x4000)
#define DDE_FNOTPROCESSED ((UINT)0x0000)
// The application's own return code beside DDE_FACK, DDE_FBUSY or 0: an execute's or poke's
// callback may set it, and the client's status word carries it.
#define DDE_FAPPSTATUS ((UINT)0x00FF)

#define HDATA_APPOWNED ((UINT)0x0001)  // DdeCreateDataHandle: the caller frees it

// DdeNameService's commands and filter commands.
#define DNS_REGISTER ((UINT)0x0001)
#define DNS_UNREGISTER ((UINT)0x0002)
#define DNS_FILTERON ((UINT)0x0004)
#define DNS_FILTEROFF ((UINT)0x0008)

// DdeEnableCallback's commands.
#define EC_ENABLEALL ((UINT)0)
#define EC_ENABLEONE ST_BLOCKNEXT
#define EC_DISABLE ST_BLOCKED
#define EC_QUERYWAITING ((UINT)2)

// ---- Calls ----

// Instance. Returns DMLERR_NO_ERROR and a non-zero id, or an error code and 0
// (DMLERR_SYS_ERROR when no session bus can be reached). It does not wait for the bus: one reached
// through a program (a unixexec: address) that has not ended yet but turns out dead fails the first
// call that needs it instead. APPCMD_CLIENTONLY: no DdeNameService, and every server transaction
// fails. The CBF_* flags keep their transactions from the callback; APPCLASS_MONITOR is refused
// (DMLERR_INVALIDPARAMETER). With *instance a live instance of this thread it reinitialises that
// one: its CBF_* filters change, its id, callback and conversations stay; a change of
// APPCMD_CLIENTONLY fails (DMLERR_DLL_USAGE). Otherwise *instance is a new instance's id.
UINT WINAPI DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
// The same instance: which calls made a string handle is the handle's own (below).
UINT WINAPI DdeInitializeW(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
// Ends every open conversation of the instance, without calling its callback. A program may
// also return from main without it: its connections close with the process.
BOOL WINAPI DdeUninitialize(DWORD instance);
// The last error of the instance; reading it resets it to DMLERR_NO_ERROR.
UINT WINAPI DdeGetLastError(DWORD instance);
// Our addition, not of the reference: how long each call of a connect (DdeConnect,
// DdeConnectList, DdeReconnect) waits for its answer, the bus's hello and authentication with the
// first call, in ms (default 5000). A connect that got no answer in time fails with
// DMLERR_EXECACKTIMEOUT, told apart from one refused (DMLERR_NO_CONV_ESTABLISHED) and from a bus
// that is gone or is no bus (DMLERR_SYS_ERROR). FALSE, DMLERR_INVALIDPARAMETER, for 0.
BOOL WINAPI DdeSetConnectTimeout(DWORD instance, DWORD timeoutMs);

// Our addition to the DDE Management Library: the instance's event loop, for the program's own
// loop (docs/protocol.md, "Event loop"). Use them on the instance's thread.
// The instance's one descriptor, or -1 for an unknown instance. Watch it for POLLIN: after every
// call of ours made outside a dispatch it is readable whenever work is pending (the bus's input
// and output, timers, held calls to deliver). It stays the same until DdeUninitialize closes it.
int WINAPI DdeGetEventFd(DWORD instance);
// Does a bounded share of the ready work (callbacks run here) and returns; never blocks. The
// descriptor stays readable while more remains. DMLERR_NO_ERROR; DMLERR_DLL_NOT_INITIALIZED for an
// unknown instance; DMLERR_REENTRANCY, doing nothing, inside a callback of this instance or a
// synchronous transaction of its own; DMLERR_MEMORY_ERROR when memory ran out.
UINT WINAPI DdeDispatchEvents(DWORD instance);

// String handles compare without regard to case (ASCII letters); at most 255 characters. The
// code page is that of the call (CP_WINANSI, CP_WINUNICODE) whatever the argument says.
HSZ WINAPI DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage);
// A UTF-16 name that Windows-1252 can carry is the same name as its A spelling, to every partner;
// any other is a name of its own, which no A name equals (docs/protocol.md, "Names"), of at most
// 254 bytes in UTF-8. Null, and DMLERR_INVALIDPARAMETER, for text that is no UTF-16.
HSZ WINAPI DdeCreateStringHandleW(DWORD instance, LPCWSTR text, int codePage);
BOOL WINAPI DdeFreeStringHandle(DWORD instance, HSZ handle);
// One more reference to a string handle, as a callback keeps one that the library passed it.
BOOL WINAPI DdeKeepStringHandle(DWORD instance, HSZ handle);
// Copies at most size - 1 characters and a NUL; with a null buffer returns the length. The A call
// gives a character that Windows-1252 cannot show as "?"; the W call's size counts WCHARs.
DWORD WINAPI DdeQueryStringA(DWORD instance, HSZ handle, LPSTR buffer, DWORD size, int codePage);
DWORD WINAPI DdeQueryStringW(DWORD instance, HSZ handle, LPWSTR buffer, DWORD size, int codePage);
int WINAPI DdeCmpStringHandles(HSZ a, HSZ b);

// Data handles. A handle created with command 0 belongs to the library once it
// is passed to DdeClientTransaction or returned from a callback. A null source makes a handle of
// size zeros, which DdeAddData fills later.
HDDEDATA WINAPI DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset,
                                    HSZ item, UINT format, UINT command);
// Writes size bytes from source into the handle from offset on, growing it (with zeros between)
// when needed; returns the handle, or null for a handle that the library owns or has freed.
HDDEDATA WINAPI DdeAddData(HDDEDATA data, const BYTE* source, DWORD size, DWORD offset);
DWORD WINAPI DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset);
LPBYTE WINAPI DdeAccessData(HDDEDATA data, DWORD* size);
BOOL WINAPI DdeUnaccessData(HDDEDATA data);
BOOL WINAPI DdeFreeDataHandle(HDDEDATA data);

// Client: opens a conversation, synchronously, with the first registered server of the service,
// or with one server alone by its instance-specific name (XTYP_REGISTER's hsz2); with a service of
// this same instance, a self-conversation (ST_ISSELF) unless CBF_FAIL_SELFCONNECTIONS. Null when
// nobody accepts (DMLERR_NO_CONV_ESTABLISHED), when the bus is gone or is no bus
// (DMLERR_SYS_ERROR), or when no answer came within DdeSetConnectTimeout's bound
// (DMLERR_EXECACKTIMEOUT). A null context means the defaults with CP_WINANSI.
HCONV WINAPI DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT* context);
// Wildcard connects (docs/protocol.md): a null service asks every service on the bus, a null
// topic every topic a server offers (its XTYP_WILDCONNECT answer). DdeConnect with a wildcard
// keeps the first conversation offered. DdeConnectList opens one conversation per pair of each
// server (of a named service: of every server that registered it); with an existing list, its
// ended conversations are dropped and a new one that repeats one of its partner, service and
// topic is ended again. Null, and DMLERR_NO_CONV_ESTABLISHED, when none
// (DMLERR_SYS_ERROR when the bus is gone).
HCONVLIST WINAPI DdeConnectList(DWORD instance, HSZ service, HSZ topic, HCONVLIST list,
                                CONVCONTEXT* context);
// The conversation after previous in the list (the first for a null previous); null at the end.
HCONV WINAPI DdeQueryNextServer(HCONVLIST list, HCONV previous);
// Ends every conversation of the list, then frees the list.
BOOL WINAPI DdeDisconnectList(HCONVLIST list);
// A client conversation that its partner ended, opened again on the same service, topic and
// context: call it from the conversation's XTYP_DISCONNECT, after which its handle is gone. Its
// advise loops are started again on the new conversation. Null for a conversation still connected
// (DMLERR_INVALIDPARAMETER) or when nobody accepts.
HCONV WINAPI DdeReconnect(HCONV conversation);
// Either side: ends the conversation. The partner gets XTYP_DISCONNECT; this side does not.
BOOL WINAPI DdeDisconnect(HCONV conversation);
// Fills info (info->cb must be set) and returns the number of bytes copied, 0 on
// failure. QID_SYNC (or 0): the conversation; an asynchronous transaction's id: that one, while
// it is outstanding and during its own XTYP_XACT_COMPLETE.
UINT WINAPI DdeQueryConvInfo(HCONV conversation, DWORD transaction, CONVINFO* info);
// The value that DdeQueryConvInfo gives in hUser: of the conversation (QID_SYNC) or of one of
// its outstanding asynchronous transactions.
BOOL WINAPI DdeSetUserHandle(HCONV conversation, DWORD transaction, ULONG_PTR user);

// Client: a transaction on an open conversation: XTYP_EXECUTE, XTYP_POKE (data for item),
// XTYP_REQUEST (item's data in format), XTYP_ADVSTART (with XTYPF_NODATA: warm; XTYPF_ACKREQ is
// accepted and ignored) and XTYP_ADVSTOP.
// With data size 0xFFFFFFFF, data is a data handle (HDDEDATA cast to BYTE*).
// Synchronous (timeout in ms): non-null when the server acknowledged, and
// *result gets the status word (DDE_FACK, DDE_FBUSY or 0, with the server's DDE_FAPPSTATUS
// bits of an execute or poke); a request returns the
// data, a handle that the caller frees.
// TIMEOUT_ASYNC: non-null once started, *result gets the transaction id, and
// the outcome arrives later as XTYP_XACT_COMPLETE (a request's data handle is
// valid during that callback only).
// The non-null value of success holds no data; freeing it is harmless.
HDDEDATA WINAPI DdeClientTransaction(LPBYTE data, DWORD size, HCONV conversation, HSZ item,
                                     UINT format, UINT type, DWORD timeout, DWORD* result);
// Client: forgets an asynchronous transaction (0: all of the conversation; a null conversation:
// all of the instance). No XTYP_XACT_COMPLETE follows; its answer, when it comes, is dropped.
BOOL WINAPI DdeAbandonTransaction(DWORD instance, HCONV conversation, DWORD transaction);
// EC_DISABLE holds the conversation's transactions (null: every conversation of the instance):
// a server's calls, a client's completions and XTYP_ADVDATA. EC_ENABLEALL, or EC_ENABLEONE for
// one more, delivers them again, in order; a callback's CBR_BLOCK holds its own transaction and
// disables the conversation the same way. EC_QUERYWAITING: whether any transaction is held.
BOOL WINAPI DdeEnableCallback(DWORD instance, HCONV conversation, UINT command);

// Server: registers (DNS_REGISTER) or withdraws (DNS_UNREGISTER; a null service:
// all of them) a service name, which other servers may hold too; each server is also reached by
// its instance-specific name. Returns null on failure. Open conversations are not ended.
// DNS_FILTERON is what the library does anyway; DNS_FILTEROFF is refused (DMLERR_INVALIDPARAMETER).
HDDEDATA WINAPI DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);
// Server: for every link on topic and item (a null topic or item: every one), XTYP_ADVREQ at this
// callback, then the data it returns to the link's client (XTYP_ADVDATA; null for a warm link).
// Fails for an unknown handle.
BOOL WINAPI DdePostAdvise(DWORD instance, HSZ topic, HSZ item);
// Refused (FALSE, DMLERR_INVALIDPARAMETER): the bus knows a peer's process and user, not a
// Windows security context to take on.
BOOL WINAPI DdeImpersonateClient(HCONV conversation);
// Accepted with no effect (TRUE): the bus gives a conversation no Windows security context, so
// nothing of the quality travels or is kept. *previous, when not null, gets the default that the
// reference gives a window that set none: impersonation (2), static tracking (0), effective only.
// FALSE for a null quality.
BOOL WINAPI DdeSetQualityOfService(HWND client, const SECURITY_QUALITY_OF_SERVICE* quality,
                                   PSECURITY_QUALITY_OF_SERVICE previous);

// The names without A or W: the W calls when UNICODE is defined, the A calls otherwise.
#ifdef UNICODE
#define DdeInitialize DdeInitializeW
#define DdeCreateStringHandle DdeCreateStringHandleW
#define DdeQueryString DdeQueryStringW
#else
#define DdeInitialize DdeInitializeA
#define DdeCreateStringHandle DdeCreateStringHandleA
#define DdeQueryString DdeQueryStringA
#endif

#ifdef __cplusplus
}
#endif
