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

class Url;

// Whether a picture may be fetched from `url`, on the first request and on every redirect: a
// picture host, no user name or password, and the scheme's default port.
bool is_picture_address(const Url& url);

// Downloads an app icon or screenshot from the stores' image hosts and answers its bytes as they
// came. Not paced. Other addresses (`is_picture_address`) are `NotAllowed` without a request, and
// so is every redirect to one, or a connection to a loopback, private or link-local address
// (whatever the host name resolved to); only https is fetched; statuses 400 to 599 are `Http`
// (404 included); a body over 12 MiB is refused while it streams ("the picture is too large").
StoreResult<std::vector<std::uint8_t>> fetch_picture(StoreClient& client, std::string_view address,
                                                     std::stop_token stop = {});

}  // namespace velmora::stores
