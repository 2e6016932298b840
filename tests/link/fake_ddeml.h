#pragma once
// A recording stand-in for the DDE calls and WinExec that the conversation
// component makes, linked in place of the real library.

#include "dde/ddeml.h"

#include <QStringList>

#include <deque>
#include <set>

struct FakeDde {
    QStringList calls;
    PFNCALLBACK callback = nullptr;
    std::set<HSZ> liveHandles;
    std::set<HCONV> openConversations;

    // Scripted answers.
    std::deque<bool> connectAnswers;  // empty: every connect is accepted
    UINT winExecResult = 33;
    UINT conversationFormat = 0;
    bool dataHandleFails = false;
    bool transactionFails = false;

    CONVCONTEXT lastContext{};
    QByteArray lastData;
    UINT lastDataFormat = 0;
    UINT lastDataCommand = 0;

    // The server ends a conversation: the client's callback hears of it.
    void serverEnds(HCONV conversation);
    void reset();
};

extern FakeDde g_fakeDde;
