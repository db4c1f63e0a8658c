#pragma once

#include "core/antitheft/AntiTheftCommand.h"
#include "core/antitheft/TemplateFileLock.h"

#include <string>
#include <vector>

namespace provix {

class TemplateStore;

inline constexpr const char* kKeyAcName = "ACName";
inline constexpr const char* kKeyPrimaryDns = "PrimaryDns";
inline constexpr const char* kKeySecondaryDns = "SecondaryDns";
inline constexpr const char* kKeySwitchOn = "SwitchOn";

// One template as it is stored: the lock code never is.
struct TemplateValues {
    std::string switch_on;  // "1" on; anything else reads as off
    std::string ac_name;
    std::string primary_dns;
    std::string secondary_dns;
    bool operator==(const TemplateValues&) const = default;
};

// What saving the form keeps: its three texts as they stand (placeholders included) with the switch
// on, "0" and three empty texts with it off.
TemplateValues TemplateValuesOf(const AntiTheftInput& input);

// The values of template `name`; empty texts for a missing name or key.
TemplateValues ReadTemplateValues(const TemplateStore& store, const std::string& name);

// The form after loading `values`: both lock codes emptied, the rest replaced.
AntiTheftInput ApplyTemplateValues(AntiTheftInput input, const TemplateValues& values);

enum class TemplateSaveError {
    None,
    CannotLoad,
    EmptyName,
    DuplicateName,
    UnusableName,
    UnusableValue,
    CannotWrite,
    InUse  // another writer held the file's lock throughout the wait; nothing was read or written
};

struct TemplateSaveOutcome {
    TemplateSaveError error = TemplateSaveError::None;
    std::string message;                          // translated; empty on success
    AntiTheftField focus = AntiTheftField::None;  // the value refused (UnusableValue)
};

// Adds template `name` to the file at `path` under its TemplateFileLock: loads it, refuses an empty
// or used name (exact comparison, no trimming) and a name or value the file could not give back
// (naming the value), sets the four keys and writes the file back. Refused as in use when the lock
// is not free within `lock_wait`.
TemplateSaveOutcome SaveTemplate(const std::string& path, const std::string& name,
                                 const TemplateValues& values, const TemplateLockWait& lock_wait = {});

// A name as delete and the form's preselection compare it: without blanks at either end.
std::string TrimmedTemplateName(const std::string& name);

enum class TemplateDeleteError { None, CannotLoad, MissingName, CannotWrite, InUse };

struct TemplateDeleteOutcome {
    TemplateDeleteError error = TemplateDeleteError::None;
    std::string message;  // empty on success
};

// Removes template `name` (trimmed of blanks first) from the file and writes it back. A name the
// file does not hold leaves the file untouched, as does a lock not free within `lock_wait`.
TemplateDeleteOutcome DeleteTemplate(const std::string& path, const std::string& name,
                                     const TemplateLockWait& lock_wait = {});

}  // namespace provix
