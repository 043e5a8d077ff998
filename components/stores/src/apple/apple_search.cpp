/*
 * Builds the addresses of iTunes search and lookup requests and turns their JSON answers into app
 * records. The reading code is written as templates over a value view, so the same field rules
 * serve simdjson's tape and nlohmann's tree. read_itunes_results tries the tape first and reads
 * the body again as a tree only if simdjson refuses it, which is where the parse error text comes
 * from. In both cases read_results walks the list and read_entry accepts or drops one entry at a
 * time.
 */
#include "velmora/stores/apple/apple_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "apple/itunes_results.hpp"
#include "read/json_views.hpp"
#include "read/text_util.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// Maps a lower-case country code to a ready-made query suffix, with its leading "&", so it can be
// appended to an address as it is. Countries may share a language, as "de" and "at" do. The array
// size is part of the type and has to change with the number of rows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> languages = {{
    {"tr", "&lang=tr_tr"}, {"de", "&lang=de_de"}, {"at", "&lang=de_de"}, {"fr", "&lang=fr_fr"},
    {"es", "&lang=es_es"}, {"mx", "&lang=es_mx"}, {"it", "&lang=it_it"}, {"nl", "&lang=nl_nl"},
    {"jp", "&lang=ja_jp"}, {"kr", "&lang=ko_kr"}, {"cn", "&lang=zh_cn"}, {"tw", "&lang=zh_tw"},
    {"br", "&lang=pt_br"}, {"pt", "&lang=pt_pt"}, {"ru", "&lang=ru_ru"}, {"se", "&lang=sv_se"},
    {"no", "&lang=nb_no"}, {"dk", "&lang=da_dk"}, {"fi", "&lang=fi_fi"}, {"pl", "&lang=pl_pl"},
    {"id", "&lang=id_id"}, {"th", "&lang=th_th"}, {"vn", "&lang=vi_vn"}, {"gr", "&lang=el_gr"},
    {"cz", "&lang=cs_cz"}, {"hu", "&lang=hu_hu"}, {"ro", "&lang=ro_ro"}, {"ua", "&lang=uk_ua"},
}};

// English names by genre id. The id is the key because names repeat: "Music" stands under 6011 and
// 7011, "Sports" under 6004 and 7016.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> genres = {{
    {"6000", "Business"},
    {"6001", "Weather"},
    {"6002", "Utilities"},
    {"6003", "Travel"},
    {"6004", "Sports"},
    {"6005", "Social Networking"},
    {"6006", "Reference"},
    {"6007", "Productivity"},
    {"6008", "Photo & Video"},
    {"6009", "News"},
    {"6010", "Navigation"},
    {"6011", "Music"},
    {"6012", "Lifestyle"},
    {"6013", "Health & Fitness"},
    {"6014", "Games"},
    {"6015", "Finance"},
    {"6016", "Entertainment"},
    {"6017", "Education"},
    {"6018", "Books"},
    {"6020", "Medical"},
    {"6021", "Magazines & Newspapers"},
    {"6022", "Catalogs"},
    {"6023", "Food & Drink"},
    {"6024", "Shopping"},
    {"6026", "Developer Tools"},
    {"6027", "Graphics & Design"},
    {"7001", "Action"},
    {"7002", "Adventure"},
    {"7003", "Casual"},
    {"7004", "Board"},
    {"7005", "Card"},
    {"7006", "Casino"},
    {"7009", "Family"},
    {"7011", "Music"},
    {"7012", "Puzzle"},
    {"7013", "Racing"},
    {"7014", "Role Playing"},
    {"7015", "Simulation"},
    {"7016", "Sports"},
    {"7017", "Strategy"},
    {"7018", "Trivia"},
    {"7019", "Word"},
}};

