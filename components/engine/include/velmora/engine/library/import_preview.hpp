#pragma once

// Looking at a keyword file before anything is tracked, and the `columns` argument that both
// import operations read.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "velmora/core/stores/store.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/library/keyword_file.hpp"

namespace velmora::engine {

class Engine;

// Reads the raw JSON text of a `columns` argument: an object with "keyword", "country", "tags",
// "note" (each null or a non-negative integer; a missing key is null; other keys ignored; a key
// given twice refused) or an array of at most four such values in that order. A null value
// gives none; `required` refuses it like a value of the wrong type. A fault is
// VALIDATION_FAILED with the detail "columns: " and the reader's message.
ApiResult<std::optional<Columns>> read_columns_argument(std::string_view raw, bool required);

// The text with one leading byte-order mark removed.
std::string_view without_byte_order_mark(std::string_view text);

// The file read as `parse_keyword_file` reads it; with a product, rows it already tracks on the
// platform move from `good` to `repeated`.
ApiResult<ImportPreview> preview_import(Engine& engine, std::optional<std::int64_t> product,
                                        std::string_view text,
                                        const std::optional<Columns>& columns,
                                        std::string_view country, core::Platform platform);

nlohmann::ordered_json import_preview_json(const ImportPreview& preview);

}  // namespace velmora::engine
