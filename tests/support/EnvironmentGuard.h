/*
 * Saves each variable's value from before the guard the first time Set touches it, and restores
 * all of them in the destructor. Repeated Set calls on one name therefore still restore the value
 * from before the guard.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace provix::test {

// Sets or unsets environment variables for one test and puts them back after it.
class EnvironmentGuard {
public:
    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const char* value) {
        // Only the first Set for a name saves, so a later Set cannot overwrite the saved value
        // with a test value.
        if (saved.end() ==
            std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.first == name; })) {
            const char* old = std::getenv(name.c_str());
            // nullopt marks the variable as unset, so the destructor removes it instead of setting
            // it to an empty string.
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // A null value unsets the variable.
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace provix::test
