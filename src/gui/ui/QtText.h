#pragma once

#include "core/language/Translation.h"
#include "core/settings/AppSettings.h"

#include <QColor>
#include <QString>
#include <QTextDocument>

#include <string>

// The widget edge: the core speaks UTF-8 std::string and colour triples, widgets speak Qt.
namespace provix {

inline QString Tr(const char* english) {
    return QString::fromStdString(TranslateText(english));
}

inline QString Path(const std::string& path) {
    return QString::fromStdString(path);
}

// A tooltip of text from outside the program (a file's name or path, a template name, an adapter's
// description). Tooltips read anything that looks like markup as rich text, where an <img> would load
// a local file; this one is always drawn as its own characters.
inline QString PlainToolTip(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

inline QColor ToQColor(const Colour& colour) {
    return QColor(colour.r, colour.g, colour.b);
}

}  // namespace provix