// The texts of an array, its other items left out; none for any other value.
template <typename Value>
std::vector<std::string> texts_of(const std::optional<Value>& value) {
    std::vector<std::string> texts;
    if (!value) {
        return texts;
    }
    value->for_each_item([&](const Value& item) {
        if (auto text = item.text()) {
            texts.emplace_back(*text);
        }
    });
    return texts;
}

// Takes the address texts of the list and has artwork_url rewrite each one for the common
// screenshot size.
template <typename Value>
std::vector<std::string> screenshots_of(const std::optional<Value>& value) {
    std::vector<std::string> shots = texts_of(value);
    for (auto& shot : shots) {
        shot = artwork_url(shot, shot_width, shot_height);
    }
    return shots;
}

// A text that is not empty, unchanged.
template <typename Value>
std::optional<std::string> non_empty_text_of(const std::optional<Value>& value) {
    std::optional<std::string_view> text;
    if (value) {
        text = value->text();
    }
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return std::string(*text);
}

// An absent member and a value the view does not give as an unsigned integer both end as none, so
// callers need a single check.
template <typename Value>
std::optional<std::uint64_t> unsigned_integer_of(const std::optional<Value>& value) {
    return value ? value->unsigned_integer() : std::nullopt;
}

template <typename Value>
std::optional<double> number_of(const std::optional<Value>& value) {
    return value ? value->number() : std::nullopt;
}

// Pairs the two lists by position and then puts the primary genre first, so callers can take the
// front category as the main one when the answer names a listed primary genre.
template <typename Value>
std::vector<core::Category> categories_of(const Value& entry) {
    std::vector<std::string> ids = texts_of(entry.member("genreIds"));
    std::vector<std::string> names = texts_of(entry.member("genres"));
    std::vector<core::Category> categories;
    // Stops at the shorter list: three ids with two names give two categories.
    for (std::size_t i = 0; i < std::min(ids.size(), names.size()); ++i) {
        categories.push_back(genre_category(ids[i], names[i]));
    }
    if (auto primary = unsigned_integer_of(entry.member("primaryGenreId"));
        primary && categories.size() >= 2) {
        // The primary id is a JSON number while the listed ids are texts, so it is turned into
        // text for the comparison.
        std::string first = fmt::to_string(*primary);
        // Stable, so the other genres keep their order: 6014, 7012, 6016 with primary 6016 becomes
        // 6016, 6014, 7012. A primary id that is not in the list changes nothing.
        std::stable_partition(categories.begin(), categories.end(),
                              [&](const core::Category& c) { return c.id == first; });
    }
    return categories;
}

