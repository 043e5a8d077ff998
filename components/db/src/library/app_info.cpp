/*
 * Writes app records as JSON text and reads them back. The writer appends each key by hand in a
 * fixed order, giving null for values that are absent. The reader pulls values from a strict
 * reader, accepts the keys in any order, passes over unknown ones and reports repeated ones. Both
 * sides must agree on key names and value forms, so a new field needs a line in the writer, an
 * entry in `keys` and a case in `read_app_info`.
 */
#include "velmora/db/library/app_info.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/core/json/strict_json.hpp"
#include "velmora/core/stores/store.hpp"

namespace velmora::db {

using core::AppInfo;
using core::Category;
using core::StarCounts;
using core::Store;

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

void append_u64(std::string& out, std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 bytes are enough and the result of `to_chars`
    // needs no error check. No terminator is written, so the text ends at `r.ptr`.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_opt_string(std::string& out, const std::optional<std::string>& v) {
    if (v)
        append_json_string(out, *v);
    else
        out += "null";
}

void append_opt_u64(std::string& out, const std::optional<std::uint64_t>& v) {
    if (v)
        append_u64(out, *v);
    else
        out += "null";
}

// An empty list gives `[]`, not null.
void append_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        append_json_string(out, items[i]);
    }
    out += ']';
}

// The numbers are written by position, for example `[1,0,2,5,9]`; a zero is kept, since
// `read_opt_stars` wants the full length.
void append_stars(std::string& out, const StarCounts& stars) {
    out += '[';
    for (std::size_t i = 0; i < stars.size(); ++i) {
        if (i)
            out += ',';
        append_u64(out, stars[i]);
    }
    out += ']';
}

}  // namespace

// The same form as the "stars" value inside a full record, for callers that store the counts by
// themselves.
std::string stars_json(const StarCounts& stars) {
    std::string out;
    append_stars(out, stars);
    return out;
}

std::string string_list_json(const std::vector<std::string>& items) {
    std::string out;
    append_list(out, items);
    return out;
}

// The pieces carry their own commas and quotes: each literal closes the value before it and opens
// the next key. When a field is added, its leading comma belongs to its own literal.
std::string app_info_json(const AppInfo& a) {
    std::string out;
    // One allocation up front for the common case; the description is counted apart because it can
    // be long. This is a guess at the size, not a limit.
    out.reserve(512 + (a.description ? a.description->size() : 0));
    out += "{\"store\":";
    out += a.store == Store::play ? "\"play\"" : "\"ios\"";
    out += ",\"key\":";
    append_json_string(out, a.key);
    out += ",\"name\":";
    append_json_string(out, a.name);
    out += ",\"subtitle\":";
    append_opt_string(out, a.subtitle);
    out += ",\"developer\":";
    append_json_string(out, a.developer);
    out += ",\"developerId\":";
    append_opt_string(out, a.developer_id);
    out += ",\"icon\":";
    append_opt_string(out, a.icon);
    out += ",\"url\":";
    append_opt_string(out, a.url);
    out += ",\"price\":";
    append_opt_string(out, a.price);
    out += ",\"rating\":";
    // JSON has no form for NaN or infinity, so a rating that is not finite is written as null and
    // reads back as absent.
    if (a.rating && std::isfinite(*a.rating))
        out += json_double(*a.rating);
    else
        out += "null";
    out += ",\"ratings\":";
    append_opt_u64(out, a.ratings);
    out += ",\"stars\":";
    if (a.stars)
        append_stars(out, *a.stars);
    else
        out += "null";
    out += ",\"categories\":[";
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"id\":";
        append_json_string(out, a.categories[i].id);
        out += ",\"name\":";
        append_json_string(out, a.categories[i].name);
        out += '}';
    }
    // This literal also closes the categories array opened before the loop, which is why it starts
    // with a bracket.
    out += "],\"tags\":";
    append_list(out, a.tags);
    out += ",\"version\":";
    append_opt_string(out, a.version);
    out += ",\"updated\":";
    append_opt_string(out, a.updated);
    out += ",\"released\":";
    append_opt_string(out, a.released);
    out += ",\"description\":";
    append_opt_string(out, a.description);
    out += ",\"whatsNew\":";
    append_opt_string(out, a.whats_new);
    out += ",\"screenshots\":";
    append_list(out, a.screenshots);
    out += ",\"ipadScreenshots\":";
    append_list(out, a.ipad_screenshots);
    out += ",\"languages\":";
    append_list(out, a.languages);
    out += ",\"sizeBytes\":";
    append_opt_u64(out, a.size_bytes);
    out += ",\"installs\":";
    append_opt_string(out, a.installs);
    out += ",\"bundleId\":";
    append_opt_string(out, a.bundle_id);
    out += ",\"minOs\":";
    append_opt_string(out, a.min_os);
    out += ",\"age\":";
    append_opt_string(out, a.age);
    out += ",\"iap\":";
    // Three outcomes: true, false, and null when it is not known.
    out += a.iap ? (*a.iap ? "true" : "false") : "null";
    out += '}';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

