/*
 * Works out which app a typed text means. parse_app_ref tries a store link first, then a numeric
 * App Store id, then a Google Play package name, and keeps what is left as search text. The order
 * matters, as each later step accepts looser text. Countries are kept only if the country table
 * knows them.
 */
#include "velmora/stores/read/app_ref.hpp"

#include <algorithm>
#include <vector>

#include "read/text_util.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/play/play_details.hpp"

namespace velmora::stores {
namespace {

bool app_store_id(std::string_view text) {
    return text.size() >= 6 && text.size() <= 12 && all_ascii_digits(text);
}

// The app a store link names; the outer none means the text is no usable link at all.
std::optional<std::optional<AppRef>> link_ref(std::string_view t) {
    // Three outcomes: outer none lets the caller try other readings, inner none is a link that
    // names no app, and otherwise there is a reference.
    std::string link;
    if (t.find("://") != std::string_view::npos) {
        link = std::string(t);
    } else if (t.starts_with(store_hosts.apple_web) || t.starts_with(store_hosts.apple_itunes) ||
               t.starts_with(store_hosts.play_web)) {
        link = "https://" + std::string(t);
    } else {
        return std::nullopt;
    }
    auto url = Url::parse(link);
    if (!url) {
        return std::nullopt;
    }
    std::string_view host = url->host();
    while (host.starts_with("www.")) {
        host.remove_prefix(4);
    }
    if (host.empty()) {
        return std::optional<AppRef>();
    }
    if (host == store_hosts.apple_web || host == store_hosts.apple_itunes) {
        std::vector<std::string_view> segments;
        std::string_view path = url->path();
        std::size_t start = 0;
        while (true) {
            std::size_t slash = path.find('/', start);
            segments.push_back(path.substr(
                start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) {
                break;
            }
            start = slash + 1;
        }
        // Goes from the last segment back, since an app's name earlier in the path could also look
        // like an id. In "/us/app/name/id123456789" the last segment gives 123456789 and
        // segments[1] is "us".
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (it->starts_with("id") && app_store_id(it->substr(2))) {
                AppStoreRef ref{std::string(it->substr(2)), std::nullopt};
                // The first segment: between the path's leading "/" and the next one.
                if (path.starts_with('/') && segments.size() > 1 && segments[1].size() == 2) {
                    ref.country = country_code(segments[1]);
                }
                return std::optional<AppRef>(std::move(ref));
            }
        }
        return std::optional<AppRef>();
    }
    if (host == store_hosts.play_web) {
        auto package = query_value(*url, "id");
        if (!package || !is_play_package(*package)) {
            return std::optional<AppRef>();
        }
        GooglePlayRef ref{std::move(*package), std::nullopt};
        if (auto gl = query_value(*url, "gl")) {
            ref.country = country_code(*gl);
        }
        return std::optional<AppRef>(std::move(ref));
    }
    return std::optional<AppRef>();
}

}  // namespace

std::optional<std::string> query_value(const Url& url, std::string_view name) {
    if (!url.query()) {
        return std::nullopt;
    }
    // If a name is repeated, the first value counts.
    for (auto& pair : query_pairs(*url.query())) {
        if (pair.name == name) {
            return std::move(pair.value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> country_code(std::string_view text) {
    const core::Country* row = core::country_by_code(text);
    if (row == nullptr) {
        return std::nullopt;
    }
    return row->code;
}

std::optional<AppRef> parse_app_ref(std::string_view text) {
    std::string_view t = trim_unicode(text);
    if (t.empty()) {
        return std::nullopt;
    }
    if (auto linked = link_ref(t)) {
        // May return none: a link that names no app ends here and does not become search text.
        return *linked;
    }
    // "id123456789" and "123456789" give the same reference. Digits of another length, such as
    // "12345", end up as search text.
    std::string_view digits = t.size() > 1 && t.starts_with("id") ? t.substr(2) : t;
    if (app_store_id(digits)) {
        return AppStoreRef{std::string(digits), std::nullopt};
    }
    // Two dots are required although is_play_package accepts one: "com.example.app" is a package,
    // while "example.com" is searched for as text.
    if (t.find(' ') == std::string_view::npos && std::count(t.begin(), t.end(), '.') >= 2 &&
        is_play_package(t)) {
        return GooglePlayRef{std::string(t), std::nullopt};
    }
    return TextRef{std::string(t)};
}

}  // namespace velmora::stores
