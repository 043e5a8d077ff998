/*
 * Downloads picture bytes, but only from the configured image hosts. The address is parsed and
 * checked before the request, and the same check travels with the request for redirects. Failures
 * of parsing, transport and status all come back as a StoreError.
 */
#include "velmora/stores/http/pictures.hpp"

#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::stores {

bool is_picture_host(std::string_view host) {
    const std::string_view domain = store_hosts.apple_image_domain;
    // The dot is required so that a longer name merely ending in the domain does not match. For a
    // 9-character domain the host needs at least 11 characters: one label character, the dot and
    // the domain.
    if (host.size() > domain.size() + 1 && host.ends_with(domain) &&
        host[host.size() - domain.size() - 1] == '.') {
        return true;
    }
    return host == store_hosts.play_image;
}

bool is_picture_address(const Url& url) {
    // An explicit 443 on https counts as no port.
    const bool default_port = !url.port() || (url.scheme() == "https" && *url.port() == 443);
    return is_picture_host(url.host()) && url.user().empty() && url.password().empty() &&
           default_port;
}

StoreResult<std::vector<std::uint8_t>> fetch_picture(StoreClient& client, std::string_view address,
                                                     std::stop_token stop) {
    auto url = Url::parse(address);
    if (!url) {
        return std::unexpected(StoreError::unreadable(url.error()));
    }
    if (!is_picture_address(*url)) {
        return std::unexpected(StoreError::not_allowed());
    }
    HttpRequest request{std::move(*url), {},  kMaxBodyBytes, {}, is_picture_address,
                        std::move(stop), true};
    // False for the same 400 to 599 range that becomes StoreError::http below, so change both
    // together.
    request.read_body_for = [](std::uint16_t status) { return status < 400 || status > 599; };
    auto response = client.http().get(request);
    if (!response) {
        if (response.error().kind == HttpErrorKind::too_large) {
            return std::unexpected(StoreError::unreadable("the picture is too large"));
        }
        return std::unexpected(classify_request_error(response.error()));
    }
    if (response->status >= 400 && response->status <= 599) {
        return std::unexpected(StoreError::http(response->status));
    }
    const auto& body = response->body;
    return std::vector<std::uint8_t>(body.begin(), body.end());
}

}  // namespace velmora::stores
