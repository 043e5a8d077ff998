#pragma once

#include <string_view>
#include <vector>

#include "velmora/stores/read/records.hpp"

namespace velmora::stores {

// The opening text of every review object in the data of an App Store product page.
inline constexpr std::string_view review_marker = "{\"$kind\":\"Review\",";

// The reviews embedded in an App Store product page, in page order, each id once (the first
// wins). Every object that starts with the review marker is read on its own: a cut-off or
// damaged object is skipped and the others stay. The page is read in time linear in its size,
// however the objects nest or break off.
std::vector<StoreReview> read_page_reviews(std::string_view page);

}  // namespace velmora::stores
