#include "tools/common/output.h"

#include <cerrno>
#include <cstdio>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Once the event loop runs, standard output is written when the loop is about to wait: the lines
// of one turn (a flood's answers, a monitor's events) then cost one write, not one each.
bool FlushesWhenIdle()
{
    static bool hooked = false;
    if (hooked)
        return true;
    QAbstractEventDispatcher* dispatcher =
        QCoreApplication::instance() != nullptr ? QAbstractEventDispatcher::instance() : nullptr;
    if (dispatcher == nullptr)
        return false;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                     [] { std::fflush(stdout); });
    hooked = true;
    return true;
}

}  // namespace

void PrintResultLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (!FlushesWhenIdle())
        std::fflush(stdout);
}

void PrintJsonLine(const QJsonObject& object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    PrintResultLine(std::string_view(text.constData(), std::size_t(text.size())));
}

void PrintError(std::string_view message)
{
    std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, int(message.size()),
                 message.data());
    std::fflush(stderr);
}
