// The rename pass (see RenamePass.h): the rule chain over one name, and
// message 1034's work on the host's buffers.
// Covered by tests/plugin/RenamePassTest.cpp.
#include "plugin/RenamePass.h"

#include <cstring>

#include "plugin/RuleCache.h"
#include "regex/LexRegex.h"
#include "rules/ChangerList.h"

namespace lexishift {

std::string RenameThroughRules(const TChangerList& rules, std::string_view name, TRuleCache* cache) {
    return RenameThroughRules(rules, name, {}, cache);
}

std::string RenameThroughRules(const TChangerList& rules, std::string_view name,
                               const std::function<void(std::string_view)>& afterRule, TRuleCache* cache) {
    std::string current(name);
    const int count = rules.Count();  // taken once
    // Entries are kept by rule position; a shorter list frees the rest.
    if (cache && cache->Slots() > static_cast<std::size_t>(count)) cache->Truncate(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        const TChangerRec* rule = rules.Items(p);
        if (!rule->Enabled) continue;
        int pos = 0;
        int len = 0;
        std::string result = cache ? cache->Apply(static_cast<std::size_t>(p), rule->Mask, rule->Value, current, pos, len)
                                   : ApplyRenameRule(rule->Mask, rule->Value, current, pos, len);
        // Empty: no match, a mask that does not compile, or a rule that would
        // empty the name. Too long: a rule such as mask "." with a long value,
        // whose result no host buffer could hold.
        if (!result.empty() && result.size() <= MaxRuleResult) current = std::move(result);
        if (afterRule) afterRule(current);
    }
    return current;
}

void RenamePass(char* output, char* name, const TChangerList& rules, TRuleCache* cache) noexcept {
    if (output) output[0] = '\0';
    if (!name) return;
    try {
        std::string_view hostName(name);  // up to the host's NUL
        RenameThroughRules(rules, hostName, [name](std::string_view current) {
            std::memcpy(name, current.data(), current.size());
            name[current.size()] = '\0';
        }, cache);
    } catch (...) {
        // Ends the pass silently; the buffer holds the last name written.
    }
}

}  // namespace lexishift
