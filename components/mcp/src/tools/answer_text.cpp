/*
 * Picks parts out of a parsed simdjson document and turns only those into nlohmann values.
 * `part_member` does the lookup for the other two readers: `member_value` converts what it finds
 * through the recursive `json_value`, while `list_part` hands back the array itself. A wrong type
 * or a missing key comes out as none, null or an empty list, not as an exception. Elements and
 * arrays point into their parser's memory, so that parser must outlive them; converted values are
 * copies.
 */
#include "answer_text.hpp"

#include <string>

namespace velmora::mcp {

nlohmann::json json_value(simdjson::dom::element part) {
    using simdjson::dom::element_type;
    switch (part.type()) {
        case element_type::ARRAY: {
            nlohmann::json list = nlohmann::json::array();
            simdjson::dom::array entries;
            if (part.get(entries) == simdjson::SUCCESS)
                for (simdjson::dom::element entry : entries)
                    list.push_back(json_value(entry));
            return list;
        }
        case element_type::OBJECT: {
            // A repeated key keeps its last value, because each field is assigned over the one
            // before: {"a":1,"a":2} becomes {"a":2}.
            nlohmann::json object = nlohmann::json::object();
            simdjson::dom::object fields;
            if (part.get(fields) == simdjson::SUCCESS)
                for (simdjson::dom::key_value_pair field : fields)
                    object[std::string(field.key)] = json_value(field.value);
            return object;
        }
        case element_type::INT64: {
            std::int64_t n = 0;
            return part.get(n) == simdjson::SUCCESS ? nlohmann::json(n) : nlohmann::json();
        }
        // simdjson reports an integer as unsigned only when it is too large for int64, so
        // 9223372036854775808 lands here and 5 does not.
        case element_type::UINT64: {
            std::uint64_t n = 0;
            return part.get(n) == simdjson::SUCCESS ? nlohmann::json(n) : nlohmann::json();
        }
        case element_type::DOUBLE: {
            double n = 0;
            return part.get(n) == simdjson::SUCCESS ? nlohmann::json(n) : nlohmann::json();
        }
        case element_type::STRING: {
            std::string_view text;
            return part.get(text) == simdjson::SUCCESS ? nlohmann::json(std::string(text))
                                                       : nlohmann::json();
        }
        case element_type::BOOL: {
            bool b = false;
            return part.get(b) == simdjson::SUCCESS ? nlohmann::json(b) : nlohmann::json();
        }
        case element_type::NULL_VALUE:
            return nullptr;
    }
    return nullptr;
}

std::optional<simdjson::dom::element> part_member(simdjson::dom::element part,
                                                  std::string_view key) {
    simdjson::dom::object object;
    simdjson::dom::element value;
    // The order matters: `object` is only filled once the first `get` succeeds, and `at_key` needs
    // it filled.
    if (part.get(object) != simdjson::SUCCESS || object.at_key(key).get(value) != simdjson::SUCCESS)
        return std::nullopt;
    return value;
}

nlohmann::json member_value(simdjson::dom::element part, std::string_view key) {
    const auto value = part_member(part, key);
    return value ? json_value(*value) : nlohmann::json();
}

simdjson::dom::array list_part(simdjson::dom::element part, std::string_view key) {
    // An empty list of a text of its own, read once and only read after (a default array has no
    // text to walk).
    static simdjson::dom::parser empty_parser;
    static const simdjson::dom::array empty = [] {
        simdjson::dom::array list;
        const auto read = empty_parser.parse("[]", 2).get(list);
        (void)read;  // "[]" always reads
        return list;
    }();
    const auto value = part_member(part, key);
    simdjson::dom::array list;
    // A missing key, a null and a value of another type all end here, so callers can loop without
    // a check.
    if (!value || value->get(list) != simdjson::SUCCESS)
        return empty;
    return list;
}

}  // namespace velmora::mcp
