#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace provix {

class CTButtonPicture;
class CTStaticGdiplus;

// The look the operation screens and their dialogs share.
inline const QString kSkinFace = QStringLiteral("Microsoft YaHei");
inline const QColor kSkinTextColour(68, 68, 79);
inline const QColor kSkinRed(216, 34, 40);
inline const QColor kSkinLineColour(235, 238, 237);

// A label of one colour in every state.
void StyleLabel(CTStaticGdiplus* label, int pixel_height, int weight, const QColor& colour);
// The red confirming button ("Apply", "Save", "Load"): white text on the apply images.
void StyleApplyButton(CTButtonPicture* button);
// "Cancel": grey text turning red under the pointer, on the cancel images.
void StyleCancelButton(CTButtonPicture* button);
// The small close button at the top right of a child screen or dialog.
void StyleChildCloseButton(CTButtonPicture* button);

// The close button, "Cancel" and "Apply" of a child screen or dialog, made in that order (their
// focus order) and styled.
struct ChildScreenButtons {
    CTButtonPicture* close;
    CTButtonPicture* cancel;
    CTButtonPicture* apply;
};
ChildScreenButtons AddChildScreenButtons(QWidget* parent);

}  // namespace provix

namespace provix {

// Shrinks a label's font, from pixel_height down to at most `smallest`, until each of its lines fits
// its width: the fonts that stand in for the skin's face are wider, and a wrapped hint would run
// into the control below it.
void FitLabelFont(CTStaticGdiplus* label, int pixel_height, int weight, int smallest = 12);

}  // namespace provix
