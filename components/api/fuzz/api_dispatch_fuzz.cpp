// The engine API's one entry under arbitrary requests: the first line is the operation's name,
// the rest its arguments as JSON text (a text that does not read is sent as the text itself).
// Every answer must be an answer or an ApiError, and must write out as JSON.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_engine.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/json/strict_json_value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view method = input.substr(0, newline);
    const std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    auto parsed = velmora::core::parse_json_value(rest);
    nlohmann::json args = parsed ? std::move(*parsed) : nlohmann::json(std::string(rest));
    // A backup folder names a place on this computer that backups are then written to; the
    // fuzzer keeps to its temp folder.
    if (method == "settings.set" && args.is_object())
        args.erase("backupFolder");
    auto& engine = velmora::fuzz::FuzzEngine::get().engine();
    auto answer = velmora::api::dispatch_call(engine, method, std::move(args));
    if (answer) {
        // Only whether it writes as strict JSON (a throw would end the run) matters.
        (void)answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    return 0;
}
