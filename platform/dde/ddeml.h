#pragma once
// Our DDE Management Library: the calls, constants and callback transactions of
// DDE, client and server side, carried over the D-Bus session bus (docs/protocol.md).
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

#include "win_types.h"

// Handles are opaque values that the library checks (docs/protocol.md, "Handles"): compare them,
// pass them on, never dereference them. Their types are never defined.
struct HCONV_handle;
struct HCONVLIST_handle;
struct HSZ_handle;
struct HDDEDATA_handle;
using HCONV = HCONV_handle*;
using HCONVLIST = HCONVLIST_handle*;
using HSZ = HSZ_handle*;
using HDDEDATA = HDDEDATA_handle*;

// type: an XTYP_* value; for XTYP_XACT_COMPLETE data1 is the transaction id
// and data2 the status word (DDE_FACK, DDE_FBUSY or 0), data non-null when
// the server acknowledged.
// A service and a topic, as XTYP_WILDCONNECT's answer lists them (ended by a null pair).
struct HSZPAIR {
    HSZ hszSvc;
    HSZ hszTopic;
};

using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                 HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

inline constexpr int CP_WINANSI = 1004;
inline constexpr UINT CF_TEXT = 1;
inline constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;

inline constexpr DWORD APPCLASS_STANDARD = 0x00000000;
inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;

inline constexpr UINT XTYP_CONNECT = 0x1062;          // server: accept (non-null) or refuse a topic
inline constexpr UINT XTYP_CONNECT_CONFIRM = 0x8072;  // server: the new conversation's handle
inline constexpr UINT XTYP_DISCONNECT = 0x80C2;       // the partner ended the conversation
inline constexpr UINT XTYP_EXECUTE = 0x4050;          // server: a command; answer DDE_F*
inline constexpr UINT XTYP_XACT_COMPLETE = 0x8080;    // client: an asynchronous transaction ended

// Data transactions and advise loops: request, poke, and the links that DdePostAdvise feeds.
inline constexpr UINT XTYP_REQUEST = 0x20B0;   // server: return a data handle for the item, or null
inline constexpr UINT XTYP_POKE = 0x4090;      // server: data for the item; answer DDE_F*
inline constexpr UINT XTYP_ADVSTART = 0x1030;  // server: accept (non-null) or refuse a link
inline constexpr UINT XTYP_ADVSTOP = 0x8040;   // server: the client ended a link
inline constexpr UINT XTYP_ADVREQ = 0x2022;    // server: the data of a link, after DdePostAdvise
inline constexpr UINT XTYP_ADVDATA = 0x4010;   // client: a link's data (null for a warm link)
inline constexpr UINT XTYPF_NODATA = 0x0004;   // with XTYP_ADVSTART: a warm link
inline constexpr UINT XTYPF_ACKREQ = 0x0008;   // with XTYP_ADVSTART: accepted and ignored
inline constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;
inline constexpr UINT XST_REQSENT = 5;  // CONVINFO's wConvst of an outstanding transaction
inline constexpr UINT XST_POKESENT = 7;
inline constexpr UINT XST_ADVSENT = 11;
inline constexpr UINT XST_UNADVSENT = 12;

// Wildcard connects and the notices of services that come and go on the bus.
inline constexpr UINT XTYP_WILDCONNECT = 0x20E2;  // server: answer an HSZPAIR array, or null
inline constexpr UINT XTYP_REGISTER = 0x80A2;     // a service was registered on the bus
inline constexpr UINT XTYP_UNREGISTER = 0x80D2;   // a service left the bus

