/*
 * Turns JSON text into values and back through nlohmann, catching what the library throws and
 * answering it as a `DbError`, so callers handle a result instead of an exception. Both directions
 * share one translation, which recovers the position of a parse error from the message text.
 */
#include "velmora/db/foundation/json_text.hpp"

#include <charconv>
#include <string>

namespace velmora::db {

namespace {

// Reads the number that starts at `pos` in `text`; 0 when there is none.
std::size_t number_at(std::string_view text, std::size_t pos) {
    // `from_chars` leaves the value alone when no digit stands at `pos` or the number overflows,
    // so both cases read as 0.
    std::size_t value = 0;
    if (pos < text.size()) {
        std::from_chars(text.data() + pos, text.data() + text.size(), value);
    }
    return value;
}

}  // namespace

DbError json_error(const nlohmann::json::exception& error) {
    std::string_view what = error.what();
    // The library's text is "[json.exception.<name>.<id>] <what happened>"; a parse error
    // writes "parse error at line L, column C: <reason>".
    if (auto close = what.find("] "); close != std::string_view::npos) {
        what.remove_prefix(close + 2);
    }
    constexpr std::string_view kAt = "parse error at line ";
    if (what.starts_with(kAt)) {
        const std::size_t line = number_at(what, kAt.size());
        std::size_t column = 0;
        if (auto c = what.find(", column "); c != std::string_view::npos) {
            column = number_at(what, c + 9);
        }
        std::string_view reason = what;
        if (auto colon = what.find(": "); colon != std::string_view::npos) {
            reason = what.substr(colon + 2);
        }
        return DbError::json(std::string(reason), line, column);
    }
    return DbError::json(std::string(what));
}

DbResult<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json_error(e));
    } catch (const std::exception& e) {
        return std::unexpected(DbError::json(e.what()));
    }
}

DbResult<std::string> json_text(const nlohmann::json& value) {
    try {
        // `dump` throws on a string that is not valid UTF-8, so a value built in memory can fail
        // here too.
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json_error(e));
    } catch (const std::exception& e) {
        return std::unexpected(DbError::json(e.what()));
    }
}

}  // namespace velmora::db
