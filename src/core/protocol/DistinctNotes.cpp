/*
 * Admits diagnostic note keys, each key once, against a fixed limit on how many are kept.
 */
#include "core/protocol/DistinctNotes.h"

namespace provix {

DistinctNotes::Admission DistinctNotes::Admit(const std::string& key) {
    if (seen.size() >= limit || !seen.insert(key).second) {
        return Admission::Skip;
    }
    // With limit 3, the third distinct key gets WriteLast; any later new key is Skip.
    return seen.size() == limit ? Admission::WriteLast : Admission::Write;
}

}  // namespace provix
