/*
 * Turns the text of a keyword file into a preview and a list of entries to import. The separator
 * is guessed from the first line that is not blank, the text is cut into trimmed rows, and the
 * first row is matched against known column names to find the keyword, country, tag and note
 * columns. Each data row then ends in one place: among the bad rows with a reason, in the count of
 * repeats, or in the accepted entries. An empty file, too many rows or a default country that
 * fails its check refuses the file as a whole.
 */
#include "velmora/engine/library/keyword_file.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmora/core/stores/country.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {
namespace {

// A longer keyword makes its row a bad one, while a longer note is cut and tags past the tenth are
// dropped without a report.
constexpr std::size_t kMaxKeywordChars = 100;
constexpr std::size_t kMaxNoteChars = 2'000;
constexpr std::size_t kMaxTags = 10;
constexpr std::size_t kProblemTextChars = 80;
constexpr std::size_t kSampleRows = 5;

std::string join(const std::vector<std::string>& cells, std::string_view glue) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += glue;
        out += cells[i];
    }
    return out;
}

// Both lists hold views, so the names must outlive the struct, as the string literals used below
// do.
struct RoleNames {
    std::vector<std::string_view> exact;
    std::vector<std::string_view> inside;
};

// Exact matches are tried over the whole row before partial ones, so in "keyword id", "term" the
// second column becomes the keyword column. Within a pass the leftmost column wins, whatever the
// order of the names. Roles are searched independently, so one column can serve two of them.
std::optional<std::uint64_t> find_role(const std::vector<std::string>& keys,
                                       const RoleNames& names) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (auto name : names.exact) {
            if (keys[i] == name)
                return i;
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (auto name : names.inside) {
            if (keys[i].find(name) != std::string::npos)
                return i;
        }
    }
    return std::nullopt;
}

// A role without a column and a row too short to reach it both read as an empty cell. The view
// points into `row` and ends with that cell.
std::string_view cell_at(const std::vector<std::string>& row, std::optional<std::uint64_t> col) {
    if (!col || *col >= row.size())
        return {};
    return row[*col];
}

std::vector<std::string> split_tags(std::string_view cell) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // `start` may equal the size after a trailing separator; `substr` then gives an empty piece.
    // Empty pieces do not count towards the limit: "a,, b;c" gives a, b and c.
    while (start <= cell.size() && tags.size() < kMaxTags) {
        const auto end = cell.find_first_of(",;|", start);
        const auto piece = core::trim_white_space(cell.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty())
            tags.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return tags;
}

// The standard library has no hash for pairs. The factor makes the order of the two parts matter.
struct KeyAndCodeHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
        const std::hash<std::string_view> hash;
        return hash(p.first) * 31 + hash(p.second);
    }
};

}  // namespace

// Counts the candidates outside quotes in the first line that is not blank. The comma wins when it
// ties for the highest count, which covers a line with no candidate at all.
char keyword_file_separator(std::string_view text) {
    std::size_t start = 0;
    std::string_view line;
    bool found = false;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        line = text.substr(start,
                           end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!core::trim_white_space(line).empty()) {
            found = true;
            break;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (!found)
        return ',';
    constexpr std::array<char, 4> candidates = {',', ';', '\t', '|'};
    std::array<std::size_t, 4> counts{};
    bool quoted = false;
    for (char c : line) {
        // A doubled quote inside a quoted cell flips this twice, so the state after it is right
        // again.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (c == candidates[k])
                ++counts[k];
        }
    }
    std::size_t best = 0;
    for (auto n : counts)
        best = std::max(best, n);
    if (counts[0] == best)
        return ',';
    // Reached only when another candidate beats the comma: "a;b|c" counts one each for ';' and
    // '|', and '|' is picked.
    char pick = ',';
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        if (counts[k] == best)
            pick = candidates[k];  // later ones win ties
    }
    return pick;
}

