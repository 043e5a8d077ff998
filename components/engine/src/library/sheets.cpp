/*
 * Writes rival comparisons and chart entries as CSV text, one line per item under a fixed header,
 * with each cell passed through the shared CSV cell function.
 */
#include "velmora/engine/library/sheets.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>

#include "velmora/core/text/csv.hpp"

namespace velmora::engine {
namespace {

// The UTF-8 byte order mark at the start lets spreadsheet programs recognise the encoding, so
// names with non-ASCII letters show correctly.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The cells are views, so temporary strings may be passed directly: they live until the call ends.
// The number of cells is not checked against the header, so a new column must be added in both
// places.
void append_line(std::string& out, std::initializer_list<std::string_view> cells) {
    bool first = true;
    for (auto cell : cells) {
        if (!first)
            out += ',';
        first = false;
        out += core::csv_cell(cell);
    }
    out += "\r\n";
}

// A missing value becomes an empty cell, which keeps it apart from a real 0.
template <class T>
std::string decimal(const std::optional<T>& value) {
    return value ? fmt::format("{}", *value) : std::string();
}

}  // namespace

std::string write_rivals_csv(std::vector<RivalSide> sides) {
    std::string out(kByteOrderMark);
    append_line(out, {"App", "Subtitle", "Average", "Ratings", "New ratings in 30 days", "Version",
                      "Updated", "Categories"});
    for (const auto& side : sides) {
        // `page` is preferred and `play` is used only without it. With neither, the line still
        // carries the name and the new ratings, and the other cells stay empty.
        const db::StorePage* page = side.page ? &*side.page : side.play ? &*side.play : nullptr;
        std::string subtitle, average, ratings, version, updated, categories;
        if (page != nullptr) {
            const auto& info = page->info;
            subtitle = info.subtitle.value_or("");
            // Two decimals are always written, so 4.5 becomes "4.50".
            if (info.rating)
                average = fmt::format("{:.2f}", *info.rating);
            ratings = decimal(info.ratings);
            version = info.version.value_or("");
            updated = info.updated.value_or("");
            for (std::size_t i = 0; i < info.categories.size(); ++i) {
                if (i > 0)
                    categories += ", ";
                categories += info.categories[i].name;
            }
        }
        append_line(out, {side.app.name, subtitle, average, ratings, decimal(side.ratings_month),
                          version, updated, categories});
    }
    return out;
}

// Entries are written in the order given; the place comes from `rank`, not from the position in
// the list.
std::string write_chart_csv(const std::vector<db::ChartEntry>& entries) {
    std::string out(kByteOrderMark);
    append_line(out, {"Place", "App", "Developer", "App ID", "Ratings"});
    for (const auto& entry : entries) {
        append_line(out, {fmt::format("{}", entry.rank), entry.app.name, entry.app.developer,
                          entry.app.key, decimal(entry.ratings)});
    }
    return out;
}

}  // namespace velmora::engine
