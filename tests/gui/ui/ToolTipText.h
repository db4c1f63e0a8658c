#pragma once

#include <QString>
#include <QTextDocument>

namespace provix::test {

// The characters a tooltip draws: tooltips read their text as rich text when it looks like markup.
inline QString ToolTipShows(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

}  // namespace provix::test
