#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::engine {

// One event of the engine's broadcast: a JSON object whose "type" names the kind; the other
// members depend on the type. Events are not stored.
using EngineEvent = nlohmann::json;

// The number of events the broadcast holds for a slow receiver.
inline constexpr std::size_t kEventSlots = 512;

// The event catalogue, one maker per type, members in the order shown.
namespace events {
// {"type": type} for a type with no further members.
EngineEvent bare(std::string_view type);
EngineEvent progress();  // {"type":"progress"}
EngineEvent finished();  // {"type":"finished"}
EngineEvent slowed(std::string_view source, std::string_view label, std::int64_t until);
EngineEvent broken(std::string_view label);  // {"type":"broken","label"}
EngineEvent network(bool online);            // {"type":"network","online"}
EngineEvent settings();                      // {"type":"settings"}
EngineEvent library();                       // {"type":"library"}
EngineEvent notify(std::string_view title, std::string_view body,
                   std::optional<std::int64_t> product_id);  // productId null when none
EngineEvent toast(std::string_view kind, std::string_view text, std::string_view detail);
EngineEvent apps(std::string_view country);
EngineEvent chart(std::string_view country, std::string_view category);
EngineEvent reviews(std::int64_t app_id);
EngineEvent suggestions(std::string_view country);
EngineEvent developer(std::string_view id);
EngineEvent keyword(std::int64_t query_id);
EngineEvent ai_change(std::string_view text, std::optional<std::int64_t> undo);
EngineEvent ai();
EngineEvent tickets();
EngineEvent config();
EngineEvent popularity();
}  // namespace events

// The event's "type", or an empty text when it has none.
std::string event_type(const EngineEvent& event);

}  // namespace velmora::engine
