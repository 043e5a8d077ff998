#pragma once

// Reading a keyword file the user brings in (a CSV export, a spreadsheet saved as text, a plain
// list): the separator, rows and cells, the header and its column roles, the row checks and the
// repeats. Pure: it reads no storage.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

// The column roles of a keyword file: zero-based column numbers, absent when the file has none.
struct Columns {
    std::optional<std::uint64_t> keyword;
    std::optional<std::uint64_t> country;
    std::optional<std::uint64_t> tags;
    std::optional<std::uint64_t> note;

    friend bool operator==(const Columns&, const Columns&) = default;
};

// One accepted row, in file order. The keyword is the trimmed cell as written.
struct ImportRow {
    std::string keyword;
    std::vector<std::string> countries;  // always one code
    std::vector<std::string> tags;       // at most 10
    std::string note;                    // at most 2,000 characters

    friend bool operator==(const ImportRow&, const ImportRow&) = default;
};

// One refused row: `line` is its index among the data rows plus 2.
struct ImportProblem {
    std::uint64_t line = 0;
    std::string text;
    std::string why;

    friend bool operator==(const ImportProblem&, const ImportProblem&) = default;
};

// What the reader counted.
struct ImportPreview {
    std::vector<std::string> header;
    Columns columns;
    std::vector<std::vector<std::string>> sample;
    std::uint64_t rows = 0;
    std::uint64_t good = 0;
    std::uint64_t repeated = 0;
    std::uint64_t keywords = 0;
    std::vector<std::string> countries;  // ascending byte order
    std::vector<ImportProblem> bad;
};

struct KeywordFile {
    ImportPreview preview;
    std::vector<ImportRow> accepted;
};

inline constexpr std::size_t kMaxImportRows = 20'000;

namespace import_message {
inline constexpr std::string_view empty_file = "The file is empty.";
inline constexpr std::string_view too_many_rows = "That is more than 20,000 rows. Split the file.";
inline constexpr std::string_view no_keyword = "No keyword in this row";
inline constexpr std::string_view too_long = "Longer than 100 characters";
inline constexpr std::string_view no_store = "No App Store for \u201c{}\u201d";  // fmt pattern
}  // namespace import_message

// The separator the first non-blank line votes for: comma, semicolon, TAB or vertical bar.
char keyword_file_separator(std::string_view text);

// The rows and trimmed cells of the text, blank rows dropped. Stops after `max_rows` rows and
// then gives one more, so a caller can tell that there were more.
std::vector<std::vector<std::string>> keyword_file_rows(std::string_view text, char separator,
                                                        std::size_t max_rows);

// Reads the whole file. `columns` given by the caller replace the detected roles entirely; rows
// naming no country take `default_country`. Fails with VALIDATION_FAILED for an empty file, one
// of more than 20,000 data rows, and one with a row that takes a default country that has no
// store ("There is no store for “zz”.", as the import's tracking refuses it); other row faults
// become problems.
ApiResult<KeywordFile> parse_keyword_file(std::string_view text,
                                          const std::optional<Columns>& columns,
                                          std::string_view default_country);

}  // namespace velmora::engine
