/*
 * Turns the HTML of an App Store web page into app data. read_app_page cuts the JSON out of one
 * script element, parses it, steps to a root value and resolves the paths given by its rules
 * against that root. A missing script, unparsable JSON, a missing root or a missing name ends the
 * read with an error, while other absent parts just leave their fields unset or their lists empty.
 * The helpers keep no state between calls and work on pointers into the parsed tree, so that tree
 * has to outlive them.
 */
#include "velmora/stores/apple/apple_page.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "read/text_util.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/json_pointer.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// A JSON number as a whole count: rounded half away from zero, negative to 0, capped at the
// unsigned 64-bit maximum.
std::uint64_t whole_count(const json& value) {
    // Tested first because is_number_integer is also true for unsigned values: one above the
    // signed 64-bit maximum would turn negative in the next branch and come out as 0.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        return v < 0 ? 0 : static_cast<std::uint64_t>(v);
    }
    double v = std::round(value.get<double>());
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(v > 0)) {
        return 0;
    }
    // The constant is 2^64. A double cannot hold 2^64 - 1 exactly, and casting a double of 2^64 or
    // more to a 64-bit integer is undefined, so the cap has to come before the cast.
    if (v >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(v);
}

// The page's own average is stored first and serves as a fallback: a usable star histogram further
// down overwrites it with a finer value. Fields with no usable source keep what info already held.
void read_ratings(const json* r, core::AppInfo& info) {
    if (const json* average = member(r, "ratingAverage"); average && average->is_number()) {
        info.rating = average->get<double>();
    }
    if (const json* total = member(r, "totalNumberOfRatings"); total && total->is_number()) {
        info.ratings = whole_count(*total);
    }
    const json* counts = member(r, "ratingCounts");
    if (counts == nullptr || !counts->is_array() || counts->size() != 5) {
        return;
    }
    core::StarCounts stars{};
    double sum = 0;
    double weighted = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const json& count = (*counts)[i];
        // A count that is not a number becomes 0 rather than being dropped, so the other counts
        // keep their star positions.
        stars[i] = count.is_number() ? whole_count(count) : 0;
        sum += static_cast<double>(stars[i]);
        // Index 0 holds the five-star count and index 4 the one-star count. Counts of 70, 20, 5, 3
        // and 2 give 350 + 80 + 15 + 6 + 2 = 453 over a sum of 100, a rating of 4.53.
        weighted += static_cast<double>(5 - i) * static_cast<double>(stars[i]);
    }
    info.stars = stars;
    // A histogram of zeros keeps the average read above and avoids dividing by zero.
    if (sum > 0) {
        // Rounds to five decimals: 14 / 3 becomes 4.66667.
        info.rating = std::round(weighted / sum * 100000.0) / 100000.0;
    }
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The version in a release-notes subtitle such as "Version 4.2 beta": the last word holding an
// ASCII digit, without any non-ASCII characters it starts with (direction marks).
std::optional<std::string> version_in(std::string_view subtitle) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::optional<std::size_t> word;
    while (i < subtitle.size()) {
        // next_char moves i past the character, so its start is saved first; a word then ends
        // before a blank of any byte length.
        const std::size_t at = i;
        const bool blank = core::is_white_space(core::next_char(subtitle, i));
        if (blank && word) {
            words.push_back(subtitle.substr(*word, at - *word));
            word.reset();
        } else if (!blank && !word) {
            word = at;
        }
    }
    // A word that runs to the end of the text has no blank after it to close it in the loop.
    if (word) {
        words.push_back(subtitle.substr(*word));
    }
    // Searched from the back: in "Version 4.2 beta" the word "beta" has no digit, so "4.2" is the
    // answer.
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        std::string_view w = *it;
        // Lead and continuation bytes of a UTF-8 character are all 0x80 or above, so whole
        // characters are removed, never a part of one.
        while (!w.empty() && static_cast<unsigned char>(w.front()) >= 0x80) {
            w.remove_prefix(1);
        }
        for (char c : w) {
            if (is_ascii_digit(c)) {
                return std::string(w);
            }
        }
    }
    return std::nullopt;
}

