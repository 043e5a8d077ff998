#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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
    JsonWriter& key(std::string_view name);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void number(double value);
    void text(std::string_view value);
    // A whole JSON value, as `dump` writes it.
    void value(const nlohmann::json& value);

    void integer(const std::optional<std::int64_t>& value) { value ? integer(*value) : null(); }
    void text(const char* value) { text(std::string_view(value)); }
    void text(const std::string& value) { text(std::string_view(value)); }
    void text(const std::optional<std::string>& value) { value ? text(*value) : null(); }
    void number(const std::optional<double>& value) { value ? number(*value) : null(); }

    // The text written so far; the writer is empty after.
    std::string take();

  private:
    void separate();

    std::string out_;
    // For each open object or array: whether nothing was written in it yet.
    std::vector<bool> empty_;
    bool after_key_ = false;
    struct Leaves;
    std::unique_ptr<Leaves> leaves_;
};

}  // namespace velmora::api
