#pragma once

#include "core/frame/EtherFrame.h"

namespace provix {

// Takes the discovery answers in place of the scan's device insert while it is handed to the engine
// (AcTransmitManage::SetAnswerTaker). Called on the discovery-processing thread, one answer at a time
// in arrival order; it must return quickly, as every answer behind it waits.
class DiscoveryAnswerTaker {
public:
    virtual ~DiscoveryAnswerTaker() = default;
    virtual void TakeAnswer(const ether_frame_stu& answer) = 0;
};

}  // namespace provix
