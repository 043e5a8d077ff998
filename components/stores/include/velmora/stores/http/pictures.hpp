#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>
#include <vector>

#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

class StoreClient;

// Whether a (lower-case) host serves store pictures: any host under the App Store image domain
// (not the domain itself), or exactly the Google Play image host.
bool is_picture_host(std::string_view host);

// Downloads an app icon or screenshot from the stores' image hosts and answers its bytes as they
// came. Not paced. Other hosts are `NotAllowed` without a request; statuses 400 to 599 are `Http`
// (404 included); a body over 12 MiB is refused while it streams ("the picture is too large").
StoreResult<std::vector<std::uint8_t>> fetch_picture(StoreClient& client, std::string_view address,
                                                     std::stop_token stop = {});

}  // namespace velmora::stores
