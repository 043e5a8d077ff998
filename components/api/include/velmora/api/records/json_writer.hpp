#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::api {

// Writes one JSON text as it goes, byte for byte what `nlohmann::json::dump(-1, ' ', false,
// invalid)` writes for the same value: compact, texts escaped the same way (a text that is not
// UTF-8 fails or is mended as `invalid` says), 64-bit floats in the same shortest form (null
// when not finite). The writer keeps no order of its own: an object's members must be written
// in ascending byte order of their keys, as the JSON value would hold them. For answers of
// thousands of rows, where building the value and dumping it costs far more than the text.
class JsonWriter {
  public:
    explicit JsonWriter(
        nlohmann::json::error_handler_t invalid = nlohmann::json::error_handler_t::strict);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    ~JsonWriter();

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next member's key; its value follows.
    JsonWriter& key(std::string_view name) {
        separate();
        if (is_plain(name)) {
            out_ += '"';
            out_ += name;
            out_ += "\":";
        } else {
            quoted(name);
            out_ += ':';
        }
        after_key_ = true;
        return *this;
    }

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void number(double value);
    void text(std::string_view value);
    // A whole JSON value, as `dump` writes it.
    void value(const nlohmann::json& value);
    // An array of integers, null for each one that is none.
    void integers(std::span<const std::optional<std::int64_t>> values);

    void integer(const std::optional<std::int64_t>& value) { value ? integer(*value) : null(); }
    void text(const char* value) { text(std::string_view(value)); }
    void text(const std::string& value) { text(std::string_view(value)); }
    void text(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void number(const std::optional<double>& value) { value ? number(*value) : null(); }

    // True for a text that JSON holds as it is: ASCII without a quote, a backslash or a control
    // character.
    static bool is_plain(std::string_view text) {
        bool plain = true;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            plain &= byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        }
        return plain;
    }
    // Writes an integer, or null for none, at `at`, which has room for 20 characters (a sign and
    // 19 digits); gives back the end of what was written.
    static char* put_integer(char* at, std::optional<std::int64_t> value) {
        if (!value) {
            std::memcpy(at, "null", 4);
            return at + 4;
        }
        return std::to_chars(at, at + 20, *value).ptr;
    }
    // A value its caller wrote as JSON text, as `dump` writes it, written as it is.
    void raw(std::string_view json_text) {
        separate();
        out_ += json_text;
    }

    // Room for `bytes` more bytes of text, for a writer that knows roughly how long its text is.
    void reserve(std::size_t bytes);

    // The text written so far; the writer is empty after.
    std::string take();

  private:
    // The comma before a value, unless it is the first of its object or array or follows its key.
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!empty_.empty()) {
            if (!empty_.back())
                out_ += ',';
            empty_.back() = false;
        }
    }
    // A text between quotes, escaped as `dump` escapes it.
    void quoted(std::string_view value);

    std::string out_;
    // For each open object or array: whether nothing was written in it yet (a byte each, which
    // is read and written faster than a bit).
    std::vector<char> empty_;
    bool after_key_ = false;
    struct Leaves;
    std::unique_ptr<Leaves> leaves_;
};

}  // namespace velmora::api
