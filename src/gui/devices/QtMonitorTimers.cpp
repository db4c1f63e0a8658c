/*
 * Implements MonitorTimers with one QTimer per id, created on the first Start and reused
 * afterwards. Each expiry calls fire with that id.
 */
#include "gui/devices/QtMonitorTimers.h"

#include <QTimer>

namespace provix {

QtMonitorTimers::QtMonitorTimers(QObject* parent) : QObject(parent) {}

void QtMonitorTimers::Start(int id, int period_ms) {
    // For a new id, operator[] inserts a null pointer. The reference lets the new timer be stored
    // straight into the map.
    QTimer*& timer = timers[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (fire)
                fire(id);
        });
    }
    timer->start(period_ms);
}

void QtMonitorTimers::Kill(int id) {
    const auto found = timers.find(id);
    // Kill only stops the timer, so a later Start restarts it. An unknown id is ignored.
    if (found != timers.end())
        found->second->stop();
}

}  // namespace provix
