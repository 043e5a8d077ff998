/*
 * Compares two views of a page and returns one entry per difference, in a fixed order. A newer
 * view with an empty name, description or screenshot list, or with no version, yields no entry for
 * that field, while a subtitle that disappears is reported.
 */
#include "velmora/core/pages/page_diff.hpp"

#include "velmora/core/text/text.hpp"

namespace velmora::core {

std::vector<PageChange> diff_pages(const PageView& before, const PageView& after) {
    std::vector<PageChange> changes;
    if (!after.name.empty() && before.name != after.name) {
        changes.push_back({"name", before.name, after.name});
    }
    if (before.subtitle != after.subtitle) {
        changes.push_back({"subtitle", before.subtitle, after.subtitle});
    }
    if (after.version && before.version != after.version) {
        changes.push_back({"version", before.version, after.version});
    }
    if (!after.description.empty()) {
        // Both sides are trimmed, so a change of outer white space alone is no change.
        const std::string_view old_text = trim_white_space(before.description);
        const std::string_view new_text = trim_white_space(after.description);
        if (old_text != new_text) {
            changes.push_back({"description", std::string(old_text), std::string(new_text)});
        }
    }
    if (!after.screenshot_keys.empty() && before.screenshot_keys != after.screenshot_keys) {
        // Both values stay empty: the entry says only that the keys differ.
        changes.push_back({"screenshots", std::nullopt, std::nullopt});
    }
    return changes;
}

}  // namespace velmora::core
