/*
 * Fetches the service configuration, verifies its signature, applies it to the running store
 * client and saves it. The signature is checked on the payload text before that text is parsed.
 * Versions decide whether anything happens: only a higher number than the saved one is applied.
 * The change event goes out last, after the save has succeeded.
 */
#include "velmora/engine/service/service_config.hpp"

#include <limits>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/engine/service/service_log.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::engine {

using nlohmann::json;

// A missing version, one that is not an integer and one above the int64 maximum all count as 0.
// Negative integers are returned as they are.
std::int64_t config_version(const json& config) {
    if (!config.is_object()) {
        return 0;
    }
    const auto it = config.find("version");
    if (it == config.end()) {
        return 0;
    }
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 0
                   : static_cast<std::int64_t>(u);
    }
    return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// request.device is left unset, so this request is sent unsigned and also works before a device
// key exists.
ApiResult<void> run_config_step(Engine& engine) {
    ServiceRequest request;
    request.method = "GET";
    request.path = "/v1/config";
    auto answer = send_signed_request(engine, request);
    if (!answer) {
        // Not-found means there is no configuration to apply; the step succeeds and keeps what is
        // saved.
        if (answer.error().code == api_code::not_found) {
            return {};
        }
        return std::unexpected(answer.error());
    }
    const auto unsigned_error = [] {
        return std::unexpected(ApiError{std::string(api_code::forbidden),
                                        std::string(api_message::config_not_signed), std::nullopt,
                                        std::nullopt});
    };
    if (!answer->is_object()) {
        return unsigned_error();
    }
    const auto payload = answer->find("payload");
    const auto signature = answer->find("signature");
    if (payload == answer->end() || signature == answer->end() || !payload->is_string() ||
        !signature->is_string()) {
        return unsigned_error();
    }
    // The payload travels as a string inside the answer because the signature covers its exact
    // bytes. Parsing it and writing it out again could change spacing or key order and break the
    // check.
    const std::string payload_text = payload->get<std::string>();
    const std::optional<PublicKey> key =
        engine.service ? engine.service->config_key() : std::optional<PublicKey>{};
    if (!verify_server_signature(key, payload_text, signature->get<std::string>())) {
        return unsigned_error();
    }
    // Signed, yet read as every outside text is, with the nesting limit: the configuration is
    // walked, stored and written out again.
    auto read = core::parse_json_value(payload_text);
    if (!read) {
        return std::unexpected(json_error_to_api(
            JsonError{read.error().message, read.error().line, read.error().column}));
    }
    const json config = std::move(*read);

    const std::int64_t version = config_version(config);
    std::int64_t stored = 0;
    if (const auto old = db::read_setting_json(*engine.db, "config")) {
        stored = config_version(*old);
    }
    // With 7 stored, an incoming 7 or 6 ends the step successfully without changes. A
    // configuration without a version counts as 0 and is not applied over a stored 0 either.
    if (version <= stored) {
        return {};
    }

    if (config.is_object()) {
        if (const auto rules = config.find("rules"); rules != config.end() && rules->is_object()) {
            // Rules that cannot be read are logged and the store keeps its current ones; the speed
            // and the save below still go ahead.
            auto read = stores::read_rules(*rules);
            if (!read) {
                server_log().warn("rules: {}", read.error());
            } else if (engine.store) {
                // The rules are handed over as a new const object that replaces the old set as a
                // whole, rather than being edited in place.
                engine.store->set_rules(std::make_shared<const stores::Rules>(std::move(*read)));
            }
        }
        if (const auto speed = config.find("speed"); speed != config.end() && speed->is_number()) {
            if (engine.store) {
                engine.store->set_speed(speed->get<double>());
            }
        }
    }
    // If the save fails, the stored version stays as it was, so a later run applies the same
    // configuration again. The event is then not sent.
    TRY(from_db(db::save_setting_value(*engine.db, "config", config)));
    engine.events.send(events::config());
    return {};
}

}  // namespace velmora::engine
