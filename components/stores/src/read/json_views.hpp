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

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "read/text_util.hpp"

namespace velmora::stores {

class TreeValue {
  public:
    // nlohmann's objects find a member by name already: there is nothing to index.
    struct Index {};

    explicit TreeValue(const nlohmann::json& value) : value_(&value) {}

    TreeValue with_index(Index&) const { return *this; }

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

    // The number of items of an array; 0 for other values.
    std::size_t item_count() const { return value_->is_array() ? value_->size() : 0; }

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
    // An object's members in order, read off the tape once, for a reader that asks one object
    // for many of them. Kept by the caller so that its room is reused from one object to the next.
    struct Index {
        std::vector<std::pair<std::string_view, simdjson::dom::element>> fields;
    };

    explicit TapeValue(simdjson::dom::element value) : value_(value) {}

    // This value, its members found through `index` (filled here) for as long as `index` is not
    // used again.
    TapeValue with_index(Index& index) const {
        TapeValue indexed(value_);
        simdjson::dom::object object;
        if (value_.get(object) != simdjson::SUCCESS) {
            return indexed;
        }
        index.fields.clear();
        for (const auto field : object) {
            index.fields.emplace_back(field.key, field.value);
        }
        indexed.index_ = &index;
        return indexed;
    }

    bool is_object() const { return value_.type() == simdjson::dom::element_type::OBJECT; }
    bool is_array() const { return value_.type() == simdjson::dom::element_type::ARRAY; }

    std::optional<TapeValue> member(std::string_view key) const {
        if (index_ != nullptr) {
            // The last member of that name wins, as below.
            for (auto field = index_->fields.rbegin(); field != index_->fields.rend(); ++field) {
                if (field->first == key) {
                    return TapeValue(field->second);
                }
            }
            return std::nullopt;
        }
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

    std::size_t item_count() const {
        simdjson::dom::array array;
        return value_.get(array) == simdjson::SUCCESS ? array.size() : 0;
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
    const Index* index_ = nullptr;
};

}  // namespace velmora::stores
