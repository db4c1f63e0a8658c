// skingen: draws the default skin of Provix into a folder, and optionally a contact sheet of it;
// with --icons, the program's icon as a desktop icon theme (hicolor) below a folder.

#include "SkinPreview.h"
#include "SkinWriter.h"
#include "gui/app/ProgramIconArt.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <cstdio>

namespace {

// <folder>/hicolor/NxN/apps/provix.png for each size and hicolor/scalable/apps/provix.svg.
bool WriteIconTheme(const QString& folder) {
    for (int size : provix::kProgramIconSizes) {
        const QString apps = folder + QStringLiteral("/hicolor/%1x%1/apps").arg(size);
        if (!QDir().mkpath(apps) || !provix::DrawProgramIcon(size).save(apps + "/provix.png", "PNG")) {
            std::fprintf(stderr, "skingen: cannot write %s/provix.png\n", qPrintable(apps));
            return false;
        }
    }
    const QString scalable = folder + "/hicolor/scalable/apps";
    QFile svg(scalable + "/provix.svg");
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(provix::ProgramIconSvg(256).toUtf8()) < 0) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(svg.fileName()));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Text needs a font database, which needs a platform; none of it needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.size() == 2 && args[0] == "--icons") {
        return WriteIconTheme(args[1]) ? 0 : 1;
    }

    QString folder;
    QString preview;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--preview" && i + 1 < args.size()) {
            preview = args[++i];
        } else if (folder.isEmpty() && !args[i].startsWith("--")) {
            folder = args[i];
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: skingen <skin folder> [--preview <sheet.png>]\n       skingen --icons <folder>\n");
        return 2;
    }

    QString error;
    if (!provix::WriteSkin(folder, &error)) {
        std::fprintf(stderr, "skingen: %s\n", qPrintable(error));
        return 1;
    }
    if (!preview.isEmpty() && !provix::RenderContactSheet(folder).save(preview, "PNG")) {
        std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(preview));
        return 1;
    }
    return 0;
}
