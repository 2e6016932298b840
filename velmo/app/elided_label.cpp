/*
 * Paints as much of the text as the current width holds. Painting and tooltip both measure text()
 * afresh, so no cut copy is stored that a resize or a new text could leave stale.
 */
#include "velmo/app/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {

constexpr char kEllipsis[] = "…";

}  // namespace

QSize ElidedLabel::minimumSizeHint() const
{
    // With an ellipsis 12 pixels wide, no contents margins and a margin() of 2, the minimum width
    // is 16.
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QString::fromUtf8(kEllipsis)) + margins.left()
                + margins.right() + 2 * margin(),
            QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::isElided() const
{
    // The same width as the room in paintEvent, so both must change together; a text that fits
    // exactly is not cut.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole text, while it is cut.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled here even when nothing is cut, so QLabel never shows a tooltip of its own.
        return true;
    }
    return QLabel::event(event);
}
