/*
 * Builds the address of a top chart feed, at most 100 apps long, and reads its JSON answer into
 * AppInfo values. Each entry is read by walking fixed paths of member names; an id and a name are
 * required, and every other field is filled only when the feed has it.
 */
#include "velmora/stores/apple/top_charts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "read/text_util.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// The value at a path of member names, or null when a step is missing or not an object.
const json* path(const json& entry, std::initializer_list<std::string_view> keys) {
    // An empty list of keys gives the entry itself. The result points into the entry and must not
    // outlive it.
    const json* at = &entry;
    for (auto key : keys) {
        at = member(at, key);
        if (at == nullptr) {
            return nullptr;
        }
    }
    return at;
}

const std::string* text_at(const json& entry, std::initializer_list<std::string_view> keys) {
    const json* value = path(entry, keys);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A text that reads as a floating-point number equal to zero ("0", "0.00", "+0e3").
bool zero_amount(std::string_view text) {
    // std::from_chars accepts no leading plus, so it is taken off first. A second sign is refused
    // here, as "+-0" would otherwise read as zero.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return false;
        }
    }
    double value = 1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "0.00" passes, while "0 USD" stops early and does not.
    return ec == std::errc() && end == text.data() + text.size() && value == 0.0;
}

}  // namespace

std::string chart_address(ChartKind kind, const std::optional<std::string>& genre,
                          std::string_view country) {
    std::string genre_part;
    // A genre that is not all digits is left out without an error, and the address then asks for
    // the chart over all genres. "12" adds "/genre=12" after the limit.
    if (genre && !genre->empty() && all_ascii_digits(*genre)) {
        genre_part = "/genre=" + *genre;
    }
    return fmt::format("https://{}/{}/rss/{}/limit=100{}/json", store_hosts.apple_itunes, country,
                       chart_feed_name(kind), genre_part);
}

std::optional<core::AppInfo> read_chart_entry(const json& entry) {
    const std::string* id = text_at(entry, {"id", "attributes", "im:id"});
    const std::string* name = text_at(entry, {"im:name", "label"});
    if (id == nullptr || name == nullptr) {
        return std::nullopt;
    }
    core::AppInfo app;
    app.store = core::Store::ios;
    app.key = *id;
    app.name = *name;
    if (const std::string* artist = text_at(entry, {"im:artist", "label"})) {
        app.developer = *artist;
    }
    // Only the last image of the list is used. The check for an empty array must come first,
    // because back() on one is undefined.
    if (const json* images = member(&entry, "im:image");
        images != nullptr && images->is_array() && !images->empty()) {
        if (const std::string* image = text_at(images->back(), {"label"})) {
            app.icon = artwork_url(*image, icon_size, icon_size);
        }
    }
    const std::string* amount = text_at(entry, {"im:price", "attributes", "amount"});
    // A zero amount wins over the label, so "0.00" becomes "Free" whatever text the feed shows.
    // With a missing or non-zero amount the label is taken as it stands, and without a label the
    // price is left alone.
    if (amount != nullptr && zero_amount(*amount)) {
        app.price = "Free";
    } else if (const std::string* label = text_at(entry, {"im:price", "label"})) {
        app.price = *label;
    }
    if (const std::string* bundle = text_at(entry, {"id", "attributes", "im:bundleId"})) {
        app.bundle_id = *bundle;
    }
    if (const std::string* released = text_at(entry, {"im:releaseDate", "label"})) {
        app.released = *released;
    }
    const std::string* genre = text_at(entry, {"category", "attributes", "im:id"});
    const std::string* label = text_at(entry, {"category", "attributes", "label"});
    // A category needs both its id and its label; with one missing, none is added.
    if (genre != nullptr && label != nullptr) {
        app.categories.push_back(genre_category(*genre, *label));
    }
    return app;
}

// Apps keep the order of the feed, but a skipped entry leaves no gap: if the second of three
// cannot be read, the third lands at index 1. An index is therefore not a sure chart position.
StoreResult<std::vector<core::AppInfo>> read_chart(std::string_view body) {
    auto document = TRY(parse_feed(body));
    std::vector<core::AppInfo> apps;
    for (const json* entry : feed_entries(document)) {
        if (auto app = read_chart_entry(*entry)) {
            apps.push_back(std::move(*app));
        }
    }
    return apps;
}

}  // namespace velmora::stores
