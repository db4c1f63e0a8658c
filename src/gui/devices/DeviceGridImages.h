#pragma once

#include "core/devices/DeviceGridModel.h"

#include <QImage>

#include <array>

namespace provix {

// The grid's tick boxes and status icons, 24 by 24 with white made transparent. A picture whose
// skin file is missing or unreadable is drawn plain instead, so that ticks and results stay visible.
class DeviceGridImages {
public:
    static constexpr int kSize = 24;

    // From the program's skin image paths.
    DeviceGridImages();

    // Replaces one picture from a file; false (and an empty picture) when it cannot be read.
    bool Load(GridImage role, const QString& path);
    const QImage& Image(int role) const;

    // The plain stand-in for a role's picture.
    static QImage PlainImage(GridImage role);

private:
    std::array<QImage, kGridImageCount> images;
};

}  // namespace provix
