#include "gui/app/NoticeRelay.h"

#include "core/util/OperatorNotices.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/ui/QtText.h"

#include <QWidget>

namespace provix {

NoticeRelay::NoticeRelay(QWidget* owner, std::function<std::string()> busy)
    : QObject(owner), window(owner), busy_adapter(std::move(busy)) {
    show_note = [this](const QString& text) {
        CNoteDlg note(Tr("Note"), text, false, window);
        note.exec();
    };
    timer.setInterval(kPollMs);
    connect(&timer, &QTimer::timeout, this, &NoticeRelay::Poll);
    timer.start();
}

void NoticeRelay::Poll() {
    // A note is modal; its own event loop runs this timer again, and notes must not stack up.
    if (showing)
        return;
    const std::string adapter = busy_adapter ? busy_adapter() : std::string();
    if (adapter.empty()) {
        watch.reset();
    } else {
        if (!watch || watch->Name() != adapter)
            watch.emplace(adapter);
        if (std::optional<std::string> lost = watch->Check())
            OperatorNotices::Instance().Post(NoticeLevel::Error, *lost);
    }
    showing = true;
    for (const OperatorNotice& notice : OperatorNotices::Instance().Take()) {
        // The grid first, so that the note is read beside the status it speaks of.
        if (!notice.device.empty() && device_changed)
            device_changed(notice.device);
        show_note(QString::fromStdString(notice.text));
    }
    showing = false;
}

}  // namespace provix