// DdeInitializeA's application class and callback filters; DdeNameService's filter commands.
inline constexpr DWORD APPCLASS_MONITOR = 0x00000001;
inline constexpr DWORD CBF_FAIL_SELFCONNECTIONS = 0x00001000;
inline constexpr DWORD CBF_FAIL_CONNECTIONS = 0x00002000;
inline constexpr DWORD CBF_FAIL_ADVISES = 0x00004000;
inline constexpr DWORD CBF_FAIL_EXECUTES = 0x00008000;
inline constexpr DWORD CBF_FAIL_POKES = 0x00010000;
inline constexpr DWORD CBF_FAIL_REQUESTS = 0x00020000;
inline constexpr DWORD CBF_FAIL_ALLSVRXACTIONS = 0x0003F000;
inline constexpr DWORD CBF_SKIP_CONNECT_CONFIRMS = 0x00040000;
inline constexpr DWORD CBF_SKIP_REGISTRATIONS = 0x00080000;
inline constexpr DWORD CBF_SKIP_UNREGISTRATIONS = 0x00100000;
inline constexpr DWORD CBF_SKIP_DISCONNECTS = 0x00200000;
inline constexpr DWORD CBF_SKIP_ALLNOTIFICATIONS = 0x003C0000;
inline constexpr UINT DNS_FILTERON = 0x0004;
inline constexpr UINT DNS_FILTEROFF = 0x0008;

inline constexpr DWORD QID_SYNC = 0xFFFFFFFF;  // DdeQueryConvInfo: the conversation itself

// CONVINFO's wStatus bits and wConvst states.
inline constexpr UINT ST_CONNECTED = 0x0001;
inline constexpr UINT ST_ADVISE = 0x0002;
inline constexpr UINT ST_ISLOCAL = 0x0004;
inline constexpr UINT ST_BLOCKED = 0x0008;
inline constexpr UINT ST_CLIENT = 0x0010;
inline constexpr UINT ST_TERMINATED = 0x0020;
inline constexpr UINT ST_INLIST = 0x0040;
inline constexpr UINT ST_BLOCKNEXT = 0x0080;
inline constexpr UINT ST_ISSELF = 0x0100;
inline constexpr UINT XST_NULL = 0;
inline constexpr UINT XST_CONNECTED = 2;
inline constexpr UINT XST_EXECSENT = 9;

inline constexpr UINT DDE_FACK = 0x8000;
inline constexpr UINT DDE_FBUSY = 0x4000;
inline constexpr UINT DDE_FNOTPROCESSED = 0x0000;

inline constexpr UINT HDATA_APPOWNED = 0x0001;  // DdeCreateDataHandle: the caller frees it

inline constexpr UINT DNS_REGISTER = 0x0001;
inline constexpr UINT DNS_UNREGISTER = 0x0002;

inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
inline constexpr UINT DMLERR_BUSY = 0x4001;
inline constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
inline constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
inline constexpr UINT DMLERR_DLL_USAGE = 0x4004;
inline constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
inline constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
inline constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
inline constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
inline constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
inline constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
inline constexpr UINT DMLERR_REENTRANCY = 0x400D;
inline constexpr UINT DMLERR_SERVER_DIED = 0x400E;
inline constexpr UINT DMLERR_SYS_ERROR = 0x400F;

// DdeAbandonTransaction: no such asynchronous transaction.
inline constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;

// DdeEnableCallback's commands, and a server callback's answer that holds its transaction.
inline constexpr UINT EC_ENABLEALL = 0;
inline constexpr UINT EC_ENABLEONE = ST_BLOCKNEXT;
inline constexpr UINT EC_DISABLE = ST_BLOCKED;
inline constexpr UINT EC_QUERYWAITING = 2;
inline const HDDEDATA CBR_BLOCK = reinterpret_cast<HDDEDATA>(~ULONG_PTR(0));

struct SECURITY_QUALITY_OF_SERVICE {
    DWORD Length;
    int ImpersonationLevel;
    BYTE ContextTrackingMode;
    BYTE EffectiveOnly;
};

struct CONVCONTEXT {
    UINT cb;  // sizeof(CONVCONTEXT)
    UINT wFlags;
    UINT wCountryID;
    int iCodePage;
    DWORD dwLangID;
    DWORD dwSecurity;
    SECURITY_QUALITY_OF_SERVICE qos;
};

struct CONVINFO {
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
};

