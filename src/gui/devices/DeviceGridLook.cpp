/*
 * Turns the application settings into the grid's colours and fonts. FromSettings copies five
 * colours and two font descriptions, and each font goes through the skin font lookup. The cell
 * background and hover colours keep the defaults set in the struct.
 */
#include "gui/devices/DeviceGridLook.h"

#include "core/settings/AppSettings.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinResources.h"

namespace provix {

namespace {

// Face, height and weight are passed to the skin lookup as they are.
QFont ToQFont(const FontDescription& font) {
    return SkinFont(QString::fromStdString(font.face), font.height, font.weight);
}

}  // namespace

DeviceGridLook DeviceGridLook::FromSettings() {
    const AppSettingsValues& settings = AppSettings();
    DeviceGridLook look;
    look.background = ToQColor(settings.ChildBkColor);
    look.line = ToQColor(settings.LineColor);
    look.title_text = ToQColor(settings.GridTitleTextColor);
    look.title_background = ToQColor(settings.GridTitleBkColor);
    look.text = ToQColor(settings.GridTextColor);
    look.title_font = ToQFont(settings.GridTitleFont);
    look.cell_font = ToQFont(settings.GridCellFont);
    return look;
}

}  // namespace provix
