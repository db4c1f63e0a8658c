/*
 * Carries out provixctl's template commands on the template file, and fills an anti-theft input
 * from a named template. RunTemplateCommand picks listing or deletion by options.command, and any
 * other command falls through to saving. Listing loads a TemplateStore itself and formats it as
 * TSV lines or one JSON object. Deletion and saving pass the path and lock wait to DeleteTemplate
 * and SaveTemplate, which take the file's lock themselves. Every refusal is told on err and
 * returns kCtlUsage.
 */
#include "cli/CtlTemplates.h"

#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/CtlTell.h"
#include "core/antitheft/TemplateActions.h"
#include "core/antitheft/TemplateStore.h"
#include "core/util/ProgramFolders.h"

namespace provix {

namespace {

// Each section becomes one TSV line (name, on/off, AC name, both DNS texts) or one object in a
// "templates" array, and first decides whether a comma goes before it. With no sections the JSON
// form is {"templates":[]} and the text form is empty.
std::string FormatTemplates(const TemplateStore& store, bool json) {
    std::string out = json ? "{\"templates\":[" : "";
    bool first = true;
    for (const std::string& name : store.SectionNames()) {
        const TemplateValues values = ReadTemplateValues(store, name);
        // Only the exact text "1" reads as on, as ApplyTemplateValues reads it, so a missing or
        // empty key lists as off.
        const bool on = values.switch_on == "1";
        if (!json) {
            out +=
                TsvLine({name, on ? "on" : "off", values.ac_name, values.primary_dns, values.secondary_dns});
            continue;
        }
        out += first ? "" : ",";
        first = false;
        out += "{\"name\":" + JsonString(name) + ",\"switch\":" + (on ? "true" : "false") +
               ",\"acname\":" + JsonString(values.ac_name) + ",\"dns1\":" + JsonString(values.primary_dns) +
               ",\"dns2\":" + JsonString(values.secondary_dns) + "}";
    }
    return json ? out + "]}\n" : out;
}

}  // namespace

std::string CtlTemplatePath() {
    return Folders().TemplateFile();
}

int RunTemplateCommand(const CtlOptions& options, const std::string& path, std::ostream& out,
                       std::ostream& err, const TemplateLockWait& lock_wait) {
    if (options.command == CtlCommand::Templates) {
        TemplateStore store;
        if (const Problem loaded = store.Load(path); !loaded.Passed()) {
            Tell(err, loaded.message);
            return kCtlUsage;
        }
        out << FormatTemplates(store, options.json);
        return kCtlSuccess;
    }
    if (options.command == CtlCommand::TemplateDelete) {
        const TemplateDeleteOutcome outcome = DeleteTemplate(path, options.template_name, lock_wait);
        if (outcome.error != TemplateDeleteError::None) {
            Tell(err, outcome.message);
            return kCtlUsage;
        }
        return kCtlSuccess;
    }

    // Saved as the form would with the same boxes: a DNS left out is the box's placeholder.
    AntiTheftInput input;
    // With the switch off, TemplateValuesOf drops the AC name and both DNS texts, so the three
    // option values set here are not stored.
    input.switch_on = !options.switch_off;
    input.ac_name = options.ac_name.value_or("");
    input.primary_dns = options.dns1.value_or(kDnsPlaceholder);
    input.secondary_dns = options.dns2.value_or(kDnsPlaceholder);
    const TemplateSaveOutcome outcome =
        SaveTemplate(path, options.template_name, TemplateValuesOf(input), lock_wait);
    if (outcome.error != TemplateSaveError::None) {
        Tell(err, outcome.message);
        return kCtlUsage;
    }
    return kCtlSuccess;
}

// Loads the file again on each call and compares the name exactly, without the trimming
// DeleteTemplate does. On any problem, input is left as it was.
Problem ApplyTemplateOption(const CtlOptions& options, const std::string& path, AntiTheftInput& input) {
    TemplateStore store;
    if (const Problem loaded = store.Load(path); !loaded.Passed()) {
        return {loaded.message, "save a template first (provixctl template save NAME ...)"};
    }
    if (!store.HasSection(options.template_name)) {
        return {"--template: no template named \"" + options.template_name + "\" in " + path,
                "provixctl templates lists the saved ones"};
    }
    // ApplyTemplateValues also empties both lock codes, so only its four template fields are
    // copied back and the lock codes already in input are kept.
    const AntiTheftInput loaded =
        ApplyTemplateValues(input, ReadTemplateValues(store, options.template_name));
    input.switch_on = loaded.switch_on;
    input.ac_name = loaded.ac_name;
    input.primary_dns = loaded.primary_dns;
    input.secondary_dns = loaded.secondary_dns;
    return {};
}

}  // namespace provix