using core::StrictJsonReader;

// Looks at the next character before reading, so a value that is no string is reported with the
// two accepted words. The match is exact: "iOS" is refused.
Store read_store(StrictJsonReader& r) {
    if (r.peek_value() != '"')
        r.wrong_value("`ios` or `play`");
    std::string v = r.read_string();
    if (v == "ios")
        return Store::ios;
    if (v == "play")
        return Store::play;
    // No return follows, so this relies on `fail` never coming back.
    r.fail(core::store_unknown_variant(v));
}

std::vector<std::string> read_string_list(StrictJsonReader& r) {
    r.begin_array("a sequence");
    std::vector<std::string> out;
    // `first` is shared with `next_element` across the rounds, so it has to live outside the loop;
    // the object readers use it the same way with `next_key`.
    bool first = true;
    while (r.next_element(first))
        out.push_back(r.read_string());
    r.end_array();
    return out;
}

// Null means the counts are absent; an array must have exactly as many numbers as `StarCounts`
// holds.
std::optional<StarCounts> read_opt_stars(StrictJsonReader& r) {
    static constexpr std::string_view expected = "an array of length 5";
    if (r.take_null())
        return std::nullopt;
    r.begin_array(expected);
    StarCounts stars{};
    std::size_t count = 0;
    bool first = true;
    while (r.next_element(first)) {
        if (count < stars.size())
            stars[count] = r.read_u64();
        else
            r.skip_value();
        ++count;
    }
    r.end_array();
    if (count != stars.size())
        r.invalid_length(count, expected);
    return stars;
}

// The flags catch a repeated key; a key that is absent leaves its field empty. Each value is read
// after its colon, and an unknown key's value must be skipped too, or the reader would stand in
// the wrong place for the next key.
Category read_category(StrictJsonReader& r) {
    r.begin_object("struct Category");
    Category cat;
    bool seen_id = false;
    bool seen_name = false;
    bool first = true;
    while (auto key = r.next_key(first)) {
        if (*key == "id") {
            if (seen_id)
                r.duplicate(*key);
            r.colon();
            seen_id = true;
            cat.id = r.read_string();
        } else if (*key == "name") {
            if (seen_name)
                r.duplicate(*key);
            r.colon();
            seen_name = true;
            cat.name = r.read_string();
        } else {
            r.colon();
            r.skip_value();
        }
    }
    r.end_object();
    return cat;
}

std::vector<Category> read_categories(StrictJsonReader& r) {
    r.begin_array("a sequence");
    std::vector<Category> out;
    bool first = true;
    while (r.next_element(first))
        out.push_back(read_category(r));
    r.end_array();
    return out;
}

