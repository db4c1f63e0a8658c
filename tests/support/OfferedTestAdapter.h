#pragma once

#include "DevSim.h"
#include "core/protocol/AdapterList.h"

#include <vector>

namespace provix::test {

// The namespace's end of the veth pair as the adapter list offers it to the operator; an empty
// entry when the list does not offer it.
inline local_adapter_stu OfferedTestAdapter() {
    std::vector<local_adapter_stu> adapters;
    GetAdapterList(adapters);
    for (const local_adapter_stu& a : adapters)
        if (a.name == TestAdapter())
            return a;
    return {};
}

}  // namespace provix::test
