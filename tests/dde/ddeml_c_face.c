// ddeml.h as a C program sees it. Built with -pedantic -Werror as C99, with and without UNICODE,
// and as C11, then linked against the library and run: every type, macro and constant of the
// header is used here and every call's address is taken with the type that the header declares,
// so a header that C refuses, a constant that is no constant expression or (in C11) has another
// type, or a call that the library exports under another name fails the build.
// test_ddeml_face.py checks that nothing of the header is left out here.
#include <ddeml.h>
#include <stddef.h>
#include <stdio.h>

#include "ddeml_face_constants.h"

// Static initializers: each constant must be a constant expression in C.
#define AS_ELEMENT(name) name,
static const UINT kUintConstants[] = {UINT_CONSTANTS(AS_ELEMENT)};
static const DWORD kDwordConstants[] = {DWORD_CONSTANTS(AS_ELEMENT)};
static const int kCodePages[] = {CP_WINANSI, CP_WINUNICODE};
static const HDDEDATA kBlock = CBR_BLOCK;
static const BOOL kTruths[] = {TRUE, FALSE};

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
// C11: each constant has the type of the arguments that take it, and u"..." is a string of WCHAR.
#define IS_UINT(name) _Static_assert(_Generic((name), UINT : 1, default : 0), #name " is a UINT");
#define IS_DWORD(name)                                                                             \
    _Static_assert(_Generic((name), DWORD : 1, default : 0), #name " is a DWORD");
UINT_CONSTANTS(IS_UINT)
DWORD_CONSTANTS(IS_DWORD)
_Static_assert(_Generic(CP_WINANSI, int : 1, default : 0), "CP_WINANSI is an int");
_Static_assert(_Generic(CP_WINUNICODE, int : 1, default : 0), "CP_WINUNICODE is an int");
_Static_assert(_Generic(CBR_BLOCK, HDDEDATA : 1, default : 0), "CBR_BLOCK is an HDDEDATA");
_Static_assert(_Generic(TRUE, BOOL : 1, default : 0), "TRUE is a BOOL");
_Static_assert(sizeof(WCHAR) == 2, "WCHAR is a UTF-16 code unit");
static const LPCWSTR kWideName = u"Dienst";
#endif

// Every call, in a member of the type that the header declares it with.
struct Calls {
    UINT(WINAPI* initializeA)(DWORD*, PFNCALLBACK, DWORD, DWORD);
    UINT(WINAPI* initializeW)(DWORD*, PFNCALLBACK, DWORD, DWORD);
    BOOL(WINAPI* uninitialize)(DWORD);
    UINT(WINAPI* getLastError)(DWORD);
    BOOL(WINAPI* setConnectTimeout)(DWORD, DWORD);
    int(WINAPI* getEventFd)(DWORD);
    UINT(WINAPI* dispatchEvents)(DWORD);
    HSZ(WINAPI* createStringHandleA)(DWORD, LPCSTR, int);
    HSZ(WINAPI* createStringHandleW)(DWORD, LPCWSTR, int);
    BOOL(WINAPI* freeStringHandle)(DWORD, HSZ);
    BOOL(WINAPI* keepStringHandle)(DWORD, HSZ);
    DWORD(WINAPI* queryStringA)(DWORD, HSZ, LPSTR, DWORD, int);
    DWORD(WINAPI* queryStringW)(DWORD, HSZ, LPWSTR, DWORD, int);
    int(WINAPI* cmpStringHandles)(HSZ, HSZ);
    HDDEDATA(WINAPI* createDataHandle)(DWORD, const BYTE*, DWORD, DWORD, HSZ, UINT, UINT);
    HDDEDATA(WINAPI* addData)(HDDEDATA, const BYTE*, DWORD, DWORD);
    DWORD(WINAPI* getData)(HDDEDATA, LPBYTE, DWORD, DWORD);
    LPBYTE(WINAPI* accessData)(HDDEDATA, DWORD*);
    BOOL(WINAPI* unaccessData)(HDDEDATA);
    BOOL(WINAPI* freeDataHandle)(HDDEDATA);
    HCONV(WINAPI* connect)(DWORD, HSZ, HSZ, CONVCONTEXT*);
    HCONVLIST(WINAPI* connectList)(DWORD, HSZ, HSZ, HCONVLIST, CONVCONTEXT*);
    HCONV(WINAPI* queryNextServer)(HCONVLIST, HCONV);
    BOOL(WINAPI* disconnectList)(HCONVLIST);
    HCONV(WINAPI* reconnect)(HCONV);
    BOOL(WINAPI* disconnect)(HCONV);
    UINT(WINAPI* queryConvInfo)(HCONV, DWORD, CONVINFO*);
    BOOL(WINAPI* setUserHandle)(HCONV, DWORD, ULONG_PTR);
    HDDEDATA(WINAPI* clientTransaction)(LPBYTE, DWORD, HCONV, HSZ, UINT, UINT, DWORD, DWORD*);
    BOOL(WINAPI* abandonTransaction)(DWORD, HCONV, DWORD);
    BOOL(WINAPI* enableCallback)(DWORD, HCONV, UINT);
    HDDEDATA(WINAPI* nameService)(DWORD, HSZ, HSZ, UINT);
    BOOL(WINAPI* postAdvise)(DWORD, HSZ, HSZ);
    BOOL(WINAPI* impersonateClient)(HCONV);
    BOOL(WINAPI* setQualityOfService)
    (HWND, const SECURITY_QUALITY_OF_SERVICE*, PSECURITY_QUALITY_OF_SERVICE);
};

static const struct Calls kCalls = {
    .initializeA = DdeInitializeA,
    .initializeW = DdeInitializeW,
    .uninitialize = DdeUninitialize,
    .getLastError = DdeGetLastError,
    .setConnectTimeout = DdeSetConnectTimeout,
    .getEventFd = DdeGetEventFd,
    .dispatchEvents = DdeDispatchEvents,
    .createStringHandleA = DdeCreateStringHandleA,
    .createStringHandleW = DdeCreateStringHandleW,
    .freeStringHandle = DdeFreeStringHandle,
    .keepStringHandle = DdeKeepStringHandle,
    .queryStringA = DdeQueryStringA,
    .queryStringW = DdeQueryStringW,
    .cmpStringHandles = DdeCmpStringHandles,
    .createDataHandle = DdeCreateDataHandle,
    .addData = DdeAddData,
    .getData = DdeGetData,
    .accessData = DdeAccessData,
    .unaccessData = DdeUnaccessData,
    .freeDataHandle = DdeFreeDataHandle,
    .connect = DdeConnect,
    .connectList = DdeConnectList,
    .queryNextServer = DdeQueryNextServer,
    .disconnectList = DdeDisconnectList,
    .reconnect = DdeReconnect,
    .disconnect = DdeDisconnect,
    .queryConvInfo = DdeQueryConvInfo,
    .setUserHandle = DdeSetUserHandle,
    .clientTransaction = DdeClientTransaction,
    .abandonTransaction = DdeAbandonTransaction,
    .enableCallback = DdeEnableCallback,
    .nameService = DdeNameService,
    .postAdvise = DdePostAdvise,
    .impersonateClient = DdeImpersonateClient,
    .setQualityOfService = DdeSetQualityOfService,
};

// The names without A or W, and the calls that UNICODE has them name.
#ifdef UNICODE
typedef LPCWSTR FaceText;
typedef LPWSTR FaceBuffer;
#define FACE_SPELLING(name) name##W
#else
typedef LPCSTR FaceText;
typedef LPSTR FaceBuffer;
#define FACE_SPELLING(name) name##A
#endif
struct SpellingCalls {
    UINT(WINAPI* initialize)(DWORD*, PFNCALLBACK, DWORD, DWORD);
    HSZ(WINAPI* createStringHandle)(DWORD, FaceText, int);
    DWORD(WINAPI* queryString)(DWORD, HSZ, FaceBuffer, DWORD, int);
};
static const struct SpellingCalls kByName = {DdeInitialize, DdeCreateStringHandle, DdeQueryString};
static const struct SpellingCalls kBySpelling = {FACE_SPELLING(DdeInitialize),
                                                 FACE_SPELLING(DdeCreateStringHandle),
                                                 FACE_SPELLING(DdeQueryString)};

// A server callback as a ported program writes it.
static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                                  HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2)
{
    (void)format;
    (void)conversation;
    (void)hsz1;
    (void)hsz2;
    (void)data;
    (void)data1;
    (void)data2;
    return type == XTYP_EXECUTE ? kBlock : NULL;
}

