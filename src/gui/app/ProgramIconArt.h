#pragma once

#include <QImage>
#include <QString>

namespace provix {

// The program's icon, drawn from one description both as a picture (window, tray, menu sizes) and
// as SVG (the desktop's scalable icon), so the two never drift apart.
QImage DrawProgramIcon(int size);
QString ProgramIconSvg(int size);

// The sizes the program and the desktop's icon theme get as pictures.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace provix
