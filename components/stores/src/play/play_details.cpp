/*
 * Turns the text of a Google Play app page into a PageRead. play_data_blocks cuts the JSON out of
 * the page's script calls, read_play_page picks the block that describes the package and looks up
 * each field by a pointer from the rules, and the reviews are sought in all blocks. Only a missing
 * details block or name fails the read; other fields that cannot be read are left out. The lookups
 * return pointers into the block vector, which must stay alive and unchanged while they are used.
 */
#include "velmora/stores/play/play_details.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "read/text_util.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/json_pointer.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// Accepts null and returns null for a non-array or an index past the end, so calls can be chained
// on optional data without checks in between.
const json* item(const json* value, std::size_t index) {
    if (value == nullptr || !value->is_array() || index >= value->size()) {
        return nullptr;
    }
    return &(*value)[index];
}

bool is_string(const json* value) {
    return value != nullptr && value->is_string();
}

std::optional<std::int64_t> signed_integer(const json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // The unsigned case comes first because nlohmann's is_number_integer is true for unsigned
    // numbers too, and reading one above the int64 maximum as signed would change its value.
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<std::string> html_field(const json* value) {
    auto text = non_empty_trimmed(value);
    if (!text) {
        return std::nullopt;
    }
    return html_to_text(*text);
}

// Expects six slots and ignores slot 0. Slot n holds the count for n stars as its second element,
// and the result runs from five stars down: slot 5 goes to stars[0], slot 1 to stars[4]. A bucket
// that cannot be read counts as 0, while a wrong outer shape gives no counts at all.
std::optional<core::StarCounts> read_stars(const json* value) {
    if (value == nullptr || !value->is_array() || value->size() != 6) {
        return std::nullopt;
    }
    core::StarCounts stars{};
    // n is unsigned, so the loop has to end at 1; a condition of n >= 0 would never turn false.
    for (std::size_t n = 5; n >= 1; --n) {
        const json* bucket = item(value, n);
        std::uint64_t count = 0;
        if (bucket != nullptr && bucket->is_array() && bucket->size() >= 2) {
            count = unsigned_integer(&(*bucket)[1]).value_or(0);
        }
        stars[5 - n] = count;
    }
    return stars;
}

// A value that looks like a review entry of a Google Play review list.
bool looks_like_review(const json& value) {
    if (!value.is_array() || value.size() < 5 || !value[0].is_string()) {
        return false;
    }
    const json& author = value[1];
    if (!author.is_array() || author.empty() || !author[0].is_string()) {
        return false;
    }
    // Element 2 must be an integer from 1 to 5. read_play_review depends on this when it
    // dereferences the number and narrows it to eight bits.
    auto stars = signed_integer(&value[2]);
    return stars && *stars >= 1 && *stars <= 5 && value[4].is_string();
}

// Only the first entry is tested here; read_play_review later drops single entries that do not
// fit.
bool is_review_block(const json& block) {
    const json* list = item(&block, 0);
    return list != nullptr && list->is_array() && !list->empty() && looks_like_review((*list)[0]);
}

std::vector<StoreReview> reviews_of_blocks(const std::vector<json>& blocks) {
    const json* best = nullptr;
    for (const auto& block : blocks) {
        // The longest review list wins, and on equal length the later block does. The shape test
        // must run first, as it proves that block[0] exists.
        if (is_review_block(block) && (best == nullptr || block[0].size() >= best->size())) {
            best = &block[0];
        }
    }
    std::vector<StoreReview> reviews;
    if (best == nullptr) {
        return reviews;
    }
    for (const auto& entry : *best) {
        if (auto review = read_play_review(entry)) {
            reviews.push_back(std::move(*review));
        }
    }
    return reviews;
}

}  // namespace

// Accepts fewer than 200 characters, at least one dot, and only ASCII letters, digits and
// underscores between the dots. "com.example" passes; ".com", "com..example" and "com." fail
// because a part is empty.
bool is_play_package(std::string_view text) {
    if (text.size() >= 200 || text.find('.') == std::string_view::npos) {
        return false;
    }
    // Characters seen since the last dot; zero at a dot or at the end means an empty part.
    std::size_t part = 0;
    for (char c : text) {
        if (c == '.') {
            if (part == 0) {
                return false;
            }
            part = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_') {
            ++part;
        } else {
            return false;
        }
    }
    return part > 0;
}

