/*
 * Guards a line edit twice: the validator turns down edits made by the user, and the textChanged
 * slot puts back the last accepted text after other changes.
 */
#include "platform/form/windows1252_field.h"

#include "platform/text/windows1252.h"

#include <QLineEdit>

#include <algorithm>

bool IsWindows1252Command(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar character) {
        return !character.isNull() && HasWindows1252Byte(character);
    });
}

QValidator::State Windows1252Validator::validate(QString& input, int&) const
{
    return IsWindows1252Command(input) ? Acceptable : Invalid;
}

Windows1252Field::Windows1252Field(QLineEdit* field) : QObject(field), m_field(field)
{
    field->setValidator(new Windows1252Validator(field));
    textChanged(field->text());
    connect(field, &QLineEdit::textChanged, this, &Windows1252Field::textChanged);
}

void Windows1252Field::textChanged(const QString& text)
{
    // Putting the old text back calls this slot again, but that text passes the check, so the
    // recursion ends there.
    if (IsWindows1252Command(text))
        m_accepted = text;
    else
        m_field->setText(m_accepted);  // changes the text again, to one that fits
}
