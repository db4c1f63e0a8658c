#include "gui/ui/SkinResources.h"

#include <QApplication>

#include <cstdio>
#include <gtest/gtest.h>

// Widget tests need an application object; they run on the offscreen platform unless told otherwise.
// PROVIX_TEST_PLATFORM names the platform a run must have (under-xvfb.sh asks for xcb): a run that
// quietly ended up elsewhere would prove nothing about the window system it was meant for.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString wanted = qEnvironmentVariable("PROVIX_TEST_PLATFORM");
    if (!wanted.isEmpty() && QGuiApplication::platformName() != wanted) {
        std::fprintf(stderr, "FAILED: the tests run on the %s platform, not on %s\n",
                     qPrintable(QGuiApplication::platformName()), qPrintable(wanted));
        return 1;
    }
    provix::InstallSkinFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
