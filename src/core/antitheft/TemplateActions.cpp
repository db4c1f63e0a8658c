/*
 * Converts between the anti-theft form and stored template values, and saves and deletes templates
 * in the template file. Save and delete each take the file's TemplateFileLock before loading. They
 * then check the request against the loaded TemplateStore, change it in memory, and write the
 * whole file back only while the lock is held. Every refusal returns before Save, so the file on
 * disk is not changed.
 */
#include "core/antitheft/TemplateActions.h"

#include "core/antitheft/TemplateStore.h"
#include "core/language/Translation.h"

namespace provix {

namespace {

// An all-blank text gives an empty string.
std::string Trimmed(const std::string& text) {
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string CannotWriteMessage(const std::string& path) {
    return TranslateText("Cannot write file: ") + path;
}

std::string InUseMessage() {
    return TranslateText("The template file is in use; try again.");
}

}  // namespace

TemplateValues TemplateValuesOf(const AntiTheftInput& input) {
    // With the switch off the three texts are dropped, so loading this template later empties them
    // in the form.
    if (!input.switch_on)
        return {"0", {}, {}, {}};
    return {"1", input.ac_name, input.primary_dns, input.secondary_dns};
}

TemplateValues ReadTemplateValues(const TemplateStore& store, const std::string& name) {
    return {store.GetValue(name, kKeySwitchOn, {}), store.GetValue(name, kKeyAcName, {}),
            store.GetValue(name, kKeyPrimaryDns, {}), store.GetValue(name, kKeySecondaryDns, {})};
}

AntiTheftInput ApplyTemplateValues(AntiTheftInput input, const TemplateValues& values) {
    // Only "1" turns the switch on; "", "0" or "true" leave it off.
    input.switch_on = values.switch_on == "1";
    input.lock_code.clear();
    input.confirm_lock_code.clear();
    input.ac_name = values.ac_name;
    input.primary_dns = values.primary_dns;
    input.secondary_dns = values.secondary_dns;
    return input;
}

TemplateSaveOutcome SaveTemplate(const std::string& path, const std::string& name,
                                 const TemplateValues& values, const TemplateLockWait& lock_wait) {
    using enum TemplateSaveError;
    // The lock is taken before loading, so no other writer holding it can change the file between
    // this read and the write back.
    const TemplateFileLock lock(path, lock_wait);
    // A lock file that cannot be opened is not InUse, so loading goes on, and that failure shows
    // up as CannotWrite at lock.Held() before saving.
    if (lock.InUse())
        return {InUse, InUseMessage()};
    TemplateStore store;
    if (const Problem loaded = store.Load(path); !loaded.Passed())
        return {CannotLoad, loaded.message};
    if (name.empty())
        return {EmptyName, TranslateText("Please enter the Template Name!")};
    // The comparison is exact: " a" and "a" are different names here, even though delete trims.
    if (store.HasSection(name))
        return {DuplicateName,
                TranslateText("The name ") + name + TranslateText(" has already exists.Please re-enter!")};
    // A name or value the file could not give back (a line break, say) is refused, not mangled.
    if (!store.SetValue(name, kKeySwitchOn, values.switch_on))
        return {UnusableName, TranslateText("The template cannot be saved under this name!")};
    // value refers to the strings in values, which outlive the loop.
    struct Stored {
        const char* key;
        const std::string& value;
        AntiTheftField field;
        const char* refusal;
    };
    const Stored stored[] = {
        {kKeyAcName, values.ac_name, AntiTheftField::AcName,
         "The AC Name contains a line break and cannot be saved in a template!"},
        {kKeyPrimaryDns, values.primary_dns, AntiTheftField::PrimaryDns,
         "The Primary DNS contains a line break and cannot be saved in a template!"},
        {kKeySecondaryDns, values.secondary_dns, AntiTheftField::SecondaryDns,
         "The Secondary DNS contains a line break and cannot be saved in a template!"},
    };
    // Keys are set one by one, so a refused value leaves the earlier keys set in memory only; the
    // function returns before Save.
    for (const Stored& entry : stored) {
        if (!store.SetValue(name, entry.key, entry.value))
            return {UnusableValue, TranslateText(entry.refusal), entry.field};
    }
    if (!lock.Held() || !store.Save(path))
        return {CannotWrite, CannotWriteMessage(path)};
    return {};
}

std::string TrimmedTemplateName(const std::string& name) {
    return Trimmed(name);
}

TemplateDeleteOutcome DeleteTemplate(const std::string& path, const std::string& name,
                                     const TemplateLockWait& lock_wait) {
    using enum TemplateDeleteError;
    const TemplateFileLock lock(path, lock_wait);
    if (lock.InUse())
        return {InUse, InUseMessage()};
    TemplateStore store;
    if (const Problem loaded = store.Load(path); !loaded.Passed())
        return {CannotLoad, loaded.message};
    // Trimmed, so " home " deletes the template named "home".
    const std::string stored_name = Trimmed(name);
    if (!store.HasSection(stored_name))
        return {MissingName, "no template named " + stored_name};
    store.RemoveSection(stored_name);
    if (!lock.Held() || !store.Save(path))
        return {CannotWrite, CannotWriteMessage(path)};
    return {};
}

}  // namespace provix
