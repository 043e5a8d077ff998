#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::core {

// What of a store page takes part in comparing two snapshots of it.
struct PageView {
    std::string name;
    std::optional<std::string> subtitle;
    std::string description;  // empty when the page has none
    std::optional<std::string> whats_new;
    std::optional<std::string> version;
    std::vector<std::string> screenshot_keys;  // comparison keys of the screenshots, in page order

    bool operator==(const PageView&) const = default;
};

// One changed field: "name", "subtitle", "version", "description" or "screenshots". For
// "screenshots" before and after are left unset; the caller fills in the address lists.
struct PageChange {
    std::string what;
    std::optional<std::string> before;
    std::optional<std::string> after;

    bool operator==(const PageChange&) const = default;
};

// The fields that changed from the old view to the new one, in the order name, subtitle, version,
// description, screenshots. A name, version, description or screenshot list missing from the new
// view is not a change (a partial page read does not wipe them); a removed subtitle is.
std::vector<PageChange> diff_pages(const PageView& before, const PageView& after);

}  // namespace velmora::core
