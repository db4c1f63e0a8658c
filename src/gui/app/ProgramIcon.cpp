/*
 * Builds one QIcon holding a picture of the program icon at each size listed in kProgramIconSizes.
 */
#include "gui/app/ProgramIcon.h"

#include "gui/app/ProgramIconArt.h"

#include <QPixmap>

namespace provix {

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(size)));
    return icon;
}

}  // namespace provix
