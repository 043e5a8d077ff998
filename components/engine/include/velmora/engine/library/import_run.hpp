#pragma once

// Tracking the accepted rows of a keyword file for one product: its countries, the keywords in
// batches per country, the notes, the tags, then a search for every query not checked yet.

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/core/stores/store.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/library/keyword_file.hpp"

namespace velmora::engine {

class Engine;

// The most keywords (or searches) one transaction of an import holds: a few milliseconds
// of the writer for 100 keywords with their derived rows, so a worker's small write between two
// of them waits no longer than that.
inline constexpr std::size_t kImportBatch = 100;

// Reads the file as the preview does (one leading byte-order mark removed) and tracks its
// accepted rows for the product, by "import": the file's countries join the product in
// ascending code order, then each country group (ascending) is tracked in batches of
// `kImportBatch` and noted, then each tag (ascending, matched to an existing tag by normalised
// name) is applied, then the unchecked queries are queued at priority 1 into the open or a new
// manual run, each in transactions of at most `kImportBatch` rows. Answers how many keywords were
// newly tracked and sends "library". A failing step ends the import with its error: what earlier
// steps committed stays (the batches of jobs queued before it too), and "library" is not sent.
ApiResult<std::uint64_t> run_import(Engine& engine, std::int64_t product, std::string_view text,
                                    const std::optional<Columns>& columns, std::string_view country,
                                    core::Platform platform);

}  // namespace velmora::engine