// Instance. Returns DMLERR_NO_ERROR and a non-zero id, or an error code and 0
// (DMLERR_SYS_ERROR when no session bus can be reached). It does not wait for the bus: one reached
// through a program (a unixexec: address) that has not ended yet but turns out dead fails the first
// call that needs it instead. APPCMD_CLIENTONLY: no DdeNameService, and every server transaction
// fails. The CBF_* flags keep their transactions from the callback; APPCLASS_MONITOR is refused
// (DMLERR_INVALIDPARAMETER).
UINT DdeInitializeA(DWORD* instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
// Ends every open conversation of the instance, without calling its callback. A program may
// also return from main without it: its connections close with the process.
BOOL DdeUninitialize(DWORD instance);
// The last error of the instance; reading it resets it to DMLERR_NO_ERROR.
UINT DdeGetLastError(DWORD instance);
// Our addition, not of the reference: how long each call of a connect (DdeConnect,
// DdeConnectList, DdeReconnect) waits for its answer, the bus's hello and authentication with the
// first call, in ms (default 5000). A connect that got no answer in time fails with
// DMLERR_EXECACKTIMEOUT, told apart from one refused (DMLERR_NO_CONV_ESTABLISHED) and from a bus
// that is gone or is no bus (DMLERR_SYS_ERROR). FALSE, DMLERR_INVALIDPARAMETER, for 0.
BOOL DdeSetConnectTimeout(DWORD instance, DWORD timeoutMs);

// Our addition to the DDE Management Library: the instance's event loop, for the program's own
// loop (docs/protocol.md, "Event loop"). Use them on the instance's thread.
// The instance's one descriptor, or -1 for an unknown instance. Watch it for POLLIN: after every
// call of ours made outside a dispatch it is readable whenever work is pending (the bus's input
// and output, timers, held calls to deliver). It stays the same until DdeUninitialize closes it.
int DdeGetEventFd(DWORD instance);
// Does a bounded share of the ready work (callbacks run here) and returns; never blocks. The
// descriptor stays readable while more remains. DMLERR_NO_ERROR; DMLERR_DLL_NOT_INITIALIZED for an
// unknown instance; DMLERR_REENTRANCY, doing nothing, inside a callback of this instance or a
// synchronous transaction of its own.
UINT DdeDispatchEvents(DWORD instance);

// String handles compare without regard to case; at most 255 characters.
HSZ DdeCreateStringHandleA(DWORD instance, const char* text, int codePage);
BOOL DdeFreeStringHandle(DWORD instance, HSZ handle);
// Copies at most size - 1 characters and a NUL; with a null buffer returns the length.
DWORD DdeQueryStringA(DWORD instance, HSZ handle, char* buffer, DWORD size, int codePage);
int DdeCmpStringHandles(HSZ a, HSZ b);

// Server: registers (DNS_REGISTER) or withdraws (DNS_UNREGISTER; a null service:
// all of them) a service name. Returns null on failure; a name that another
// program holds gives DMLERR_DLL_USAGE. Open conversations are not ended. DNS_FILTERON is what
// the library does anyway; DNS_FILTEROFF is refused (DMLERR_INVALIDPARAMETER).
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command);

// Client: opens a conversation, synchronously. Null when nobody accepts
// (DMLERR_NO_CONV_ESTABLISHED), also for a service of this same instance, when the bus is gone or
// is no bus (DMLERR_SYS_ERROR), or when no answer came within DdeSetConnectTimeout's bound
// (DMLERR_EXECACKTIMEOUT). A null context means the defaults with CP_WINANSI.
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, CONVCONTEXT* context);
// Either side: ends the conversation. The partner gets XTYP_DISCONNECT; this side does not.
BOOL DdeDisconnect(HCONV conversation);
// Fills info (info->cb must be set) and returns the number of bytes copied, 0 on
// failure. QID_SYNC (or 0): the conversation; an asynchronous transaction's id: that one.
UINT DdeQueryConvInfo(HCONV conversation, DWORD transaction, CONVINFO* info);

// Data handles. A handle created with command 0 belongs to the library once it
// is passed to DdeClientTransaction or returned from a callback.
HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* source, DWORD size, DWORD offset, HSZ item,
                             UINT format, UINT command);