// Has three answers: true when a sign of in-app purchases is found, false when the information
// value exists without one, and none when there is nothing to judge by.
std::optional<bool> read_iap(const json& root, const std::string& information) {
    // The presence of either shelf is enough; its contents are not looked at.
    if (resolve_pointer(root, "/shelfMapping/subscriptions") != nullptr ||
        resolve_pointer(root, "/shelfMapping/inAppPurchases") != nullptr) {
        return true;
    }
    const json* info = resolve_pointer(root, information);
    if (info == nullptr) {
        return std::nullopt;
    }
    if (info->is_array()) {
        for (const auto& item : *info) {
            const json* title = member(&item, "title");
            if (title != nullptr && title->is_string() &&
                title->get_ref<const std::string&>().find("In-App") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string app_page_address(std::string_view id, std::string_view country) {
    return fmt::format("https://{}/{}/app/id{}", store_hosts.apple_web, country, id);
}

// The result is a view into page and is valid only as long as page's text is. An element with
// nothing in it gives an empty view, which differs from none.
std::optional<std::string_view> find_script(std::string_view page, std::string_view script_id) {
    static constexpr std::string_view open = "<script";
    static constexpr std::string_view close = "</script>";
    const std::string attribute = fmt::format("id=\"{}\"", script_id);
    std::size_t start = page.find(open);
    while (start != std::string_view::npos) {
        // [^>]* before the attribute: it must lie in this tag. The greedy match takes its last
        // place there; the tag then runs to the next ">".
        std::size_t from = start + open.size();
        std::size_t tag_end = page.find('>', from);
        std::size_t limit = tag_end == std::string_view::npos ? page.size() : tag_end;
        // The window reaches attribute.size() past the first ">", so an attribute that starts
        // inside the tag is matched whole even if the id itself contains ">".
        std::string_view tag = page.substr(from, limit - from + attribute.size());
        std::size_t at = tag.rfind(attribute);
        if (at == std::string_view::npos || from + at > limit) {
            if (tag_end == std::string_view::npos) {
                return std::nullopt;  // no later tag is closed either
            }
            // Every later "<script" before this ">" shares the same ">", so its tag is a tail
            // of this one and holds no attribute either: the scan goes on after the ">", and
            // each part of the page is searched once.
            start = page.find(open, tag_end);
            continue;
        }
        at += from;
        // The search starts behind the attribute, so a ">" inside the id is not taken for the end
        // of the tag.
        std::size_t gt = page.find('>', at + attribute.size());
        if (gt == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t end = page.find(close, gt + 1);
        if (end == std::string_view::npos) {
            return std::nullopt;  // no later element can be closed either
        }
        return page.substr(gt + 1, end - gt - 1);
    }
    return std::nullopt;
}

// Keeps the page's order and skips items without a template text. A missing list and an empty one
// give the same empty result.
std::vector<std::string> read_screenshots(const json& root, std::string_view pointer) {
    std::vector<std::string> shots;
    const json* items = resolve_pointer(root, pointer);
    if (items == nullptr || !items->is_array()) {
        return shots;
    }
    for (const auto& item : *items) {
        const json* tmpl = member(member(&item, "screenshot"), "template");
        if (tmpl != nullptr && tmpl->is_string()) {
            shots.push_back(
                artwork_url(tmpl->get_ref<const std::string&>(), shot_width, shot_height));
        }
    }
    return shots;
}

// An entry needs both an id and a title written as JSON strings; a numeric id is refused. The
// other fields are optional.
std::optional<core::AppInfo> read_shelf_app(const json& item) {
    const json* id = member(&item, "adamId");
    const json* title = member(&item, "title");
    if (id == nullptr || !id->is_string() || title == nullptr || !title->is_string()) {
        return std::nullopt;
    }
    core::AppInfo app;
    app.store = core::Store::ios;
    app.key = id->get<std::string>();
    app.name = title->get<std::string>();
    app.subtitle = non_empty_text(member(&item, "developerTagline"));
    if (const json* tmpl = member(member(&item, "icon"), "template"); tmpl && tmpl->is_string()) {
        app.icon = artwork_url(tmpl->get_ref<const std::string&>(), icon_size, icon_size);
    }
    if (const json* rating = member(&item, "rating"); rating && rating->is_number()) {
        app.rating = rating->get<double>();
    }
    if (const json* bundle = member(&item, "bundleId"); bundle && bundle->is_string()) {
        app.bundle_id = bundle->get<std::string>();
    }
    return app;
}

std::vector<core::AppInfo> read_app_shelf(const json& root, std::string_view pointer) {
    std::vector<core::AppInfo> apps;
    const json* items = resolve_pointer(root, pointer);
    if (items == nullptr || !items->is_array()) {
        return apps;
    }
    // An entry that read_shelf_app refuses is left out without losing the rest of the shelf.
    for (const auto& item : *items) {
        if (auto app = read_shelf_app(item)) {
            apps.push_back(std::move(*app));
        }
    }
    return apps;
}

StoreResult<PageRead> read_app_page(std::string_view page, std::string_view id,
                                    const Rules& rules) {
    auto script = find_script(page, rules.apple_script_id);
    if (!script) {
        return std::unexpected(StoreError::unreadable("no data block"));
    }
    // Owns every node that root and the pointers resolved below refer to, so it must stay alive
    // and unchanged until the last field is read.
    json document;
    std::string error;
    if (!parse_json(*script, document, error)) {
        return std::unexpected(StoreError::unreadable(std::move(error)));
    }
    // The paths used from here on are relative to this value, not to the whole document.
    const json* root = resolve_pointer(document, rules.apple_root);
    if (root == nullptr) {
        return std::unexpected(StoreError::unreadable("data block moved"));
    }
    const ApplePaths& paths = rules.apple;
    // The only app field the page must supply. It is trimmed first, so a name of blanks counts as
    // missing.
    auto name = non_empty_trimmed(resolve_pointer(*root, paths.title));
    if (!name) {
        return std::unexpected(StoreError::unreadable("no name"));
    }
    PageRead read;
    // A reference into read, so filling info fills the value returned at the end.
    core::AppInfo& info = read.info;
    info.store = core::Store::ios;
    // The key is the id the caller asked for, not one taken from the page.
    info.key = std::string(id);
    info.name = std::move(*name);
    info.subtitle = non_empty_trimmed(resolve_pointer(*root, paths.tagline));
    if (auto icon = non_empty_trimmed(resolve_pointer(*root, paths.icon))) {
        info.icon = artwork_url(*icon, icon_size, icon_size);
    }
    info.description = non_empty_trimmed(resolve_pointer(*root, paths.description));
    if (const json* ratings = resolve_pointer(*root, paths.ratings)) {
        read_ratings(ratings, info);
    }
    // The notes text and the version are read independently, so either can be set without the
    // other.
    if (const json* notes = resolve_pointer(*root, paths.whats_new)) {
        if (const json* text = member(notes, "text"); text && text->is_string()) {
            info.whats_new = text->get<std::string>();
        }
        if (const json* sub = member(notes, "primarySubtitle"); sub && sub->is_string()) {
            info.version = version_in(sub->get_ref<const std::string&>());
        }
    }
    info.iap = read_iap(*root, paths.information);
    info.screenshots = read_screenshots(*root, paths.phone_shots);
    info.ipad_screenshots = read_screenshots(*root, paths.pad_shots);
    read.similar = read_app_shelf(*root, paths.similar);
    read.by_developer = read_app_shelf(*root, paths.by_developer);
    return read;
}

}  // namespace velmora::stores
