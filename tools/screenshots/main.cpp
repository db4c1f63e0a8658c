/*
 * Builds the screenshot application and hands its InitInstance result back as the exit code.
 */
#include "ScreenshotApp.h"

int main(int argc, char** argv) {
    provix::ScreenshotApp app;
    return app.InitInstance(argc, argv);
}
