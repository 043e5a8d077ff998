/*
 * Parses page text strictly; callers see any failure as JSON null, the same as a literal "null"
 * text.
 */
#include "bridge/page_message.hpp"

#include <utility>

#include "velmora/core/json/strict_json_value.hpp"

namespace velmora::desktop {

nlohmann::json read_page_message(const char* text) {
    if (text == nullptr)
        return nullptr;
    auto parsed = core::parse_json_value(text);
    return parsed ? std::move(*parsed) : nlohmann::json();
}

}  // namespace velmora::desktop
