#pragma once
// Keeps an edit box to text that a Windows-1252 command can carry: every character has a
// Windows-1252 byte, and none is the NUL that would end the command early. An edit that
// would bring in anything else is refused as a whole, never changed.

#include <QObject>
#include <QString>
#include <QValidator>

class QLineEdit;

// True when `text` can be sent as a command as it stands.
bool IsWindows1252Command(const QString& text);

// Refuses the keyboard's and the clipboard's edits, keeping the cursor where it was.
class Windows1252Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// Sets the validator on `field` and refuses, too, the changes that go around it (a program's
// setText, an accessibility tool's EditableText): on every change of the text, one that does
// not fit gives way to the text before it.
class Windows1252Field : public QObject {
    Q_OBJECT
public:
    explicit Windows1252Field(QLineEdit* field);

private:
    void textChanged(const QString& text);

    QLineEdit* m_field;
    QString m_accepted;
};
