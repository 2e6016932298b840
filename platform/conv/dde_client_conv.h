#pragma once
// The DDE client conversation component: one conversation at a time, opened on
// demand, with a close notice whenever an open conversation ends.

#include "dde/ddeml.h"
#include "platform/conv/client_conversation.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class DdeQtLoop;
class TDdeClientConv;

// The client side's DDE instance: initialised before any conversation component
// exists and released after the last one is gone.
class DdeClientInstance {
public:
    DdeClientInstance();
    ~DdeClientInstance();
    DdeClientInstance(const DdeClientInstance&) = delete;
    DdeClientInstance& operator=(const DdeClientInstance&) = delete;

    DWORD id() const { return m_id; }  // 0 when the instance could not be initialised

private:
    friend class TDdeClientConv;
    static HDDEDATA callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                             HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);

    DWORD m_id = 0;
    std::unique_ptr<DdeQtLoop> m_loop;  // serves the instance from the Qt event loop
    std::map<HCONV, TDdeClientConv*> m_conversations;
    static DdeClientInstance* m_sCurrent;
};

enum TDataMode { ddeAutomatic, ddeManual };

struct TDdeClientConvSettings {
    std::string ServiceApplication;  // started when a connection is refused
    std::string DdeService;
    std::string DdeTopic;
    TDataMode ConnectMode = ddeManual;
};

class TDdeClientConv final : public ClientConversation {
public:
    TDdeClientConv(DdeClientInstance& instance, const TDdeClientConvSettings& settings);
    ~TDdeClientConv();  // closes the link
    TDdeClientConv(const TDdeClientConv&) = delete;
    TDdeClientConv& operator=(const TDdeClientConv&) = delete;

    void SetLink(const std::string& service, const std::string& topic) override;
    bool OpenLink() override;
    void CloseLink() override;
    bool ExecuteMacro(const char* command) override;

    const std::string& DdeService() const { return m_service; }
    const std::string& DdeTopic() const { return m_topic; }
    TDataMode ConnectMode() const { return m_connectMode; }
    bool isOpen() const { return m_conversation != nullptr; }

    std::function<void()> OnClose;

private:
    friend class DdeClientInstance;
    void serverEnded();
    void forget();
    void freeNames();

    DdeClientInstance& m_instance;
    std::string m_serviceApplication;
    std::string m_service;
    std::string m_topic;
    TDataMode m_connectMode;
    HSZ m_serviceHandle = nullptr;
    HSZ m_topicHandle = nullptr;
    HCONV m_conversation = nullptr;
    UINT m_format = CF_TEXT;
};

// A client item attached to a conversation. It names no item, so it takes part
// in no exchange.
class TDdeClientItem {
public:
    explicit TDdeClientItem(TDdeClientConv& conversation) : DdeConv(conversation) { }
    TDdeClientConv& DdeConv;
    std::string DdeItem;
};
