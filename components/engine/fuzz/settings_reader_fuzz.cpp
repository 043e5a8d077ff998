// The settings reader under arbitrary stored texts and patches: what reads must write out and
// read back as the same record; a text that reads as JSON is also tried as a settings value and
// merged as a patch into the defaults.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/engine/host/normalize_settings.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/host/update_settings.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto read = engine::parse_settings(text)) {
        engine::normalize_settings(*read);
        auto again = engine::parse_settings(engine::stored_settings_text(*read));
        if (!again || *again != *read) {
            std::abort();  // the stored form must read back as the record it came from
        }
    }
    // Either reading may refuse the value: only a crash or a sanitizer report is a finding.
    if (auto value = core::parse_json_value(text)) {
        (void)engine::settings_from_value(*value);
        nlohmann::ordered_json merged = engine::settings_to_value(engine::default_settings());
        engine::merge_json(merged, *value);
        (void)engine::settings_from_value(merged);
    }
    return 0;
}