// Gives none for an entry that is not an app or lacks a usable id or name. The fields set before
// the early return are the ones a ranking needs; all later ones are read only for the full set.
template <typename Value>
std::optional<core::AppInfo> read_entry(const Value& entry, AppFields fields) {
    // Only a kind text that names something else rules an entry out; an entry without a kind goes
    // on to the checks below.
    if (auto kind = entry.member("kind")) {
        if (auto k = kind->text(); k && *k != "software" && *k != "mac-software") {
            return std::nullopt;
        }
    }
    if (!entry.is_object()) {
        return std::nullopt;
    }
    auto track = unsigned_integer_of(entry.member("trackId"));
    auto name = non_empty_text_of(entry.member("trackName"));
    if (!track || !name) {
        return std::nullopt;
    }
    auto text = [&](std::string_view key) { return non_empty_text_of(entry.member(key)); };
    core::AppInfo app;
    app.store = core::Store::ios;
    app.key = fmt::to_string(*track);
    app.name = std::move(*name);
    app.developer = text("artistName").value_or("");
    if (auto artist = unsigned_integer_of(entry.member("artistId"))) {
        app.developer_id = fmt::to_string(*artist);
    }
    // Tried from the largest to the smallest, and the first non-empty address wins.
    for (std::string_view key : {"artworkUrl512", "artworkUrl100", "artworkUrl60"}) {
        if (auto icon = text(key)) {
            app.icon = artwork_url(*icon, icon_size, icon_size);
            break;
        }
    }
    app.rating = number_of(entry.member("averageUserRating"));
    app.ratings = unsigned_integer_of(entry.member("userRatingCount"));
    app.categories = categories_of(entry);
    if (fields == AppFields::ranking) {
        // The texts and lists a ranking never keeps are most of an answer's bytes.
        return app;
    }
    if (auto url = text("trackViewUrl")) {
        // Drops the query part. Without a "?" find gives npos, and substr then keeps the whole
        // address.
        app.url = url->substr(0, url->find('?'));
    }
    // A price of zero is always written "Free", whatever the formatted text says. A missing price
    // falls to the other branch and may still have a formatted text.
    if (auto price = number_of(entry.member("price")); price && *price == 0.0) {
        app.price = "Free";
    } else {
        app.price = text("formattedPrice");
    }
    app.version = text("version");
    app.updated = text("currentVersionReleaseDate");
    app.released = text("releaseDate");
    app.description = text("description");
    app.whats_new = text("releaseNotes");
    app.screenshots = screenshots_of(entry.member("screenshotUrls"));
    app.ipad_screenshots = screenshots_of(entry.member("ipadScreenshotUrls"));
    app.languages = texts_of(entry.member("languageCodesISO2A"));
    for (auto& language : app.languages) {
        // Changes only ASCII capitals, independent of the locale: "EN" becomes "en".
        for (char& c : language) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    // The size is read from a text, not from a JSON number, so it has to be parsed here.
    if (auto size = text("fileSizeBytes")) {
        app.size_bytes = parse_unsigned(*size, std::numeric_limits<std::uint64_t>::max());
    }
    app.bundle_id = text("bundleId");
    app.min_os = text("minimumOsVersion");
    app.age = text("trackContentRating");
    // The second rating field is only a fallback for when the first is missing or empty.
    if (!app.age) {
        app.age = text("contentAdvisoryRating");
    }
    return app;
}

template <typename Value>
StoreResult<std::vector<core::AppInfo>> read_results(const Value& document, AppFields fields) {
    // A document without a results array is an error, whereas an empty array is a valid answer
    // with no apps.
    auto results = document.member("results");
    if (!results || !results->is_array()) {
        return std::unexpected(StoreError::unreadable("no results field"));
    }
    std::vector<core::AppInfo> apps;
    // Room for the answer's apps; a search asks for at most 200, and a longer list than asked
    // for is outside input that must not size the room by itself.
    apps.reserve(std::min<std::size_t>(results->item_count(), 200));
    std::size_t entries = 0;
    // Declared outside the walk so that one index object serves all entries in turn.
    typename Value::Index index;  // each entry is asked for some thirty members
    results->for_each_item([&](const Value& entry) {
        ++entries;
        if (auto app = read_entry(entry.with_index(index), fields)) {
            apps.push_back(std::move(*app));
        }
    });
    // A few refused entries are a normal empty answer, but six or more without one app suggest
    // that the entries no longer have the expected shape. Five refused entries give an empty list,
    // six give the error.
    if (apps.empty() && entries >= 6) {
        return std::unexpected(StoreError::unreadable("no app in the results"));
    }
    return apps;
}

}  // namespace

// The view points into the constant table and stays valid for the whole program. An unknown
// country gives an empty view, which adds nothing when appended to an address.
std::string_view itunes_lang_param(std::string_view country) {
    for (const auto& [code, param] : languages) {
        if (code == country) {
            return param;
        }
    }
    return {};
}

// A genre in the table gets its English name whatever language the answer used; any other id keeps
// the name passed in.
core::Category genre_category(std::string_view id, std::string_view name) {
    // Every id in the table has four characters, so an id of another length cannot match and skips
    // the scan.
    if (id.size() == 4) {
        for (const auto& [known, english] : genres) {
            if (known == id) {
                return {std::string(id), std::string(english)};
            }
        }
    }
    return {std::string(id), std::string(name)};
}

