/*
 * Decides which addresses the app may navigate to, checks and normalizes links, and writes the
 * desktop entry for autostart. Navigation is matched by prefix against the configured origins. A
 * link goes through scheme check and escaping, an https one also through parsing and lower-casing
 * of its host, and comes back as text or as a refusal with its reason. The functions keep no
 * state; the entry relies on `quote_exec_argument` for its command line.
 */
#include "rules/web_rules.hpp"

#include <algorithm>
#include <cctype>

#include "config/app_config.hpp"
#include "velmora/stores/http/http_url.hpp"

namespace velmora::desktop {

namespace {

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) {
        return false;
    }
    // The origin must be followed by nothing, a path, a query or a fragment, else an origin ending
    // in "ui" would also admit a host that goes on as "ui2".
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

bool is_app_address(std::string_view uri) {
    return starts_with_origin(uri, app_config.ui_origin);
}

bool allow_navigation(std::string_view uri, bool development) {
    if (is_app_address(uri)) {
        return true;
    }
    return development && starts_with_origin(uri, app_config.dev_origin);
}

std::expected<std::string, LinkError> checked_link(std::string_view url) {
    // The scheme is compared in lower case, as URL parsers write it.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::unexpected(LinkError{LinkRefusal::unreadable, "not an absolute URL"});
    }
    std::string scheme(url.substr(0, colon));
    // A "/" before the colon, as in "a/b:c", is caught here and counts as unreadable, not as a
    // forbidden scheme.
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::unexpected(LinkError{LinkRefusal::unreadable, "not an absolute URL"});
        }
    }
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "https" && scheme != "mailto") {
        return std::unexpected(LinkError{LinkRefusal::forbidden, scheme});
    }
    std::string rest;
    // Spaces, control bytes, non-ASCII bytes and a few delimiters become %XX: a space gives %20.
    // "%" itself passes, so escapes already present are not doubled.
    for (unsigned char c : url.substr(colon + 1)) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            static constexpr char hex[] = "0123456789ABCDEF";
            rest += '%';
            rest += hex[c >> 4];
            rest += hex[c & 15];
        } else {
            rest += static_cast<char>(c);
        }
    }
    std::string normal = scheme + ":" + rest;
    // A mailto link skips the parsing and is returned as escaped above.
    if (scheme == "https") {
        auto parsed = stores::Url::parse(normal);
        if (!parsed) {
            return std::unexpected(LinkError{LinkRefusal::unreadable, parsed.error()});
        }
        if (parsed->host().empty()) {
            return std::unexpected(LinkError{LinkRefusal::unreadable, "the link has no host"});
        }
        // The host is written in lower case, as the parser keeps it.
        auto start = normal.find("//");
        if (start != std::string::npos) {
            auto end = normal.find_first_of("/?#", start + 2);
            std::string authority =
                normal.substr(start + 2, end == std::string::npos ? end : end - start - 2);
            std::string lower = authority;
            // Only the part from the last "@" on is lowered, as a user name may depend on case:
            // "Me@Host" becomes "Me@host".
            auto at = lower.rfind('@');
            std::ranges::transform(
                lower.begin() + (at == std::string::npos ? 0 : static_cast<long>(at)), lower.end(),
                lower.begin() + (at == std::string::npos ? 0 : static_cast<long>(at)),
                [](unsigned char c) { return std::tolower(c); });
            normal.replace(start + 2, authority.size(), lower);
            // With no path, query or fragment the root path is added, so a host alone ends in "/".
            if (end == std::string::npos) {
                normal += "/";
            }
        }
    }
    return normal;
}

std::string quote_exec_argument(std::string_view arg) {
    // An empty argument is quoted too, as it would otherwise vanish from the command line.
    bool plain = !arg.empty() && std::ranges::none_of(arg, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == '\\' ||
               c == '>' || c == '<' || c == '~' || c == '|' || c == '&' || c == ';' || c == '$' ||
               c == '*' || c == '?' || c == '#' || c == '(' || c == ')' || c == '`' || c == '%' ||
               c == '=';
    });
    std::string out;
    if (plain) {
        out = arg;
        return out;
    }
    // Inside double quotes '"', '`', '$' and '\' are escaped with a backslash; the entry's string
    // escaping then doubles each backslash. A literal '%' is written "%%".
    out.assign(1, '"');
    for (char c : arg) {
        // Four backslashes are written for one: reading the entry's string halves them to two, and
        // unquoting leaves one.
        if (c == '\\') {
            out += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            out += "\\\\";
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string autostart_entry(std::string_view program) {
    std::string out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + std::string(app_config.product_name) + "\n";
    out += "Comment=" + std::string(app_config.description) + "\n";
    // "--quiet" stays outside the quotes, so it arrives as an argument of its own for
    // `has_quiet_arg` to match.
    out += "Exec=" + quote_exec_argument(program) + " --quiet\n";
    out += "Terminal=false\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

}  // namespace velmora::desktop
