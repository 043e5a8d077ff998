// The online service's answers under arbitrary bodies: read, turned into an error as a failed
// answer is, and written out as the engine stores an answer (the ticket list is stored whole).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "velmora/engine/service/service_answer.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = engine::read_answer_body(body);
    // The answers do not matter: only a throw, a crash or a sanitizer report is a finding.
    (void)value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)engine::service_error_from_answer(value, engine::read_retry_after(body.substr(0, 24)),
                                            1'700'000'000);
    return 0;
}
