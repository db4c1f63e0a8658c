#pragma once

#include <cstdint>
#include <span>

namespace provix {

// The one mapping between what an operation sends (a TransmitKind) and the payloads it is made of,
// named by their frame modules (MODULE_LOGO, MODULE_PARA, MODULE_JSON); every status column, report
// and log line of a payload is keyed by its module (its name there is the frame's ModuleLabel).

// The modules of a transfer of `kind`, in the order they are sent; empty for an unknown kind.
std::span<const std::uint16_t> ModulesOf(std::int32_t kind);

}  // namespace provix
