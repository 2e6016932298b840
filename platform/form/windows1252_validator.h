#pragma once
// Lets an edit box hold only what Windows-1252 can carry: an edit that would bring in any
// other character is refused as a whole, never changed.

#include <QValidator>

class Windows1252Validator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};
