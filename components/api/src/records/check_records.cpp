/*
 * Turns check failures, undo entries, alert texts and coverage figures into JSON objects by
 * copying their fields under fixed key names, keeping no state between calls.
 */
#include "velmora/api/records/check_records.hpp"

#include "velmora/api/records/records.hpp"

namespace velmora::api {

using nlohmann::json;

json failed_check_json(const db::FailedCheck& failed) {
    return json{{"queryId", failed.query}, {"text", failed.text},     {"country", failed.country},
                {"at", failed.at},         {"reason", failed.reason}, {"hasOld", failed.has_old}};
}

json undo_entry_json(const db::UndoEntry& entry) {
    return json{{"id", entry.id}, {"at", entry.at}, {"label", entry.label}, {"by", entry.by}};
}

// The time is a separate parameter because only the title and body come from the text.
json alert_event_view_json(std::int64_t at, const engine::AlertText& text) {
    return json{{"at", at}, {"title", text.title}, {"body", text.body}};
}

// Only the rate goes through number_json; the two counts are written as they are.
json coverage_json(const Coverage& coverage) {
    return json{{"searches", coverage.searches},
                {"left", coverage.left},
                {"perMinute", number_json(coverage.per_minute)}};
}

}  // namespace velmora::api