// Reads at most `max_rows` + 1 rows that are not blank, so the caller can tell a file over the
// limit from one that just fills it. Separators and line breaks inside quotes belong to the cell.
std::vector<std::vector<std::string>> keyword_file_rows(std::string_view text, char separator,
                                                        std::size_t max_rows) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    // Trims the cells of the finished row and keeps it unless they are all empty, so a line of
    // bare separators is dropped too.
    auto end_row = [&] {
        bool blank = true;
        for (auto& c : row) {
            const auto kept = core::trim_white_space(c);
            if (kept.size() != c.size()) {
                const auto from = static_cast<std::size_t>(kept.data() - c.data());
                // The tail goes first, because `from` counts from the untrimmed start: for "  ab "
                // it is 2, so the cell is cut at 4 and then loses its first 2 bytes.
                c.erase(from + kept.size());
                c.erase(0, from);
            }
            if (!c.empty())
                blank = false;
        }
        if (!blank)
            rows.push_back(std::move(row));
        row.clear();
    };
    // Outside quotes only these bytes do anything but join the cell; plain runs between them are
    // copied whole.
    std::array<bool, 256> stops{};
    for (const char c : {'"', separator, '\n', '\r'})
        stops[static_cast<unsigned char>(c)] = true;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && rows.size() <= max_rows) {
        if (quoted) {
            const auto quote = text.find('"', i);
            // A quote that is never closed takes the rest of the text into its cell.
            if (quote == std::string_view::npos) {
                cell.append(text.substr(i));
                break;
            }
            cell.append(text.substr(i, quote - i));
            // Two quotes in a row inside quotes stand for one quote character, and the cell stays
            // quoted.
            if (quote + 1 < n && text[quote + 1] == '"') {
                cell += '"';
                i = quote + 2;
            } else {
                quoted = false;
                i = quote + 1;
            }
            continue;
        }
        std::size_t run = i;
        while (run < n && !stops[static_cast<unsigned char>(text[run])])
            ++run;
        cell.append(text.substr(i, run - i));
        if (run == n)
            break;
        const char c = text[run];
        i = run + 1;
        // A quote opens a quoted cell only at its start. Later in a cell it falls through to the
        // last branch and is kept as text, as in 5" nails, while a carriage return is dropped.
        if (c == '"' && cell.empty()) {
            quoted = true;
        } else if (c == separator) {
            row.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n') {
            row.push_back(std::move(cell));
            cell.clear();
            end_row();
        } else if (c != '\r') {
            cell += c;
        }
    }
    // The last line may lack its line break, so what is left over is closed as a row here.
    if (rows.size() <= max_rows && (!cell.empty() || !row.empty())) {
        row.push_back(std::move(cell));
        end_row();
    }
    if (rows.size() > max_rows + 1)
        rows.resize(max_rows + 1);
    return rows;
}

