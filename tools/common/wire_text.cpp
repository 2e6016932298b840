#include "tools/common/wire_text.h"

#include "platform/text/escape_command.h"
#include "platform/text/windows1252.h"

#include <QList>
#include <QStringDecoder>

#include <cstdio>

namespace {

bool IsControl(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

// A name the bus carries in UTF-8, whose characters stand for a peer's bytes: a control's \xHH
// is its code point, which is the byte that the peer's Windows-1252 name holds.
std::string Escaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        const char16_t point = character.unicode();
        if (point == '\n') {
            escaped += QLatin1String("\\n");
        } else if (point == '\r') {
            escaped += QLatin1String("\\r");
        } else if (point == '\\') {
            escaped += QLatin1String("\\\\");
        } else if (IsControl(point)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", unsigned(point));
            escaped += QLatin1String(code);
        } else {
            escaped += character;
        }
    }
    return escaped.toStdString();
}

}  // namespace

std::optional<std::string> Utf8ToWire(std::string_view utf8, std::string& error)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    if (decoder.hasError()) {
        error = "not valid UTF-8";
        return std::nullopt;
    }
    for (const uint point : text.toUcs4()) {
        if (point > 0xFFFF || !HasWindows1252Byte(QChar(char16_t(point)))) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(point));
            error = "the character "
                    + QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1).toStdString()
                    + " (" + code + ") has no Windows-1252 byte";
            return std::nullopt;
        }
    }
    return ToWindows1252(text);
}

std::string WireToUtf8(std::string_view bytes)
{
    return FromWindows1252(bytes).toStdString();
}

std::string EscapedWire(std::string_view bytes)
{
    // As Velmo escapes a command, so that a control's \xHH is its wire byte.
    return WireToUtf8(EscapeCommand(bytes));
}

std::string EscapedUtf8(std::string_view utf8)
{
    return Escaped(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}
