/*
 * Reads the apps listed on a Google Play search page. read_play_search looks for result lists at a
 * fixed place in the page's data blocks and, if none is there, searches the blocks for anything
 * shaped like one. The longest list is read entry by entry, keeping page order and dropping
 * repeats.
 */
#include "velmora/stores/play/play_search.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "read/text_util.hpp"
#include "velmora/stores/play/play_details.hpp"
#include "velmora/stores/read/json_pointer.hpp"

namespace velmora::stores {

using nlohmann::json;

std::optional<PlaySearchEntry> read_play_search_entry(const json& item) {
    if (!item.is_array() || item.empty()) {
        return std::nullopt;
    }
    const json& app = item[0];
    const std::string* package = string_at(app, "/0/0");
    if (package == nullptr || !is_play_package(*package)) {
        return std::nullopt;
    }
    // The package lookup can also succeed on an object with "0" as a key, so app must be shown to
    // be an array before it is indexed.
    if (!app.is_array() || app.size() < 4 || !app[3].is_string()) {
        return std::nullopt;
    }
    PlaySearchEntry entry;
    entry.package = *package;
    entry.title = app[3].get<std::string>();
    if (app.size() >= 15 && app[14].is_string()) {
        entry.developer = app[14].get<std::string>();
    }
    if (const json* rating = resolve_pointer(app, "/4/1");
        rating != nullptr && rating->is_number()) {
        entry.rating = rating->get<double>();
    }
    return entry;
}

void scan_play_lists(const json& value, std::vector<const json*>& candidates) {
    visit_arrays(value, [&](const json& array) {
        // Three readable entries at the start are asked for, so that a stray array with one
        // app-like item is not taken for a result list.
        if (array.size() >= 3 && read_play_search_entry(array[0]) &&
            read_play_search_entry(array[1]) && read_play_search_entry(array[2])) {
            candidates.push_back(&array);
        }
        return true;  // lists nested inside a candidate count too
    });
}

core::Result<std::vector<PlaySearchEntry>, std::string> read_play_search(std::string_view page) {
    std::vector<json> blocks = play_data_blocks(page);
    // Holds pointers into blocks, so blocks must not change until the entries are copied out.
    std::vector<const json*> candidates;
    for (const auto& block : blocks) {
        if (const json* list = resolve_pointer(block, "/0/1/0/22/0"); list && list->is_array()) {
            candidates.push_back(list);
        }
    }
    if (candidates.empty()) {
        for (const auto& block : blocks) {
            scan_play_lists(block, candidates);
        }
    }
    if (candidates.empty()) {
        return std::unexpected(std::string("no search results"));
    }
    const json* chosen = candidates.front();
    for (const json* candidate : candidates) {
        // On equal length the later list wins, because of the >=.
        if (candidate->size() >= chosen->size()) {
            chosen = candidate;
        }
    }
    std::vector<PlaySearchEntry> entries;
    std::unordered_set<std::string> seen;
    for (const auto& item : *chosen) {
        auto entry = read_play_search_entry(item);
        // insert reports whether the package is new, so the first and highest placed entry of an
        // app is kept. A list without readable entries gives an empty result, not an error.
        if (entry && seen.insert(entry->package).second) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

}  // namespace velmora::stores
