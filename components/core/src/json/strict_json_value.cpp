#include "velmora/core/json/strict_json_value.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmora::core {

namespace {

bool is_container(const nlohmann::json& value) {
    return value.is_object() || value.is_array();
}

// The error at the parser's position (the count of bytes read): line and column of the last byte
// read, as the strict reader counts them.
JsonReadError place(std::string_view text, std::size_t read, std::string message) {
    const std::size_t end = std::min(read, text.size());
    std::uint64_t line = 1;
    std::size_t start = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (text[k] == '\n') {
            ++line;
            start = k + 1;
        }
    }
    return {std::move(message), line, end - start};
}

// Builds the value as the library's own parser does, refusing the first array or object past
// kMaxJsonDepth as it starts, so nothing deeper is built. (The library's parser with a callback
// could say the same, but it walks the parent's members again each time an object ends, which
// makes a long array of objects cost the square of its length.)
class LimitedBuilder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit LimitedBuilder(nlohmann::json& root) : root_(root) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    // Strings and keys are copied, as the library's own builder does: `v` is the lexer's buffer,
    // which keeps its room for the next string only while it keeps its text.
    bool string(string_t& v) override { return put(std::as_const(v)); }
    bool binary(binary_t& v) override { return put(nlohmann::json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
    bool key(string_t& k) override {
        member_ = &(*open_.back())[std::as_const(k)];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t byte, const std::string&,
                     const nlohmann::json::exception& e) override {
        error_byte = byte;
        error = e.what();
        return false;
    }

    bool too_deep = false;
    std::size_t error_byte = 0;
    std::string error;

  private:
    // Places a value where the text puts it: the whole value, the next element of the open
    // array, or the member whose key came last (a key met twice keeps its last value).
    template <class V>
    nlohmann::json* place_value(V&& v) {
        if (open_.empty()) {
            root_ = nlohmann::json(std::forward<V>(v));
            return &root_;
        }
        nlohmann::json& parent = *open_.back();
        if (parent.is_array()) {
            parent.emplace_back(std::forward<V>(v));
            return &parent.back();
        }
        *member_ = nlohmann::json(std::forward<V>(v));
        return member_;
    }
    template <class V>
    bool put(V&& v) {
        place_value(std::forward<V>(v));
        return true;
    }
    bool open(nlohmann::json::value_t kind) {
        // The outermost container is at depth 0, as the limit counts.
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            too_deep = true;
            return false;
        }
        open_.push_back(place_value(kind));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    nlohmann::json& root_;
    std::vector<nlohmann::json*> open_;
    nlohmann::json* member_ = nullptr;
};

}  // namespace

Result<nlohmann::json, JsonReadError> parse_json_value(std::string_view text) {
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it;
    // JSON has no place for one (inside a string it must be escaped).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(place(text, nul + 1, "NUL byte in the text"));
    }
    nlohmann::json value;
    LimitedBuilder builder(value);
    try {
        const bool read = nlohmann::json::sax_parse(
            text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
        if (read) {
            return value;
        }
    } catch (const std::exception& e) {
        return std::unexpected(JsonReadError{e.what(), 1, 0});
    }
    if (builder.too_deep) {
        return std::unexpected(JsonReadError{std::string(kTooDeepMessage)});
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    std::string message = builder.error;
    if (auto close = message.find("] "); close != std::string::npos) {
        message.erase(0, close + 2);
    }
    return std::unexpected(place(text, builder.error_byte, std::move(message)));
}

bool json_too_deep(const nlohmann::json& value) {
    // Each entry is a container and its depth (1 for the outermost one).
    std::vector<std::pair<const nlohmann::json*, int>> pending;
    if (is_container(value)) {
        pending.emplace_back(&value, 1);
    }
    while (!pending.empty()) {
        const auto [container, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxJsonDepth) {
            return true;
        }
        for (const auto& child : *container) {
            if (is_container(child)) {
                pending.emplace_back(&child, depth + 1);
            }
        }
    }
    return false;
}

}  // namespace velmora::core
