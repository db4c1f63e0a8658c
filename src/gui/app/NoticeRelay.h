#pragma once

#include "core/protocol/AdapterWatch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace provix {

// Brings the operator notices of the run (see OperatorNotices) to the desktop as notes, and while
// an operation's transfers run, watches their adapter so that its loss is told with its name and
// the reason. Polls on the user-interface thread; nothing else is shared with the engine.
class NoticeRelay : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 500;

    // busy_adapter gives the adapter of the transfers that run now, or the empty text when none runs.
    NoticeRelay(QWidget* window, std::function<std::string()> busy_adapter);

    // Shows one notice; a note owned by the window unless a test puts something else here.
    std::function<void(const QString&)> show_note;
    // A device's recorded status changed after its verdict was shown (a conflicting report): the
    // devices screen shows it again.
    std::function<void(const std::string& mac)> device_changed;

    // One poll: the adapter first, then every queued notice.
    void Poll();

private:
    QWidget* window;
    std::function<std::string()> busy_adapter;
    std::optional<AdapterLossWatch> watch;
    QTimer timer;
    bool showing = false;
};

}  // namespace provix