// The 28 keys in record order.
constexpr std::array<std::string_view, 28> keys{
    "store",           "key",       "name",        "subtitle", "developer",
    "developerId",     "icon",      "url",         "price",    "rating",
    "ratings",         "stars",     "categories",  "tags",     "version",
    "updated",         "released",  "description", "whatsNew", "screenshots",
    "ipadScreenshots", "languages", "sizeBytes",   "installs", "bundleId",
    "minOs",           "age",       "iap"};

AppInfo read_app_info(StrictJsonReader& r) {
    r.begin_object("struct AppInfo");
    AppInfo a;
    // One flag per entry of `keys`, at the same index.
    std::array<bool, keys.size()> seen{};
    bool first = true;
    while (auto key = r.next_key(first)) {
        // `keys.size()` stands for "not found", as no real index reaches it. The search is linear,
        // over a short fixed table.
        std::size_t field = keys.size();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == *key) {
                field = k;
                break;
            }
        }
        // Unknown keys are skipped before the flags are touched, so a record with extra fields
        // still reads, and repeats of an unknown key are not reported.
        if (field == keys.size()) {
            r.colon();
            r.skip_value();
            continue;
        }
        if (seen[field])
            r.duplicate(*key);
        seen[field] = true;
        r.colon();
        // The case numbers are positions in `keys`: "store" is 0, "rating" 9 and "iap" 27.
        // Inserting a key in the middle shifts the cases after it, and the compiler would not
        // notice where the types agree.
        switch (field) {
            case 0:
                a.store = read_store(r);
                break;
            case 1:
                a.key = r.read_string();
                break;
            case 2:
                a.name = r.read_string();
                break;
            case 3:
                a.subtitle = r.read_opt_string();
                break;
            case 4:
                a.developer = r.read_string();
                break;
            case 5:
                a.developer_id = r.read_opt_string();
                break;
            case 6:
                a.icon = r.read_opt_string();
                break;
            case 7:
                a.url = r.read_opt_string();
                break;
            case 8:
                a.price = r.read_opt_string();
                break;
            case 9:
                a.rating = r.read_opt_f64();
                break;
            case 10:
                a.ratings = r.read_opt_u64();
                break;
            case 11:
                a.stars = read_opt_stars(r);
                break;
            case 12:
                a.categories = read_categories(r);
                break;
            case 13:
                a.tags = read_string_list(r);
                break;
            case 14:
                a.version = r.read_opt_string();
                break;
            case 15:
                a.updated = r.read_opt_string();
                break;
            case 16:
                a.released = r.read_opt_string();
                break;
            case 17:
                a.description = r.read_opt_string();
                break;
            case 18:
                a.whats_new = r.read_opt_string();
                break;
            case 19:
                a.screenshots = read_string_list(r);
                break;
            case 20:
                a.ipad_screenshots = read_string_list(r);
                break;
            case 21:
                a.languages = read_string_list(r);
                break;
            case 22:
                a.size_bytes = r.read_opt_u64();
                break;
            case 23:
                a.installs = r.read_opt_string();
                break;
            case 24:
                a.bundle_id = r.read_opt_string();
                break;
            case 25:
                a.min_os = r.read_opt_string();
                break;
            case 26:
                a.age = r.read_opt_string();
                break;
            case 27:
                a.iap = r.read_opt_bool();
                break;
        }
    }
    r.end_object();
    // The first three keys, "store", "key" and "name", are required, so they must stay at the
    // front of the table. The others may be absent and keep their defaults: an empty optional,
    // list or string.
    for (std::size_t k = 0; k < 3; ++k)
        if (!seen[k])
            r.missing(keys[k]);
    return a;
}

}  // namespace

// Failures inside the readers above come back as the error of this result, so a caller gets a
// whole record or none.
core::Result<AppInfo, AppInfoReadError> parse_app_info(std::string_view text) {
    return core::read_strict_json(text, read_app_info);
}

}  // namespace velmora::db