std::vector<json> play_data_blocks(std::string_view page) {
    // The literal parts of
    // (?s)AF_initDataCallback\(\{key: 'ds:\d+', hash: '[^']*', data:(.*?), sideChannel: \{\}\}\);
    // matched by hand: one pass over the page, the data part ending at the first terminator.
    static constexpr std::string_view opening = "AF_initDataCallback({key: 'ds:";
    static constexpr std::string_view hash = "', hash: '";
    static constexpr std::string_view data = "', data:";
    static constexpr std::string_view closing = ", sideChannel: {}});";
    std::vector<json> blocks;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = page.find(opening, pos);
        if (start == std::string_view::npos) {
            break;
        }
        // After a failed match the search resumes one character further on, so an opening that
        // begins inside the rejected text is still found. A complete call moves pos past its
        // terminator instead.
        pos = start + 1;
        std::size_t i = start + opening.size();
        std::size_t digits = i;
        while (i < page.size() && page[i] >= '0' && page[i] <= '9') {
            ++i;
        }
        if (i == digits || page.substr(i, hash.size()) != hash) {
            continue;
        }
        // The hash may be any text without a quote, so the next quote has to be the one that
        // begins the data label.
        std::size_t quote = page.find('\'', i + hash.size());
        if (quote == std::string_view::npos || page.substr(quote, data.size()) != data) {
            continue;
        }
        std::size_t begin = quote + data.size();
        std::size_t end = page.find(closing, begin);
        if (end == std::string_view::npos) {
            break;  // no later call can be complete either
        }
        // Read as every outside text is: a block nested past the limit is passed over before
        // anything deeper is built.
        if (auto value = core::parse_json_value(page.substr(begin, end - begin))) {
            blocks.push_back(std::move(*value));
        }
        pos = end + closing.size();
    }
    return blocks;
}

// Line-breaking tags become newlines before the other tags are removed, or the breaks would be
// lost. Entities are decoded last, so a "<" that comes from an entity is not taken for the start
// of a tag. For example, "a<br>b <> <i>c</i>" becomes "a", a newline, then "b <> c".
std::string html_to_text(std::string_view html) {
    std::string text(html);
    replace_all(text, "<br>", "\n");
    replace_all(text, "<br/>", "\n");
    replace_all(text, "</p>", "\n");
    // Tags: "<", one or more characters other than ">", then ">".
    std::string stripped;
    stripped.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('<', i);
        if (open == std::string::npos) {
            break;
        }
        std::size_t close = text.find('>', open + 1);
        // A "<" that is never closed is plain text; the append after the loop keeps it and all
        // that follows.
        if (close == std::string::npos) {
            break;
        }
        if (close == open + 1) {  // "<>" is no tag
            // Copies up to and including the "<" and goes on at the ">", which is then copied as
            // ordinary text.
            stripped.append(text, i, open + 1 - i);
            i = open + 1;
            continue;
        }
        stripped.append(text, i, open - i);
        i = close + 1;
    }
    stripped.append(text, i);
    return std::string(trim_unicode(decode_entities(stripped)));
}

// A tag is an array that starts with a string followed by an array. Names are added in the order
// met, and one already in the list, even from before the call, is not added again.
void collect_play_tags(const json& value, std::vector<std::string>& tags) {
    visit_arrays(value, [&](const json& array) {
        if (array.size() >= 2 && array[0].is_string() && array[1].is_array()) {
            const auto& name = array[0].get_ref<const std::string&>();
            if (std::find(tags.begin(), tags.end(), name) == tags.end()) {
                tags.push_back(name);
            }
            return false;  // a tag: not searched further
        }
        return true;
    });
}

std::optional<StoreReview> read_play_review(const json& entry) {
    // This check makes the unguarded reads of elements 0, 2 and 4 below valid; elements past those
    // are optional and go through item.
    if (!looks_like_review(entry)) {
        return std::nullopt;
    }
    StoreReview review;
    review.key = entry[0].get<std::string>();
    review.stars = static_cast<std::uint8_t>(*signed_integer(&entry[2]));
    review.body = entry[4].get<std::string>();
    if (const json* version = item(&entry, 10); is_string(version)) {
        review.version = version->get<std::string>();
    }
    if (const json* when = item(&entry, 5); when != nullptr && when->is_array() && !when->empty()) {
        if (auto seconds = signed_integer(&(*when)[0])) {
            review.time = core::rfc3339_text(*seconds).value_or("");
        }
    }
    if (auto votes = unsigned_integer(item(&entry, 6))) {
        // Clamped first, because a plain cast would wrap a count above the 32-bit maximum to a
        // small number.
        review.votes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*votes, std::numeric_limits<std::uint32_t>::max()));
    }
    return review;
}

