#pragma once

#include "core/settings/AppSettings.h"
#include "gui/devices/CNoteDlg.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace provix {

// The skin drawn by the build and the default settings, for screens built as the program builds them.
class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        LoadSettings(PROVIX_STAGE_DIR "/");
        LoadSkinPaths(PROVIX_STAGE_DIR "/");
    }
    void TearDown() override {
        CNoteDlg::ClearNextAnswer();
        QApplication::processEvents();
    }
};

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Answers the note dialog that the next call opens, and keeps what it said. It looks again for a
// while: the call may run other events (a scan begins on a thread of its own) before the note opens.
struct NoteCatcher {
    bool seen = false;
    bool with_cancel = false;
    QString title;
    QString note;
    QObject alive;  // the looks end with the catcher

    void Arm(int answer, int looks = 300) {
        QTimer::singleShot(looks == 300 ? 0 : 10, &alive, [this, answer, looks] {
            auto* dialog = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                if (looks > 0)
                    Arm(answer, looks - 1);
                return;
            }
            seen = true;
            with_cancel = dialog->show_cancel;
            title = dialog->title;
            note = dialog->note;
            dialog->done(answer);
        });
    }
};

}  // namespace provix
