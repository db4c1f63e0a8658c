/*
 * Tests how the reason text for a lost adapter is chosen from a before-and-now pair of conditions,
 * and how a watch on an adapter that is absent reports it. Each case changes one part of the
 * healthy condition and expects a matching phrase. An empty expected phrase means no reason is
 * given.
 */
#include "core/protocol/AdapterWatch.h"

#include <gtest/gtest.h>
#include <string>

namespace provix {
namespace {

TEST(AdapterWatch, ReasonNamesWhatHappenedToTheAdapter) {
    const AdapterCondition fine{true, 7, true, true};
    const struct {
        AdapterCondition now;
        const char* reason;  // empty: still usable
    } cases[] = {
        {fine, ""},
        {{false, 0, false, false}, "no longer in the system"},
        {{true, 9, true, true}, "removed and put back"},
        {{true, 7, false, false}, "switched off"},
        {{true, 7, true, false}, "link is down"},
    };
    for (const auto& c : cases) {
        const std::string reason = AdapterLossReason(fine, c.now);
        // For the healthy case the result must be empty, not just lack a phrase, since an empty
        // phrase is found in any string.
        if (std::string(c.reason).empty())
            EXPECT_TRUE(reason.empty()) << reason;
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

TEST(AdapterWatch, MissingAdapterIsToldOnceWithItsName) {
    for (const std::string name : {"provix-gone0", "a-name-longer-than-the-kernel-allows"}) {
        EXPECT_FALSE(ReadAdapterCondition(name).present) << name;
        AdapterLossWatch watch(name);
        // The first check must report the loss and name the adapter; the second returns nothing.
        const auto first = watch.Check();
        ASSERT_TRUE(first.has_value()) << name;
        EXPECT_NE(first->find("The adapter " + name + " was lost during the operation"), std::string::npos)
            << *first;
        EXPECT_FALSE(watch.Check().has_value()) << "told once";
    }
}

}  // namespace
}  // namespace provix
