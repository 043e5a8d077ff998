#pragma once

// Two read-only views of a parsed JSON value behind one small interface, so that a reader is
// written once and reads either document:
// - `TreeValue`, over nlohmann's tree, which every reader builds;
// - `TapeValue`, over simdjson's tape, for the large answers read many times a day (a search
//   answer of 200 apps), where building the tree was most of the reading.
//
// For a text both parsers accept, the two views answer every question alike:
// - a member is the last one of that name, as nlohmann keeps it when a name is repeated;
// - an integer is a number written without a fraction or an exponent, and "-0" is the integer 0,
//   in both;
// - numbers read as doubles convert the same way.
// simdjson accepts no text that nlohmann refuses (invalid UTF-8, unescaped control characters,
// lone surrogates, malformed numbers), but it refuses some that nlohmann takes: a leading byte
// order mark, a NUL after the value, integers beyond 64 bits, numbers beyond a double and nesting
// deeper than 1,024. A reader that uses the tape therefore reads from the tree whenever simdjson
// refuses a text, which keeps both the answers and the messages of a refusal as they were.

#include <simdjson.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "read/text_util.hpp"

namespace velmora::stores {

class TreeValue {
  public:
    explicit TreeValue(const nlohmann::json& value) : value_(&value) {}

    bool is_object() const { return value_->is_object(); }
    bool is_array() const { return value_->is_array(); }

    std::optional<TreeValue> member(std::string_view key) const {
        const nlohmann::json* found = stores::member(value_, key);
        if (found == nullptr) {
            return std::nullopt;
        }
        return TreeValue(*found);
    }

    std::optional<std::string_view> text() const {
        if (!value_->is_string()) {
            return std::nullopt;
        }
        return std::string_view(value_->get_ref<const std::string&>());
    }

    // A JSON integer that is not negative.
    std::optional<std::uint64_t> unsigned_integer() const {
        return stores::unsigned_integer(value_);
    }

    std::optional<double> number() const {
        if (!value_->is_number()) {
            return std::nullopt;
        }
        return value_->get<double>();
    }

    // Calls `visit` with each item of an array, in order; nothing for other values.
    template <typename Visit>
    void for_each_item(Visit visit) const {
        if (!value_->is_array()) {
            return;
        }
        for (const auto& item : *value_) {
            visit(TreeValue(item));
        }
    }

  private:
    const nlohmann::json* value_;
};

class TapeValue {
  public:
    explicit TapeValue(simdjson::dom::element value) : value_(value) {}

    bool is_object() const { return value_.type() == simdjson::dom::element_type::OBJECT; }
    bool is_array() const { return value_.type() == simdjson::dom::element_type::ARRAY; }

    std::optional<TapeValue> member(std::string_view key) const {
        simdjson::dom::object object;
        if (value_.get(object) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        std::optional<TapeValue> found;
        for (const auto field : object) {
            if (field.key == key) {
                found.emplace(field.value);  // a later member of the same name wins
            }
        }
        return found;
    }

    std::optional<std::string_view> text() const {
        std::string_view text;
        if (value_.get(text) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return text;
    }

    std::optional<std::uint64_t> unsigned_integer() const {
        switch (value_.type()) {
            case simdjson::dom::element_type::INT64: {
                const std::int64_t v = value_.get_int64().value_unsafe();
                if (v < 0) {
                    return std::nullopt;
                }
                return static_cast<std::uint64_t>(v);
            }
            case simdjson::dom::element_type::UINT64:
                return value_.get_uint64().value_unsafe();
            default:
                return std::nullopt;
        }
    }

    std::optional<double> number() const {
        switch (value_.type()) {
            case simdjson::dom::element_type::INT64:
                return static_cast<double>(value_.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64:
                return static_cast<double>(value_.get_uint64().value_unsafe());
            case simdjson::dom::element_type::DOUBLE:
                return value_.get_double().value_unsafe();
            default:
                return std::nullopt;
        }
    }

    template <typename Visit>
    void for_each_item(Visit visit) const {
        simdjson::dom::array array;
        if (value_.get(array) != simdjson::SUCCESS) {
            return;
        }
        for (const auto item : array) {
            visit(TapeValue(item));
        }
    }

  private:
    simdjson::dom::element value_;
};

}  // namespace velmora::stores
