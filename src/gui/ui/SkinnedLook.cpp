/*
 * Styles the skinned widgets that the operation screens and dialogs share. Labels get one font and
 * one colour for every state. Apply and cancel buttons get their skin images, their text colours
 * and a shared caption font. AddChildScreenButtons builds a child screen's close, cancel and apply
 * buttons and styles each one. FitLabelFont shrinks a label's font one pixel at a time until its
 * widest line fits the label.
 */
#include "gui/ui/SkinnedLook.h"

#include "core/settings/AppSettings.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/QtText.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

namespace provix {

namespace {

// Caption font shared by the apply and cancel buttons: the skin face at 17 pixels and weight 400.
void SetCaptionFont(CTButtonPicture* button) {
    button->font_face = kSkinFace;
    button->font_height = 17;
    button->font_weight = 400;
}

}  // namespace

void StyleLabel(CTStaticGdiplus* label, int pixel_height, int weight, const QColor& colour) {
    label->SetTextFont(kSkinFace, pixel_height, weight);
    // The same colour goes to all four states, so hovering or pressing never changes the label's
    // look.
    label->text_color_normal = label->text_color_hover = colour;
    label->text_color_pressed = label->text_color_disabled = colour;
}

void StyleApplyButton(CTButtonPicture* button) {
    const SkinImagePaths& skin = SkinImages();
    button->SetImages(Path(skin.apply_btn_normal), Path(skin.apply_btn_over), Path(skin.apply_btn_down),
                      Path(skin.apply_btn_disable));
    button->text_color_normal = button->text_color_hover = button->text_color_disabled = Qt::white;
    SetCaptionFont(button);
}

void StyleCancelButton(CTButtonPicture* button) {
    const SkinImagePaths& skin = SkinImages();
    // The cancel skin has no disabled image, so the normal image also stands for the disabled
    // state.
    button->SetImages(Path(skin.cancel_btn_normal), Path(skin.cancel_btn_over), Path(skin.cancel_btn_down),
                      Path(skin.cancel_btn_normal));
    button->text_color_normal = button->text_color_disabled = QColor(146, 146, 157);
    // Only the hover state turns red; the normal and disabled states share the grey.
    button->text_color_hover = kSkinRed;
    SetCaptionFont(button);
}

void StyleChildCloseButton(CTButtonPicture* button) {
    const QString image = Path(SkinImages().btn_child_close);
    // The caption is the multiplication sign, and one image serves every state.
    button->plain_caption = QStringLiteral("\u00d7");
    button->SetImages(image, image, image, image);
}

ChildScreenButtons AddChildScreenButtons(QWidget* parent) {
    // The braced list is evaluated left to right, so the buttons are made in the order close,
    // cancel, apply, which is their focus order; each gets `parent`.
    ChildScreenButtons buttons{new CTButtonPicture(parent), new CTButtonPicture(parent),
                               new CTButtonPicture(parent)};
    StyleChildCloseButton(buttons.close);
    buttons.cancel->setText(QStringLiteral("Cancel"));
    StyleCancelButton(buttons.cancel);
    buttons.apply->setText(QStringLiteral("Apply"));
    StyleApplyButton(buttons.apply);
    return buttons;
}

}  // namespace provix

namespace provix {

void FitLabelFont(CTStaticGdiplus* label, int pixel_height, int weight, int smallest) {
    const QStringList lines = label->Text().split(QLatin1Char('\n'));
    // Tries each height from pixel_height down to `smallest`. With 16 and 12 it tries 16, 15, 14,
    // 13 and 12, and stays at 12 if nothing fits. If pixel_height is below `smallest`, the font is
    // left unchanged.
    for (int height = pixel_height; height >= smallest; --height) {
        label->SetTextFont(kSkinFace, height, weight);
        const QFontMetrics metrics(label->TextFont());
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The test is strict, so a line exactly as wide as the label counts as too wide.
        if (widest < label->width())
            return;
    }
}

}  // namespace provix
