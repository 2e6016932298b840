#include "tools/common/output.h"

#include <cerrno>
#include <cstdio>

#include <QJsonDocument>
#include <QJsonObject>

void PrintResultLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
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
