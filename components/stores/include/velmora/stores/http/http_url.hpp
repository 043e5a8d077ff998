#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.hpp"

namespace velmora::stores {

// An absolute URL, parsed once. The host is kept in lower case (host names compare without case);
// the text form keeps what was given.
class Url {
  public:
    // The URL, or the parser's error text.
    static core::Result<Url, std::string> parse(std::string_view text);

    Url(const Url& other);
    Url& operator=(const Url& other);
    Url(Url&&) noexcept;
    Url& operator=(Url&&) noexcept;
    ~Url();

    // A reference (absolute, or relative like a redirect's location) resolved against this URL.
    core::Result<Url, std::string> resolve(std::string_view reference) const;

    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    // The query without its "?"; none when the URL has no query.
    const std::optional<std::string>& query() const { return query_; }
    // The user name and password of the user-info, percent-decoded; empty when absent.
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // The same URL with its port set.
    Url with_port(std::uint16_t port) const;
    // The text form without user name and password: safe to log or show.
    std::string without_credentials() const;
    // The text form with the password replaced (percent-encoded into the user-info); an empty
    // password removes it.
    core::Result<std::string, std::string> with_password(std::string_view password) const;

  private:
    struct Handle;
    Url();
    // Parses `text` (absolute, or relative to the URL held) into the handle and reads its parts.
    core::Result<void, std::string> set(std::string_view text);
    core::Result<void, std::string> load();

    std::unique_ptr<Handle> handle_;
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::string user_;
    std::string password_;
};

// The query string's pairs as application/x-www-form-urlencoded decodes them: split at "&", empty
// pieces skipped, name and value split at the first "=", "+" read as a blank and "%XX" decoded.
struct QueryPair {
    std::string name;
    std::string value;
};
std::vector<QueryPair> query_pairs(std::string_view query);

}  // namespace velmora::stores
