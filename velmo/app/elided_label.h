#pragma once
// A one-line label that cuts its text with an ellipsis where the room is too narrow, rather
// than wrapping it or widening the window for it. Its text stays whole for a screen reader and
// for the tooltip that shows it while it is cut.

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // As narrow as an ellipsis; as high as one line.
    QSize minimumSizeHint() const override;
    // Whether the text is shown cut.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
