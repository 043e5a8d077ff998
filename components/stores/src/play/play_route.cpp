/*
 * Decides how a Google Play search leaves the machine: through a proxy, directly, or not at all.
 * apply_play_proxy turns the settings and the stored password into a PlayRoute kept by the client,
 * and send_play_search reads that route for each search, after checking the address and before
 * waiting for a slot. The helpers above them parse proxy addresses and keep the password apart
 * from the text that is stored or shown.
 */
#include "velmora/stores/play/play_route.hpp"

#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::stores {
namespace {

// The address parsed as given, or with "http://" in front when it has no scheme (it does not
// parse, or parses without a host).
std::optional<Url> parse_proxy_address(std::string_view address) {
    // A text such as "localhost:8080" can parse with "localhost" as its scheme and no host, so an
    // empty host counts as a failure and the second attempt follows.
    if (auto url = Url::parse(address); url && !url->host().empty()) {
        return std::move(*url);
    }
    if (address.find("://") != std::string_view::npos) {
        return std::nullopt;  // it has a scheme: reading it again with another would not help
    }
    if (auto url = Url::parse("http://" + std::string(address)); url && !url->host().empty()) {
        return std::move(*url);
    }
    return std::nullopt;
}

}  // namespace

// Without a password the address keeps whatever credentials it already has; a given one replaces
// the password in it. None means the address or the result is not usable.
std::optional<std::string> proxy_url_with_password(std::string_view address,
                                                   std::optional<std::string_view> password) {
    const auto url = parse_proxy_address(address);
    if (!url) {
        return std::nullopt;
    }
    if (!password) {
        return url->text();
    }
    auto text = url->with_password(*password);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

std::optional<std::string> proxy_address_for_display(std::string_view address) {
    const auto url = parse_proxy_address(address);
    if (!url) {
        return std::nullopt;
    }
    return url->without_credentials();
}

std::optional<ProxyPasswordSplit> split_proxy_password(std::string_view address) {
    const auto url = parse_proxy_address(address);
    if (!url) {
        return std::nullopt;
    }
    if (url->password().empty()) {
        // With no password to split off, the caller's text is returned as typed, not in its parsed
        // form.
        return ProxyPasswordSplit{std::string(address), std::nullopt};
    }
    auto without = url->with_password("");
    if (!without) {
        return std::nullopt;
    }
    return ProxyPasswordSplit{std::move(*without), url->password()};
}

void apply_play_proxy(StoreClient& client, const PlaySettings& settings, SecretStore& secrets) {
    const std::string& mode = settings.play_ranks;
    PlayRoute route;
    if (settings.play_proxy && (mode == "proxy_then_own" || mode == "proxy")) {
        const auto password = secrets.read_secret(kPlayProxySecret);
        std::optional<std::string_view> given;
        if (password) {
            given = *password;
        }
        if (const auto address = proxy_url_with_password(*settings.play_proxy, given)) {
            // If the address or client cannot be built, route.proxy stays empty. In "proxy" mode
            // searches are then refused, as own is false too; in "proxy_then_own" they go out
            // directly.
            if (auto proxied = build_proxied_client(*address, client.http_options())) {
                route.proxy = std::move(*proxied);
            }
        }
    }
    route.own = mode == "own" || mode == "proxy_then_own";
    route.proxy_only = mode == "proxy";
    // Set in every case, so that a mode without a proxy also replaces an earlier route.
    client.set_play_route(std::move(route));
}

PlayRoute read_play_route(const StoreClient& client) {
    return client.play_route();
}

bool is_play_search_address(const Url& url) {
    if (!is_play_web_host(url.host()) || url.path() != "/store/search") {
        return false;
    }
    if (!url.query()) {
        return true;
    }
    for (const auto& pair : query_pairs(*url.query())) {
        // One unknown parameter rejects the address, and c is accepted only with the value "apps".
        const bool known = pair.name == "q" || pair.name == "hl" || pair.name == "gl" ||
                           (pair.name == "c" && pair.value == "apps");
        if (!known) {
            return false;
        }
    }
    return true;
}

StoreResult<std::string> send_play_search(StoreClient& client, std::string_view address,
                                          std::stop_token stop) {
    auto url = Url::parse(address);
    if (!url || !is_play_search_address(*url)) {
        return std::unexpected(StoreError::not_allowed());
    }
    // Works on its own copy of the route, so the proxy test and the fallback below see the same
    // settings throughout.
    const PlayRoute route = read_play_route(client);
    if (!route.proxy && !route.own) {
        return std::unexpected(StoreError::not_allowed());
    }
    // A redirect may leave Google Play, but on it only the search page may be fetched.
    const auto allow_redirect = [](const Url& next) {
        return !is_play_web_host(next.host()) || is_play_search_address(next);
    };
    // The slot is taken once, before the first attempt; a fallback from the proxy to the direct
    // connection does not wait for another.
    if (!wait_for_slot(client.limit(JobSource::play_search), current_speed(client), false, stop)) {
        return std::unexpected(StoreError::offline());  // stopped while waiting
    }
    if (route.proxy) {
        auto answer = send_store_request(*route.proxy, *url, {}, stop, allow_redirect);
        if (answer) {
            return answer;
        }
        const auto kind = answer.error().kind();
        // Only a failure to connect or a timeout leads on to the direct attempt. Other errors are
        // returned as they are.
        if (kind != StoreErrorKind::offline && kind != StoreErrorKind::timeout) {
            return answer;
        }
        if (!route.own || route.proxy_only) {
            return std::unexpected(StoreError::proxy_down());
        }
    }
    return send_store_request(client.http(), *url, {}, std::move(stop), allow_redirect);
}

}  // namespace velmora::stores
