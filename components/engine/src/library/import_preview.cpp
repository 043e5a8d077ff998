/*
 * Shows what importing a keyword file would do, without storing anything. The caller's column
 * choice is read from strict JSON, then the file is parsed with it after any byte order mark is
 * removed. If a product is given, rows it already tracks everywhere they ask for are moved from
 * the good count to the repeated one. The result is finally written as JSON, with null for columns
 * that aren't set.
 */
#include "velmora/engine/library/import_preview.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "velmora/core/json/strict_json.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kColumnsExpected = "a columns object or array";

std::optional<std::uint64_t> read_column(core::StrictJsonReader& r) {
    if (r.take_null())
        return std::nullopt;
    return r.read_u64();
}

// Takes the columns by name as an object or by position as an array. Null means no choice was made
// and is accepted only if the columns aren't required.
std::optional<Columns> read_columns(core::StrictJsonReader& r, bool required) {
    const char c = r.peek_value();
    if (c == '{') {
        Columns cols;
        bool seen[4] = {false, false, false, false};
        // `slots` and `names` share one order, so the index of a matching name also picks the
        // field to fill and the `seen` flag to set.
        std::optional<std::uint64_t>* slots[4] = {&cols.keyword, &cols.country, &cols.tags,
                                                  &cols.note};
        constexpr std::string_view names[4] = {"keyword", "country", "tags", "note"};
        r.begin_object("struct Columns");
        bool first = true;
        while (auto key = r.next_key(first)) {
            int slot = -1;
            for (int k = 0; k < 4; ++k) {
                if (*key == names[k])
                    slot = k;
            }
            // Tests `seen` and not the field itself, because a column given as null leaves its
            // field empty and a second mention would go unnoticed.
            if (slot >= 0 && seen[slot])
                r.duplicate(*key);
            r.colon();
            if (slot < 0) {
                // The value of an unknown key still has to be consumed, or the reader would not be
                // at the next key.
                r.skip_value();
                continue;
            }
            seen[slot] = true;
            *slots[slot] = read_column(r);
        }
        r.end_object();
        return cols;
    }
    if (c == '[') {
        Columns cols;
        std::optional<std::uint64_t>* slots[4] = {&cols.keyword, &cols.country, &cols.tags,
                                                  &cols.note};
        r.begin_array("an array of at most 4 columns");
        bool first = true;
        std::size_t n = 0;
        while (r.next_element(first)) {
            // Stops a fifth element before `n` could index past the four slots. Shorter arrays are
            // fine: [0, 2] sets keyword to 0 and country to 2 and leaves tags and note empty.
            if (n == 4)
                r.invalid_length(5, "an array of at most 4 columns");
            *slots[n++] = read_column(r);
        }
        r.end_array();
        return cols;
    }
    if (c == 'n' && !required) {
        r.take_null();
        return std::nullopt;
    }
    r.wrong_value(kColumnsExpected);
}

}  // namespace

// An error means the JSON was not acceptable, and its message is prefixed with "columns: ". A
// success holding an empty optional means that null was given.
ApiResult<std::optional<Columns>> read_columns_argument(std::string_view raw, bool required) {
    auto read = core::read_strict_json(
        raw, [required](core::StrictJsonReader& r) { return read_columns(r, required); });
    if (!read) {
        return std::unexpected(make_api_error(api_code::validation_failed,
                                              api_message::request_not_right,
                                              "columns: " + read.error().message));
    }
    return std::move(*read);
}

// The mark would otherwise stick to the first cell of the file. The result is a view into the same
// text, so that text must outlive it.
std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

ApiResult<ImportPreview> preview_import(Engine& engine, std::optional<std::int64_t> product,
                                        std::string_view text,
                                        const std::optional<Columns>& columns,
                                        std::string_view country, core::Platform platform) {
    auto file = parse_keyword_file(without_byte_order_mark(text), columns, country);
    if (!file)
        return std::unexpected(std::move(file.error()));
    auto preview = std::move(file->preview);
    // With no product there is nothing to compare against, so the counts from the file stand as
    // they are.
    if (!product)
        return preview;

    auto table = TRY(from_db(db::keyword_table(*engine.db, *product, std::nullopt, platform)));
    // Keywords are normalised on both sides of the comparison, so differences that normalising
    // removes don't hide a match. The country is part of the key because tracking is per country.
    std::set<std::pair<std::string, std::string>> tracked;
    for (const auto& row : table.rows)
        tracked.emplace(core::normalize_text(row.text), row.country);

    std::uint64_t already = 0;
    for (const auto& row : file->accepted) {
        const auto key = core::normalize_text(row.keyword);
        // A row counts as already tracked only if every one of its countries has the keyword. One
        // for two countries with just one tracked stays good, since importing it would still add
        // something.
        bool all = true;
        for (const auto& code : row.countries) {
            if (!tracked.contains({key, code}))
                all = false;
        }
        if (all)
            ++already;
    }
    // Moves the rows between the counts and keeps their sum: 10 good and 2 repeated with 3 already
    // tracked become 7 and 5.
    preview.good -= already;
    preview.repeated += already;
    return preview;
}

nlohmann::ordered_json import_preview_json(const ImportPreview& preview) {
    // An unset column becomes null, so column index 0 stays distinct from no column.
    auto column = [](const std::optional<std::uint64_t>& c) {
        return c ? nlohmann::ordered_json(*c) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json bad = nlohmann::ordered_json::array();
    for (const auto& p : preview.bad) {
        bad.push_back({{"line", p.line}, {"text", p.text}, {"why", p.why}});
    }
    nlohmann::ordered_json out;
    out["header"] = preview.header;
    out["columns"] = {{"keyword", column(preview.columns.keyword)},
                      {"country", column(preview.columns.country)},
                      {"tags", column(preview.columns.tags)},
                      {"note", column(preview.columns.note)}};
    out["sample"] = preview.sample;
    out["rows"] = preview.rows;
    out["good"] = preview.good;
    out["repeated"] = preview.repeated;
    out["keywords"] = preview.keywords;
    out["countries"] = preview.countries;
    out["bad"] = std::move(bad);
    return out;
}

}  // namespace velmora::engine
