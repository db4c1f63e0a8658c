#pragma once

#include "cli/CtlCommandLine.h"
#include "core/antitheft/AntiTheftCommand.h"
#include "core/antitheft/TemplateFileLock.h"
#include "core/util/Problem.h"

#include <ostream>
#include <string>

namespace provix {

// The anti-theft template file the desktop program uses: "IniTemplate/Config.ini" beside the
// executable.
std::string CtlTemplatePath();

// `templates`, `template save` and `template delete` on the file at `path`. Exit statuses as the
// other commands: 0 done, 2 refused (the dialog's message on stderr) or a file that cannot be used,
// or the file's lock not free within `lock_wait` (another writer, or the run was interrupted).
int RunTemplateCommand(const CtlOptions& options, const std::string& path, std::ostream& out,
                       std::ostream& err, const TemplateLockWait& lock_wait = {});

// Fills the switch, AC name and DNS texts of `input` from template options.template_name, as
// loading it into the form does; the problem when the file or the template is missing.
Problem ApplyTemplateOption(const CtlOptions& options, const std::string& path, AntiTheftInput& input);

}  // namespace provix
