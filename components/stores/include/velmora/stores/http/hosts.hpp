#pragma once

#include <string_view>

namespace velmora::stores {

// Every outside host the store clients talk to, in one place.
struct StoreHosts {
    // App Store: product pages.
    std::string_view apple_web = "apps.apple.com";
    // App Store: search, lookup, developer apps, top-chart and review feeds.
    std::string_view apple_itunes = "itunes.apple.com";
    // App Store: search hints.
    std::string_view apple_hints = "search.itunes.apple.com";
    // App Store images: any host under this domain (never the domain itself).
    std::string_view apple_image_domain = "mzstatic.com";
    // Google Play: details and search pages.
    std::string_view play_web = "play.google.com";
    // Google Play images.
    std::string_view play_image = "play-lh.googleusercontent.com";
    // Where a proxy of the user's is tested before it is saved (`proxy_check_url`).
    std::string_view proxy_check = "www.gstatic.com";
};

inline constexpr StoreHosts store_hosts{};

// The maker's online service (configuration, popularity, tickets, outbox, shared answers): every
// request to it goes to "https://" and this host unless a test points the client elsewhere.
inline constexpr std::string_view service_host = "api.velmora.app";

// DeepL's translation API, over https: the host for paid keys and the one for free-plan keys
// (keys ending in ":fx").
inline constexpr std::string_view deepl_host = "api.deepl.com";
inline constexpr std::string_view deepl_free_host = "api-free.deepl.com";

// Whether a parsed (lower-case) host name is the Google Play web host; a fully qualified name
// with its final dot is the same host.
constexpr bool is_play_web_host(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return host == store_hosts.play_web;
}

// The address of that test: an HTTPS address that answers a plain GET with 204.
inline constexpr std::string_view proxy_check_url = "https://www.gstatic.com/generate_204";

// The maker's web site, named in the User-Agent of every store request.
inline constexpr std::string_view maker_site = "https://velmora.app";

// The User-Agent of every store request: the app's name and version and the maker's site.
inline constexpr std::string_view store_user_agent =
    "Velmora/0.1.12 (desktop app; +https://velmora.app)";

}  // namespace velmora::stores