// Given `columns` replace the guessed roles as a whole, including roles left unset. They do not
// change whether the first row counts as a header.
ApiResult<KeywordFile> parse_keyword_file(std::string_view text,
                                          const std::optional<Columns>& columns,
                                          std::string_view default_country) {
    const char separator = keyword_file_separator(text);
    // The header candidate and at most one row beyond the limit.
    auto rows = keyword_file_rows(text, separator, kMaxImportRows + 1);
    if (rows.empty()) {
        return std::unexpected(validation_error(std::string(import_message::empty_file)));
    }
    // If the limit were 3, the reader would be asked for 4 and stop at 5 rows, and 5 > 4 is
    // refused here.
    if (rows.size() > kMaxImportRows + 1) {
        return std::unexpected(validation_error(std::string(import_message::too_many_rows)));
    }

    static const RoleNames keyword_names{{"term", "query", "keyword", "keywords", "search term"},
                                         {"keyword", "keywords", "search term", "term", "query"}};
    static const RoleNames country_names{{"store", "region", "country", "storefront"},
                                         {"country", "store", "storefront", "region"}};
    static const RoleNames tag_names{{"tag", "labels", "tags"}, {"tags", "tag", "labels"}};
    static const RoleNames note_names{{"comment", "notes", "note"}, {"note", "notes", "comment"}};

    std::vector<std::string> keys;
    keys.reserve(rows.front().size());
    for (const auto& c : rows.front())
        keys.push_back(core::normalize_text(c));

    KeywordFile file;
    auto& preview = file.preview;
    Columns roles{find_role(keys, keyword_names), find_role(keys, country_names),
                  find_role(keys, tag_names), find_role(keys, note_names)};
    std::size_t first_data = 1;
    if (roles.keyword) {
        // A single column with no known name is taken as a bare list: its first row is data and
        // gets a made-up header. With several columns the first row stays the header, and unless
        // `columns` names a keyword column, each data row is reported as having no keyword.
        preview.header = rows.front();
    } else if (rows.front().size() == 1) {
        preview.header = {"Keyword"};
        roles.keyword = 0;
        first_data = 0;
    } else {
        preview.header = rows.front();
    }
    if (columns)
        roles = *columns;
    preview.columns = roles;

    std::unordered_set<std::pair<std::string_view, std::string_view>, KeyAndCodeHash> seen;
    std::unordered_set<std::string> keywords;
    std::set<std::string> codes;
    // A file names few countries over many rows: each distinct cell is looked up once.
    std::unordered_map<std::string, const core::Country*> countries;
    bool default_checked = false;
    for (std::size_t r = first_data; r < rows.size(); ++r) {
        auto& row = rows[r];
        // The first data row is number 2 either way: 1 - 1 + 2 with a header, 0 - 0 + 2 without
        // one.
        const std::uint64_t line = r - first_data + 2;
        if (preview.sample.size() < kSampleRows)
            preview.sample.push_back(row);
        auto problem = [&](std::string why) {
            preview.bad.push_back(
                {line, core::first_chars(join(row, ", "), kProblemTextChars), std::move(why)});
        };
        const auto keyword = cell_at(row, roles.keyword);
        if (keyword.empty()) {
            problem(std::string(import_message::no_keyword));
            continue;
        }
        if (core::scalar_count(keyword) > kMaxKeywordChars) {
            problem(std::string(import_message::too_long));
            continue;
        }
        std::string code(default_country);
        if (const auto country = cell_at(row, roles.country); !country.empty()) {
            auto known = countries.find(std::string(country));
            // A name that matches no country is kept as null, so it is not looked up again either.
            if (known == countries.end())
                known = countries.emplace(country, core::find_country(country)).first;
            const auto* found = known->second;
            if (found == nullptr) {
                problem(fmt::format(fmt::runtime(import_message::no_store), country));
                continue;
            }
            code = found->code;
        } else {
            // A row without its own country takes the default, which the import then tracks:
            // one that names no store refuses the whole file, as the import would.
            if (!default_checked) {
                TRY(from_db(db::country_of(default_country)));
                default_checked = true;
            }
        }
        // The sets' nodes stay put, so the pairs seen can point into them.
        const auto& key = *keywords.insert(core::normalize_text(keyword)).first;
        // A repeat is the same normalized keyword in the same country. The first row wins, and the
        // tags and note of later ones are not merged in. The same keyword in two countries gives
        // two entries but counts once in `keywords`.
        if (!seen.emplace(key, *codes.insert(code).first).second) {
            ++preview.repeated;
            continue;
        }
        // Tags and note are copied out before the keyword's cell is moved, since the roles may
        // share a column.
        auto tags = split_tags(cell_at(row, roles.tags));
        auto note = core::first_chars(cell_at(row, roles.note), kMaxNoteChars);
        // The rows are not read again, so the keyword's cell moves into the entry.
        file.accepted.push_back(
            {std::move(row[*roles.keyword]), {std::move(code)}, std::move(tags), std::move(note)});
    }
    // `rows` equals `good` plus `repeated` plus the number of bad rows. The country codes come out
    // sorted and without duplicates, because `codes` is an ordered set.
    preview.rows = rows.size() - first_data;
    preview.good = file.accepted.size();
    preview.keywords = keywords.size();
    preview.countries.assign(codes.begin(), codes.end());
    return file;
}

}  // namespace velmora::engine
