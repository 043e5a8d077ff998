#include "velmora/api/records/json_writer.hpp"

#include <charconv>
#include <cstring>

#include "velmora/core/text/utf8.hpp"

namespace velmora::api {

using nlohmann::json;

// The library's own serializer, writing into the writer's text: floats and texts that are not
// plain ASCII go through it, so that they come out exactly as `dump` writes them.
struct JsonWriter::Leaves {
    Leaves(std::string& out, json::error_handler_t invalid)
        : serializer(nlohmann::detail::output_adapter<char>(out), ' ', invalid) {}
    nlohmann::detail::serializer<json> serializer;
};

JsonWriter::JsonWriter(json::error_handler_t invalid)
    : leaves_(std::make_unique<Leaves>(out_, invalid)) {}

JsonWriter::~JsonWriter() = default;

void JsonWriter::begin_object() {
    separate();
    out_ += '{';
    empty_.push_back(true);
}
void JsonWriter::end_object() {
    empty_.pop_back();
    out_ += '}';
}
void JsonWriter::begin_array() {
    separate();
    out_ += '[';
    empty_.push_back(true);
}
void JsonWriter::end_array() {
    empty_.pop_back();
    out_ += ']';
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}
void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}
void JsonWriter::integer(std::int64_t value) {
    separate();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}
void JsonWriter::number(double value) {
    separate();
    leaves_->serializer.dump(json(value), false, false, 0);
}

void JsonWriter::text(std::string_view value) {
    separate();
    quoted(value);
}

void JsonWriter::quoted(std::string_view value) {
    // A text of plain ASCII that needs no escape (the most) is written as it is, in one go.
    if (is_plain(value)) {
        const std::size_t at = out_.size();
        out_.resize(at + value.size() + 2);
        char* text = out_.data() + at;
        *text++ = '"';
        if (!value.empty())
            std::memcpy(text, value.data(), value.size());
        text[value.size()] = '"';
        return;
    }
    // Other ASCII is escaped here; a text with any other byte (UTF-8 or not) is written as the
    // library writes it.
    if (!core::is_ascii(value)) {
        leaves_->serializer.dump(json(value), false, false, 0);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    // The bytes that need no escape are written a run at a time.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\')
            continue;
        out_.append(value.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 0xF];
        }
    }
    out_.append(value.data() + run, value.size() - run);
    out_ += '"';
}

void JsonWriter::integers(std::span<const std::optional<std::int64_t>> values) {
    separate();
    // Written in place: each value takes at most 20 characters (a sign and 19 digits, or
    // "null") and a comma; the text is cut to what was written.
    const std::size_t at = out_.size();
    out_.resize(at + 2 + values.size() * 21);
    char* const start = out_.data();
    char* w = start + at;
    *w++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            *w++ = ',';
        w = put_integer(w, values[i]);
    }
    *w++ = ']';
    out_.resize(static_cast<std::size_t>(w - start));
}

void JsonWriter::reserve(std::size_t bytes) {
    out_.reserve(out_.size() + bytes);
}

void JsonWriter::value(const json& value) {
    separate();
    leaves_->serializer.dump(value, false, false, 0);
}

std::string JsonWriter::take() {
    // The serializer writes through `out_` itself, so the text is moved out and `out_` kept.
    std::string text = std::move(out_);
    out_.clear();
    empty_.clear();
    after_key_ = false;
    return text;
}

}  // namespace velmora::api
