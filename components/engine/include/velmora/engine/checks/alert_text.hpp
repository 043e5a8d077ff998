#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace velmora::engine {

// The two short texts the user reads for one alert event.
struct AlertText {
    std::string title;
    std::string body;
    bool operator==(const AlertText&) const = default;
};

// The title and body of an event; empty texts for a value that is not an object or has a type
// this system does not know. Never fails.
AlertText alert_text(const nlohmann::json& event);

// The event the alert test shows: "Your app" entered the top 10 for "habit tracker" in Germany.
nlohmann::json sample_alert_event();

}  // namespace velmora::engine
