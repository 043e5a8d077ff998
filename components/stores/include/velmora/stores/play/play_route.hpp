#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::stores {

class StoreClient;

// How Google Play searches leave this computer: through the user's proxy client (when one could
// be built), and whether they may go out directly. Copies share the proxy client.
struct PlayRoute {
    std::shared_ptr<const HttpClient> proxy;
    bool own = false;         // a search may be sent from this computer
    bool proxy_only = false;  // the mode is "proxy": never send a search directly
};

// What the route is built from: the settings `playRanks` ("off", "own", "proxy",
// "proxy_then_own") and `playProxy` (the proxy address as the user gave it).
struct PlaySettings {
    std::string play_ranks;
    std::optional<std::string> play_proxy;
};

// The keychain entry holding the proxy's password.
inline constexpr std::string_view kPlayProxySecret = "play-proxy";

// Builds the route from the settings and the proxy password in `secrets` and puts it in force.
// Never fails: an address that cannot make a proxy client leaves the route without one.
void apply_play_proxy(StoreClient& client, const PlaySettings& settings, SecretStore& secrets);

// The proxy address with `password` put into its user-info (percent-encoded); the address
// unchanged (re-serialised) without a password. None when the address does not parse or cannot
// carry credentials. "http://" is assumed for an address without a scheme. The answer holds the
// password: never log it.
std::optional<std::string> proxy_url_with_password(std::string_view address,
                                                   std::optional<std::string_view> password);

// The proxy address without its user-info (user name and password): the only form to log, show
// or echo. None when it does not parse.
std::optional<std::string> proxy_address_for_display(std::string_view address);

// A proxy address split into the address without its password (the user name stays) and the
// password it carried, so the password can be kept with the other secrets instead of in the
// settings. None when it does not parse.
struct ProxyPasswordSplit {
    std::string address;
    std::optional<std::string> password;
};
std::optional<ProxyPasswordSplit> split_proxy_password(std::string_view address);

// A copy of the current route.
PlayRoute read_play_route(const StoreClient& client);

// Whether `url` is a Google Play search page address that may be fetched: the Google Play web
// host, the path "/store/search", and only the query names "q", "hl", "gl", and "c" = "apps".
bool is_play_search_address(const Url& url);

// One Google Play search along the route: the address check, one pacing wait on the play_search
// limiter, then through the proxy (falling back to this computer when the route allows it and the
// proxy is unreachable) or directly. `NotAllowed` before any wait for a closed address or a route
// that allows no search; `ProxyDown` when the proxy failed and no fall-back is allowed.
StoreResult<std::string> send_play_search(StoreClient& client, std::string_view address,
                                          std::stop_token stop = {});

}  // namespace velmora::stores
