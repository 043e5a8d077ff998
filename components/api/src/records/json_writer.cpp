#include "velmora/api/records/json_writer.hpp"

#include <charconv>

#include "velmora/core/utf8.hpp"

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

void JsonWriter::separate() {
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

JsonWriter& JsonWriter::key(std::string_view name) {
    text(name);
    out_ += ':';
    after_key_ = true;
    return *this;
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
    // Plain ASCII is written here; a text with any other byte (UTF-8 or not) as the library
    // writes it.
    if (!core::is_ascii(value)) {
        leaves_->serializer.dump(json(value), false, false, 0);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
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
                if (byte < 0x20) {
                    out_ += "\\u00";
                    out_ += kHex[byte >> 4];
                    out_ += kHex[byte & 0xF];
                } else {
                    out_ += c;
                }
        }
    }
    out_ += '"';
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
