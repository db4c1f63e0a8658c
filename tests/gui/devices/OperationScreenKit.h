#pragma once

// What the tests of the operation screens share: a worker starter that records instead of sending,
// a stand-in for the devices screen that counts start events, the ticked devices in the store and
// notes answered without a modal loop.

#include "core/devices/CSqlManagement.h"
#include "core/protocol/OperationStart.h"
#include "gui/devices/CNoteDlg.h"
#include "support/TempFolder.h"

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix::test {

class RecordingStarter : public TransferStarter {
public:
    transmit_param_stu MakeRequest(const MacAddress& device, std::int32_t kind) const override {
        transmit_param_stu request;
        request.dst_mac = device;
        request.kind = kind;
        return request;
    }
    bool StartTransmit(const transmit_param_stu& request) override {
        started.push_back(request);
        // What a worker would send must be complete when it starts.
        para_bytes.push_back(request.para_path.empty() ? std::string() : ReadFile(request.para_path));
        return true;
    }
    std::vector<transmit_param_stu> started;
    std::vector<std::string> para_bytes;
};

// Counts the operation-started events of one type that a screen posts to the devices screen.
class StartEventCatcher : public QObject {
public:
    explicit StartEventCatcher(QEvent::Type type) : type(type) {}
    bool event(QEvent* event) override {
        if (event->type() == type)
            ++starts;
        return QObject::event(event);
    }
    const QEvent::Type type;
    int starts = 0;
};

// Rows for the devices, as a scan leaves them.
inline ::testing::AssertionResult SaveDevices(CSqlManagement& store, const std::vector<std::string>& macs) {
    for (const std::string& mac : macs) {
        ap_discover_stu device;
        device.mac = mac;
        if (!store.SaveDevice(device))
            return ::testing::AssertionFailure() << "cannot save " << mac;
    }
    return ::testing::AssertionSuccess();
}

// Every note is answered at once: its text goes to `notes`; a question gets Accepted while
// `confirm` is true. CNoteDlg::SetAnswerHook(nullptr) ends it.
inline void AnswerNotes(std::vector<std::string>& notes, const bool& confirm) {
    CNoteDlg::SetAnswerHook([&notes, &confirm](const CNoteDlg& note) {
        notes.push_back(note.note.toStdString());
        return note.show_cancel && confirm ? QDialog::Accepted : QDialog::Rejected;
    });
}

}  // namespace provix::test
