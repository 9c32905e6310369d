/*
 * Turns a text of "name=seconds" words into the farm's time limits in milliseconds, starting from
 * the defaults and skipping words it cannot use; the process's own text comes from the
 * environment.
 */
#include "farm_limits.h"

#include <cstdlib>
#include <sstream>

#include "os_services.h"

namespace kvt {

FarmLimits farmLimitsFrom(const std::string& setting) {
    FarmLimits limits;
    const struct {
        const char* name;
        double FarmLimits::*milliseconds;
    } kLimits[] = {{"confirm", &FarmLimits::confirmMilliseconds},
                   {"grace", &FarmLimits::graceMilliseconds}};
    std::istringstream words(setting);
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string value = word.substr(equals + 1);
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // The whole value must parse, so "5s" is skipped. The negated test also rejects "nan", and
        // the upper bound of one day rejects "inf".
        if (value.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) continue;
        // "grace=2.5" stores 2500; when a name is repeated, its last usable word wins.
        for (const auto& limit : kLimits)
            if (word.compare(0, equals, limit.name) == 0)
                limits.*limit.milliseconds = seconds * 1000;
    }
    return limits;
}

FarmLimits farmLimits() {
    return farmLimitsFrom(frame::os().environmentValue("BRELT_KVT_FARM_LIMITS"));
}

}  // namespace kvt
