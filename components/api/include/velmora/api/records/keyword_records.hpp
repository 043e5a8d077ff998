#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/keywords/keyword_table.hpp"
#include "velmora/db/keywords/tags.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/results/result_readers.hpp"

// The JSON forms of a product's tracked keywords: the keyword table, what tracking did, the tags,
// and one query's history and day.
namespace velmora::api {

// The number of days of a keyword row's trend, today included.
inline constexpr std::size_t kTrendDays = 30;

// {tracked, already, queries, undo}
nlohmann::json track_result_json(const db::TrackResult& result);
// {id, name, count}
nlohmann::json tag_json(const db::Tag& tag);
nlohmann::json tags_json(std::span<const db::Tag> tags);
// {id, queryId, keywordId, text, country, platform, note, translation, tags, addedBy,
// popularity, difficulty, rank, change, total, checkedAt, source, trend, top, checking, failure,
// suggested}; `trend` always holds kTrendDays entries.
nlohmann::json keyword_row_json(const db::KeywordRow& row);
// {rows, apps, tags}; `apps` is keyed by the app id as decimal text.
nlohmann::json keyword_table_json(const db::KeywordTable& table);
// The same keyword table as JSON text, written straight from the rows: byte for byte
// `keyword_table_json(table).dump(-1, ' ', false, invalid)`.
std::string keyword_table_text(
    const db::KeywordTable& table,
    nlohmann::json::error_handler_t invalid = nlohmann::json::error_handler_t::strict);
// {from, to, series, markers, best, firstDay}
nlohmann::json keyword_history_json(const db::KeywordHistory& history);
// The same history as JSON text, written straight from its points: byte for byte
// `keyword_history_json(history).dump(-1, ' ', false, invalid)`.
std::string keyword_history_text(
    const db::KeywordHistory& history,
    nlohmann::json::error_handler_t invalid = nlohmann::json::error_handler_t::strict);
// {day, apps, total}
nlohmann::json keyword_day_json(const db::KeywordDay& day);

}  // namespace velmora::api
