/*
 * Builds the engine's events as JSON objects and reads an event's name back. Every maker starts
 * from the same base object, which carries the name under "type", and adds its own members
 * directly or through a small template. The type strings and member names written here are what a
 * receiver sees, so renaming one changes the format.
 */
#include "velmora/engine/host/engine_event.hpp"

#include <nlohmann/json.hpp>

namespace velmora::engine {
namespace events {

using nlohmann::json;

EngineEvent bare(std::string_view type) {
    EngineEvent event = json::object();
    event["type"] = type;
    return event;
}

namespace {

// An event of the type with one member.
template <class T>
EngineEvent with_field(std::string_view type, std::string_view key, const T& value) {
    EngineEvent event = bare(type);
    // A key of "type" would overwrite the name that bare has just set.
    event[std::string(key)] = value;
    return event;
}

}  // namespace

EngineEvent progress() {
    return bare("progress");
}
EngineEvent finished() {
    return bare("finished");
}

EngineEvent slowed(std::string_view source, std::string_view label, std::int64_t until) {
    EngineEvent event = bare("slowed");
    // The JSON value takes its own copy of the text, so the views need to last only for this call.
    event["source"] = source;
    event["label"] = label;
    event["until"] = until;
    return event;
}

EngineEvent broken(std::string_view label) {
    return with_field("broken", "label", label);
}

EngineEvent network(bool online) {
    return with_field("network", "online", online);
}

EngineEvent settings() {
    return bare("settings");
}
EngineEvent library() {
    return bare("library");
}

EngineEvent notify(std::string_view title, std::string_view body,
                   std::optional<std::int64_t> product_id) {
    EngineEvent event = bare("notify");
    event["title"] = title;
    event["body"] = body;
    // A missing id is sent as null and not left out, so the member is present either way: 7 gives
    // "productId":7 and no id gives "productId":null.
    event["productId"] = product_id ? json(*product_id) : json(nullptr);
    return event;
}

EngineEvent toast(std::string_view kind, std::string_view text, std::string_view detail) {
    EngineEvent event = bare("toast");
    event["kind"] = kind;
    event["text"] = text;
    event["detail"] = detail;
    return event;
}

EngineEvent apps(std::string_view country) {
    return with_field("apps", "country", country);
}

EngineEvent chart(std::string_view country, std::string_view category) {
    EngineEvent event = bare("chart");
    event["country"] = country;
    event["category"] = category;
    return event;
}

EngineEvent reviews(std::int64_t app_id) {
    return with_field("reviews", "appId", app_id);
}

EngineEvent suggestions(std::string_view country) {
    return with_field("suggestions", "country", country);
}

EngineEvent developer(std::string_view id) {
    return with_field("developer", "id", id);
}

EngineEvent keyword(std::int64_t query_id) {
    return with_field("keyword", "queryId", query_id);
}

EngineEvent ai_change(std::string_view text, std::optional<std::int64_t> undo) {
    EngineEvent event = bare("ai-change");
    event["text"] = text;
    // The test is on the optional, not on the number, so an undo id of 0 is sent as 0 and not as
    // null.
    event["undo"] = undo ? json(*undo) : json(nullptr);
    return event;
}

EngineEvent ai() {
    return bare("ai");
}
EngineEvent tickets() {
    return bare("tickets");
}
EngineEvent config() {
    return bare("config");
}
EngineEvent popularity() {
    return bare("popularity");
}

}  // namespace events

// Answers an empty string for a value of the wrong shape: an array, an object without "type", or
// one whose "type" is the number 5. The string check comes before the get, which would throw on
// another type.
std::string event_type(const EngineEvent& event) {
    if (event.is_object()) {
        auto it = event.find("type");
        if (it != event.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return {};
}

}  // namespace velmora::engine