std::string play_app_url(std::string_view package) {
    std::string url = "https://";
    url += store_hosts.play_web;
    url += "/store/apps/details?id=";
    url += package;
    return url;
}

std::string play_page_address(std::string_view package, std::string_view country) {
    std::string_view hl = "en";
    if (const core::Country* row = core::country_by_code(country)) {
        // Keeps the language without its region: "pt-BR" gives "pt". Without a "-", find returns
        // npos and substr keeps the whole text. A country not in the table keeps "en".
        hl = std::string_view(row->lang).substr(0, row->lang.find('-'));
    }
    std::string gl(country);
    for (char& c : gl) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return play_app_url(package) + "&hl=" + std::string(hl) + "&gl=" + gl;
}

StoreResult<PageRead> read_play_page(std::string_view page, std::string_view package,
                                     const Rules& rules) {
    std::vector<json> blocks = play_data_blocks(page);
    const json* chosen = nullptr;
    for (const auto& block : blocks) {
        if (string_at(block, rules.play_root_key_test) == nullptr) {
            continue;
        }
        const std::string* named = string_at(block, "/1/2/77/0");
        // A block that names another package is passed over, while one that names none is
        // accepted. The first match ends the search, so block order matters.
        if (named == nullptr || *named == package) {
            chosen = &block;
            break;
        }
    }
    const json* root = chosen == nullptr ? nullptr : resolve_pointer(*chosen, "/1/2");
    if (root == nullptr) {
        return std::unexpected(StoreError::unreadable("no details block"));
    }
    const PlayPaths& paths = rules.play;
    // The paths in the rules are relative to root, not to the whole block. A path that leads
    // nowhere gives null, which the field readers below accept.
    auto at = [&](const std::string& pointer) { return resolve_pointer(*root, pointer); };

    auto name = non_empty_trimmed(at(paths.title));
    if (!name) {
        return std::unexpected(StoreError::unreadable("no name"));
    }
    PageRead read;
    core::AppInfo& info = read.info;
    info.store = core::Store::play;
    info.key = std::string(package);
    info.name = std::move(*name);
    info.subtitle = html_field(at(paths.short_text));
    info.developer = non_empty_trimmed(at(paths.developer)).value_or("");
    info.developer_id = non_empty_trimmed(at(paths.developer_id));
    if (auto icon = non_empty_trimmed(at(paths.icon))) {
        info.icon = *icon + "=w256";
    }
    info.url = play_app_url(package);
    if (const json* rating = at(paths.rating); rating != nullptr && rating->is_number()) {
        info.rating = rating->get<double>();
    }
    info.ratings = unsigned_integer(at(paths.ratings));
    info.stars = read_stars(at(paths.stars));
    if (const json* category = at(paths.category);
        is_string(item(category, 0)) && is_string(item(category, 2))) {
        info.categories.push_back(
            {.id = (*category)[2].get<std::string>(), .name = (*category)[0].get<std::string>()});
    }
    if (const json* tags = at(paths.tags)) {
        collect_play_tags(*tags, info.tags);
    }
    info.version = non_empty_trimmed(at(paths.version));
    if (auto seconds = signed_integer(at(paths.updated))) {
        info.updated = core::rfc3339_text(*seconds);
    }
    info.description = html_field(at(paths.description));
    info.whats_new = html_field(at(paths.whats_new));
    if (const json* shots = at(paths.shots); shots != nullptr && shots->is_array()) {
        for (const auto& shot : *shots) {
            // A screenshot without an address is skipped and the rest keep their order.
            if (const std::string* address = string_at(shot, "/3/2")) {
                info.screenshots.push_back(*address + "=w600-h1300");
            }
        }
    }
    info.installs = non_empty_trimmed(at(paths.installs));
    // Reads from all blocks, not just the chosen one, since the reviews may sit in a block of
    // their own.
    read.reviews = reviews_of_blocks(blocks);
    return read;
}

}  // namespace velmora::stores
