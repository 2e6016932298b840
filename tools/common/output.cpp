#include "tools/common/output.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonArray>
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

// Qt writes DEL and the C1 controls raw; outside strings JSON holds none of them, and C1's UTF-8
// lead byte 0xC2 begins no other character.
void PrintJsonText(const QByteArray& text)
{
    std::string line;
    line.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        char code[8];
        if (byte == 0x7F) {
            line += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(next));
            line += code;
            ++i;
        } else {
            line += char(byte);
        }
    }
    PrintResultLine(line);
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
    PrintJsonText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void PrintJsonLine(const QJsonArray& array)
{
    PrintJsonText(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void PrintError(std::string_view message)
{
    std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, int(message.size()),
                 message.data());
    std::fflush(stderr);
}
