#pragma once

#include "core/util/FileDescriptor.h"

#include <QObject>

class QSocketNotifier;

namespace provix {

// SIGTERM, SIGINT and SIGHUP (kill, Ctrl-C, logout) end the desktop program the ordinary way: every
// event loop is left, so the main window returns and the engine and the results store are taken
// down in order (workers stopped and joined, "data.db" closed and deleted) instead of the process
// dying with its scratch database left behind. A second signal while that runs ends the process at
// once, as an impatient operator expects.
class ShutdownSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; needs the application object. One instance per process.
    explicit ShutdownSignals(QObject* parent = nullptr);
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

    // The signal that ended the run, or 0.
    int Received() const { return received; }

private:
    void OnSignal();

    FileDescriptor read_end;
    FileDescriptor write_end;
    QSocketNotifier* notifier = nullptr;
    int received = 0;
};

}  // namespace provix
