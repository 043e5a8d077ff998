#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"
#include "velmora/stores/read/records.hpp"

namespace velmora::stores {

enum class FeedForm : std::uint8_t { json, xml };

// The customer-review feed address of one page of an app's reviews, newest first.
std::string review_feed_address(std::string_view app_id, std::string_view country,
                                std::uint32_t page, FeedForm form);

// One entry of the JSON feed as a review, or none (the app's own entry among them).
std::optional<StoreReview> read_feed_review(const nlohmann::json& entry);

// The reviews of the JSON feed; an empty list means the XML form should be asked.
StoreResult<std::vector<StoreReview>> read_json_reviews(std::string_view body);

// The reviews of the XML feed; never fails as a whole.
std::vector<StoreReview> read_xml_reviews(std::string_view body);

}  // namespace velmora::stores
