/*
 * Holds a parsed address as a libcurl URL handle plus cached copies of its parts. Parsing and
 * resolving go through set, which gives the text to libcurl, then load, which refills the cached
 * fields from the handle. Changing the port or credentials is done on a copy, so the source stays
 * as it was. The query splitter at the end works on plain text without the handle.
 */
#include "velmora/stores/http/http_url.hpp"

#include <curl/curl.h>

#include <cctype>

#include "velmora/core/text/hex.hpp"

namespace velmora::stores {

struct Url::Handle {
    CURLU* url = nullptr;
    ~Handle() { curl_url_cleanup(url); }
};

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, which bytes above 127 are where char is
        // signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// One part of a parsed URL; none when the URL does not have it.
std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) {
        return std::nullopt;
    }
    std::string text(out);
    curl_free(out);
    return text;
}

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

}  // namespace

Url::Url() : handle_(std::make_unique<Handle>()) {}

// Defined here, where Handle is complete, since unique_ptr needs the full type to delete it. A
// moved-from Url holds no Handle, so it must be assigned to before it is copied.
Url::~Url() = default;
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(Url&&) noexcept = default;

Url::Url(const Url& other) : Url() {
    *this = other;
}

// curl_url_dup gives the copy its own handle, so later changes to one Url do not reach the other.
Url& Url::operator=(const Url& other) {
    if (this == &other) {
        return *this;
    }
    auto copy = std::make_unique<Handle>();
    copy->url = curl_url_dup(other.handle_->url);
    handle_ = std::move(copy);
    text_ = other.text_;
    scheme_ = other.scheme_;
    host_ = other.host_;
    port_ = other.port_;
    path_ = other.path_;
    query_ = other.query_;
    user_ = other.user_;
    password_ = other.password_;
    return *this;
}

core::Result<Url, std::string> Url::parse(std::string_view text) {
    Url url;
    url.handle_->url = curl_url();
    if (url.handle_->url == nullptr) {
        return std::unexpected("out of memory");
    }
    TRY(url.set(text));
    return url;
}

// With an address already in the handle, libcurl resolves a relative reference against it: base
// path /a/b with reference c gives /a/c.
core::Result<Url, std::string> Url::resolve(std::string_view reference) const {
    Url url(*this);
    TRY(url.set(reference));
    return url;
}

core::Result<void, std::string> Url::set(std::string_view text) {
    const std::string owned(text);
    if (const auto rc = curl_url_set(handle_->url, CURLUPART_URL, owned.c_str(), kParseFlags);
        rc != CURLUE_OK) {
        return std::unexpected(curl_url_strerror(rc));
    }
    return load();
}

// text_ is stored only once the host is settled, because writing the lower-case host back changes
// the full text.
core::Result<void, std::string> Url::load() {
    CURLU* url = handle_->url;
    auto text = get_part(url, CURLUPART_URL);
    auto scheme = get_part(url, CURLUPART_SCHEME);
    if (!text || !scheme) {
        return std::unexpected("the address is not a complete URL");
    }
    scheme_ = ascii_lower(std::move(*scheme));
    const std::string host = get_part(url, CURLUPART_HOST).value_or("");
    host_ = ascii_lower(host);
    if (host_ != host) {
        // Host names are lower case once parsed, in the text form too.
        curl_url_set(url, CURLUPART_HOST, host_.c_str(), 0);
        text = get_part(url, CURLUPART_URL);
        if (!text) {
            return std::unexpected("the address is not a complete URL");
        }
    }
    text_ = std::move(*text);
    // After resolve the field may still hold the port of the base address. Only a port written in
    // the address is reported, and libcurl refuses those above 65535, so the cast loses nothing.
    port_.reset();
    if (const auto port = get_part(url, CURLUPART_PORT)) {
        port_ = static_cast<std::uint16_t>(std::stoul(*port));
    }
    path_ = get_part(url, CURLUPART_PATH).value_or("");
    query_ = get_part(url, CURLUPART_QUERY);
    // User and password are percent-decoded; path and query stay as written, so query_pairs can
    // split before it decodes.
    user_ = get_part(url, CURLUPART_USER, CURLU_URLDECODE).value_or("");
    password_ = get_part(url, CURLUPART_PASSWORD, CURLU_URLDECODE).value_or("");
    return {};
}

// Only the text and the port change, so load is not run again. If libcurl refuses the port, the
// result is an unchanged copy.
Url Url::with_port(std::uint16_t port) const {
    Url copy(*this);
    const std::string text = std::to_string(port);
    if (curl_url_set(copy.handle_->url, CURLUPART_PORT, text.c_str(), 0) == CURLUE_OK) {
        if (auto text_now = get_part(copy.handle_->url, CURLUPART_URL)) {
            copy.text_ = std::move(*text_now);
            copy.port_ = port;
        }
    }
    return copy;
}

std::string Url::without_credentials() const {
    Url copy(*this);
    // A null value clears the part.
    curl_url_set(copy.handle_->url, CURLUPART_USER, nullptr, 0);
    curl_url_set(copy.handle_->url, CURLUPART_PASSWORD, nullptr, 0);
    return get_part(copy.handle_->url, CURLUPART_URL).value_or("");
}

// Encoding keeps reserved characters from being read as structure: the password a@b is written as
// a%40b.
core::Result<std::string, std::string> Url::with_password(std::string_view password) const {
    if (host_.empty()) {
        return std::unexpected("the address has no host");
    }
    Url copy(*this);
    const std::string owned(password);
    // An empty password is no password (as the URL standard has it).
    if (const auto rc = curl_url_set(copy.handle_->url, CURLUPART_PASSWORD,
                                     owned.empty() ? nullptr : owned.c_str(), CURLU_URLENCODE);
        rc != CURLUE_OK) {
        return std::unexpected(curl_url_strerror(rc));
    }
    auto text = get_part(copy.handle_->url, CURLUPART_URL);
    if (!text) {
        return std::unexpected("the address cannot carry a password");
    }
    return *text;
}

namespace {

// a%2Bb+c becomes "a+b c", as 2 * 16 + 11 is 43, the plus sign. A percent sign without two hex
// digits after it is kept, so 50% stays 50%.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && core::hex_digit_value(text[i + 1]) >= 0 &&
                   core::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(core::hex_digit_value(text[i + 1]) * 16 +
                                            core::hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Splits before decoding, so an encoded %26 stays inside its value. Only the first equals sign
// separates: a=1&&b=x=y&c gives a with 1, b with x=y and c with an empty value. Order and
// duplicates are kept.
std::vector<QueryPair> query_pairs(std::string_view query) {
    std::vector<QueryPair> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pairs.push_back({form_decode(piece), ""});
        } else {
            pairs.push_back({form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1))});
        }
    }
    return pairs;
}

}  // namespace velmora::stores
