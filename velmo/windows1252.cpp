#include "velmo/windows1252.h"

#include <QStringDecoder>

QString FromWindows1252(std::string_view bytes)
{
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder decoder("windows-1252");
    // Qt knows Windows-1252 only when it was built with ICU; Latin-1 differs from it in 0x80-0x9F alone.
    if (!decoder.isValid())
        return QString::fromLatin1(view);
    return decoder(view);
}
