/*
 * Converts between UTF-8 and Windows-1252 through QString, checking each character before the text
 * is encoded so that the error can name the first one that does not fit.
 */
#include "tools/common/wire_text.h"

#include "platform/text/windows1252.h"

#include <QList>
#include <QStringDecoder>

#include <cstdio>

std::optional<std::string> Utf8ToWire(std::string_view utf8, std::string& error)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    if (decoder.hasError()) {
        error = "not valid UTF-8";
        return std::nullopt;
    }
    for (const uint point : text.toUcs4()) {
        // The range test comes first because the cast keeps 16 bits: U+1F600 would be looked up as
        // U+F600.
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