DWORD DdeGetData(HDDEDATA data, BYTE* destination, DWORD size, DWORD offset);
BYTE* DdeAccessData(HDDEDATA data, DWORD* size);
BOOL DdeUnaccessData(HDDEDATA data);
BOOL DdeFreeDataHandle(HDDEDATA data);
// Writes size bytes from source into the handle from offset on, growing it (with zeros between)
// when needed; returns the handle, or null for a handle that the library owns or has freed.
HDDEDATA DdeAddData(HDDEDATA data, const BYTE* source, DWORD size, DWORD offset);

// Server: for every link on topic and item, XTYP_ADVREQ at this callback, then the data it
// returns to the link's client (XTYP_ADVDATA; null for a warm link). Fails for an unknown handle.
BOOL DdePostAdvise(DWORD instance, HSZ topic, HSZ item);

// Client: a transaction on an open conversation: XTYP_EXECUTE, XTYP_POKE (data for item),
// XTYP_REQUEST (item's data in format), XTYP_ADVSTART (with XTYPF_NODATA: warm; XTYPF_ACKREQ is
// accepted and ignored) and XTYP_ADVSTOP.
// With data size 0xFFFFFFFF, data is a data handle (HDDEDATA cast to BYTE*).
// Synchronous (timeout in ms): non-null when the server acknowledged, and
// *result gets the status word (DDE_FACK, DDE_FBUSY or 0); a request returns the
// data, a handle that the caller frees.
// TIMEOUT_ASYNC: non-null once started, *result gets the transaction id, and
// the outcome arrives later as XTYP_XACT_COMPLETE (a request's data handle is
// valid during that callback only).
// The non-null value of success holds no data; freeing it is harmless.
HDDEDATA DdeClientTransaction(BYTE* data, DWORD size, HCONV conversation, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result);

// EC_DISABLE holds the conversation's transactions (null: every conversation of the instance):
// a server's calls, a client's completions. EC_ENABLEALL, or EC_ENABLEONE for one more,
// delivers them again, in order; a callback's CBR_BLOCK holds its own transaction and disables
// the conversation the same way. EC_QUERYWAITING: whether any transaction is held.
BOOL DdeEnableCallback(DWORD instance, HCONV conversation, UINT command);
// Client: forgets an asynchronous transaction (0: all of the conversation; a null conversation:
// all of the instance). No XTYP_XACT_COMPLETE follows; its answer, when it comes, is dropped.
BOOL DdeAbandonTransaction(DWORD instance, HCONV conversation, DWORD transaction);

// Wildcard connects (docs/protocol.md): a null service asks every service on the bus, a null
// topic every topic a server offers (its XTYP_WILDCONNECT answer). DdeConnect with a wildcard
// keeps the first conversation offered. DdeConnectList opens one conversation per pair; with an
// existing list, its ended conversations are dropped and a new one that repeats one of its
// partner, service and topic is ended again. Null, and DMLERR_NO_CONV_ESTABLISHED, when none
// (DMLERR_SYS_ERROR when the bus is gone).
HCONVLIST DdeConnectList(DWORD instance, HSZ service, HSZ topic, HCONVLIST list,
                         CONVCONTEXT* context);
// The conversation after previous in the list (the first for a null previous); null at the end.
HCONV DdeQueryNextServer(HCONVLIST list, HCONV previous);
// Ends every conversation of the list, then frees the list.
BOOL DdeDisconnectList(HCONVLIST list);

// A client conversation that its partner ended, opened again on the same service, topic and
// context: call it from the conversation's XTYP_DISCONNECT, after which its handle is gone.
// Null for a conversation still connected (DMLERR_INVALIDPARAMETER) or when nobody accepts.
HCONV DdeReconnect(HCONV conversation);
// One more reference to a string handle, as a callback keeps one that the library passed it.
BOOL DdeKeepStringHandle(DWORD instance, HSZ handle);
// The value that DdeQueryConvInfo gives in hUser: of the conversation (QID_SYNC) or of one of
// its outstanding asynchronous transactions.
BOOL DdeSetUserHandle(HCONV conversation, DWORD transaction, ULONG_PTR user);
// Refused (FALSE, DMLERR_INVALIDPARAMETER): the bus knows a peer's process and user, not a
// Windows security context to take on.
BOOL DdeImpersonateClient(HCONV conversation);