static int Fails(BOOL failed, LPCSTR what)
{
    if (failed)
        fprintf(stderr, "ddeml_c_face: %s\n", what);
    return failed ? 1 : 0;
}

int main(void)
{
    // The calls through their C names, where no bus is needed: a monitor is refused, and no
    // instance, handle or conversation is made up from nothing.
    DWORD instance = 1;
    CONVINFO info;
    CONVCONTEXT context;
    SECURITY_QUALITY_OF_SERVICE quality;
    SECURITY_QUALITY_OF_SERVICE previous;
    SECURITY_QUALITY_OF_SERVICE previousAgain;
    HWND window = 0;
    HSZPAIR pairs[] = {{NULL, NULL}};
    HCONV conversation = NULL;
    HCONVLIST list = NULL;
    HSZ service = NULL;
    BYTE command[] = "x";
    LPBYTE bytes = command;
    char buffer[4] = "";
    LPSTR written = buffer;
    WCHAR wide[] = {'x', 0};
    LPWSTR wideText = wide;
    LPCWSTR wideConstant = wideText;
    PFNCALLBACK callback = Callback;
    int failures = 0;
    info.cb = sizeof info;
    quality.Length = sizeof quality;
    context.cb = sizeof context;
    context.iCodePage = kCodePages[0];
    context.qos = quality;
    failures += Fails(kCalls.initializeA(&instance, callback, APPCLASS_MONITOR, 0)
                              != DMLERR_INVALIDPARAMETER
                          || instance != 0,
                      "DdeInitializeA takes a monitor");
    failures += Fails(kCalls.initializeW(&instance, callback, APPCLASS_MONITOR, 0)
                          != DMLERR_INVALIDPARAMETER,
                      "DdeInitializeW takes a monitor");
    failures +=
        Fails(kCalls.createStringHandleW(instance, wideConstant, CP_WINUNICODE) != NULL
                  || kCalls.queryStringW(instance, service, wideText, 2, kCodePages[1]) != 0,
              "the W string calls work on instance 0");
    failures += Fails(kByName.initialize != kBySpelling.initialize
                          || kByName.createStringHandle != kBySpelling.createStringHandle
                          || kByName.queryString != kBySpelling.queryString,
                      "DdeInitialize, DdeCreateStringHandle and DdeQueryString name other calls");
    failures += Fails(kCalls.getLastError(instance) != DMLERR_DLL_NOT_INITIALIZED,
                      "DdeGetLastError knows instance 0");
    failures += Fails(kCalls.setConnectTimeout(instance, 1000) != FALSE,
                      "DdeSetConnectTimeout sets a bound of instance 0");
    failures +=
        Fails(kCalls.getEventFd(instance) != -1, "DdeGetEventFd has a descriptor of instance 0");
    failures += Fails(kCalls.dispatchEvents(instance) != DMLERR_DLL_NOT_INITIALIZED,
                      "DdeDispatchEvents serves instance 0");
    failures += Fails(kCalls.connect(instance, service, service, &context) != NULL,
                      "DdeConnect connects instance 0");
    failures += Fails(kCalls.createDataHandle(instance, (const BYTE*)pairs, sizeof pairs, 0,
                                              service, CF_TEXT, HDATA_APPOWNED)
                          != NULL,
                      "DdeCreateDataHandle makes data for instance 0");
    failures += Fails(kCalls.queryConvInfo(conversation, QID_SYNC, &info) != 0,
                      "DdeQueryConvInfo tells of no conversation");
    failures += Fails(kCalls.queryNextServer(list, conversation) != NULL,
                      "DdeQueryNextServer finds a conversation in no list");
    failures +=
        Fails(kCalls.queryStringA(instance, service, written, sizeof buffer, CP_WINANSI) != 0,
              "DdeQueryStringA reads no string");
    failures += Fails(kCalls.clientTransaction(bytes, sizeof command, conversation, service,
                                               CF_TEXT, XTYP_EXECUTE, TIMEOUT_ASYNC, NULL)
                          != NULL,
                      "DdeClientTransaction runs on no conversation");
    // Accepted with no effect: the quality that it sets is not kept, the previous one is always
    // the default (impersonation, static tracking, effective only).
    quality.ImpersonationLevel = 1;
    failures += Fails(!kCalls.setQualityOfService(window, &quality, &previous)
                          || !kCalls.setQualityOfService(window, &quality, &previousAgain)
                          || previous.Length != sizeof previous || previous.ImpersonationLevel != 2
                          || previous.ContextTrackingMode != 0 || previous.EffectiveOnly != TRUE
                          || previousAgain.ImpersonationLevel != previous.ImpersonationLevel
                          || !kCalls.setQualityOfService(window, &quality, NULL)
                          || kCalls.setQualityOfService(window, NULL, &previous),
                      "DdeSetQualityOfService does not accept a quality with no effect");
    failures += Fails(sizeof wideConstant[0] != 2, "WCHAR is no UTF-16 code unit");
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
    (void)kWideName;
#endif
    (void)kUintConstants;
    (void)kDwordConstants;
    (void)kTruths;
    return failures == 0 ? 0 : 1;
}
