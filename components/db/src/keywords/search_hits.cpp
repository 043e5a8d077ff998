/*
 * Builds a search hit from its kind, title and detail, leaving other fields at their defaults.
 */
#include "velmora/db/keywords/search_hits.hpp"

namespace velmora::db {

SearchHit new_search_hit(std::string_view kind, std::string_view title, std::string_view detail) {
    SearchHit hit;
    hit.kind = kind;
    hit.title = title;
    hit.detail = detail;
    return hit;
}

}  // namespace velmora::db