std::string_view search_entity(core::Platform platform) {
    switch (platform) {
        case core::Platform::iphone:
            return "software";
        case core::Platform::ipad:
            return "iPadSoftware";
        case core::Platform::mac:
            return "macSoftware";
    }
    return "software";
}

// The language suffix comes last and may be empty: country "tr" ends the address with
// "limit=200&lang=tr_tr", while "us" has no row and ends it with "limit=200".
std::string search_address(std::string_view term, std::string_view country,
                           core::Platform platform) {
    return fmt::format("https://{}/search?term={}&entity={}&country={}&limit=200{}",
                       store_hosts.apple_itunes, encode_query(term), search_entity(platform),
                       country, itunes_lang_param(country));
}

// Gives none when no id is usable, so no request is made up for an empty list. The ids "12", "",
// "x9" and "34" are joined as "12,34".
std::optional<std::string> lookup_address(const std::vector<std::string>& ids,
                                          std::string_view country) {
    std::string joined;
    for (const auto& id : ids) {
        if (id.empty() || !all_ascii_digits(id)) {
            continue;  // an empty id would only add a stray comma
        }
        // Tests the text built so far, not the position in the list, so skipped ids at the front
        // leave no leading comma.
        if (!joined.empty()) {
            joined += ',';
        }
        joined += id;
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    return fmt::format("https://{}/lookup?id={}&country={}{}", store_hosts.apple_itunes, joined,
                       country, itunes_lang_param(country));
}

// Uses the lookup endpoint with a developer's id; the entity parameter asks for that developer's
// apps. The id is query-encoded because, unlike in lookup_address, it is not checked to be digits.
std::string developer_apps_address(std::string_view developer_id, std::string_view country) {
    return fmt::format("https://{}/lookup?id={}&entity=software&country={}&limit=200{}",
                       store_hosts.apple_itunes, encode_query(developer_id), country,
                       itunes_lang_param(country));
}

// Copies the same fields that read_entry sets before its early return for a ranking. The two lists
// have to change together, or an app cut down here would differ from one read with
// AppFields::ranking.
core::AppInfo ranking_fields(const core::AppInfo& app) {
    core::AppInfo kept;
    kept.store = app.store;
    kept.key = app.key;
    kept.name = app.name;
    kept.developer = app.developer;
    kept.developer_id = app.developer_id;
    kept.icon = app.icon;
    kept.rating = app.rating;
    kept.ratings = app.ratings;
    kept.categories = app.categories;
    return kept;
}

// Applies the rules of a results entry to a single value that is already parsed, always with the
// full set of fields.
std::optional<core::AppInfo> read_itunes_app(const json& entry) {
    return read_entry(TreeValue(entry), AppFields::all);
}

// The outer none means only that simdjson refused the text. A body that parses but has no usable
// results comes back as an error inside the optional.
std::optional<StoreResult<std::vector<core::AppInfo>>> read_itunes_results_from_tape(
    std::string_view body, AppFields fields) {
    // The parser owns the memory that document points into, so it must live until read_results has
    // copied the texts into the app records.
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.parse(body.data(), body.size()).get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return read_results(TapeValue(document), fields);
}

StoreResult<std::vector<core::AppInfo>> read_itunes_results_from_tree(std::string_view body,
                                                                      AppFields fields) {
    json document;
    std::string error;
    if (!parse_json(body, document, error)) {
        return std::unexpected(StoreError::unreadable(std::move(error)));
    }
    return read_results(TreeValue(document), fields);
}

StoreResult<std::vector<core::AppInfo>> read_itunes_results(std::string_view body,
                                                            AppFields fields) {
    // The test is on the outer optional, so an error found in a parsed body is returned as it is
    // and the tree reader is not tried.
    if (auto read = read_itunes_results_from_tape(body, fields)) {
        return std::move(*read);
    }
    return read_itunes_results_from_tree(body, fields);
}

}  // namespace velmora::stores
