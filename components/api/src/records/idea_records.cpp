/*
 * Turns an idea into one JSON object that nests its product, its keyword rows and its meet list,
 * with apps and products shaped by the shared record methods.
 */
#include "velmora/api/records/idea_records.hpp"

#include "velmora/api/records/library_records.hpp"
#include "velmora/api/records/records.hpp"

namespace velmora::api {

using nlohmann::json;

// Both lists keep the idea's order and start as json::array(), so one without entries comes out as
// [] and not as null.
json idea_json(const db::Idea& idea) {
    json rows = json::array();
    for (const auto& row : idea.rows) {
        // Kept in a local so that the finished list can be moved into the row rather than copied.
        json top = json_list(row.top, store_app_json);
        rows.push_back(json{{"trackedId", row.tracked_id},
                            {"queryId", row.query_id},
                            {"text", row.text},
                            {"popularity", popularity_json(row.popularity)},
                            {"difficulty", optional_json(row.difficulty)},
                            {"total", optional_json(row.total)},
                            {"median", optional_json(row.median)},
                            {"top", std::move(top)},
                            {"checking", row.checking}});
    }
    json meet = json::array();
    for (const auto& met : idea.meet)
        meet.push_back(json{{"app", store_app_json(met.app)},
                            {"ratings", optional_json(met.ratings)},
                            {"keywords", met.keywords}});
    return json{{"product", product_json(idea.product)},
                {"rows", std::move(rows)},
                {"meet", std::move(meet)}};
}

}  // namespace velmora::api
