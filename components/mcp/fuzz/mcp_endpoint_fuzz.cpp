// The AI connection's HTTP endpoint under arbitrary request bodies, past its host and token
// checks, against a real engine: JSON-RPC messages and batches, tool calls included.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "../../api/fuzz/fuzz_engine.hpp"
#include "velmora/mcp/server/engine_host.hpp"
#include "velmora/mcp/server/http_endpoint.hpp"

namespace {

constexpr std::string_view kToken = "fuzz-token-0123456789abcdef";

const velmora::mcp::McpState& state() {
    static const velmora::mcp::McpState made = [] {
        const auto& engine = velmora::fuzz::FuzzEngine::get().engine();
        {
            std::unique_lock lock(engine->ai_token_mutex);
            engine->ai_token = std::string(kToken);
        }
        return velmora::mcp::McpState{velmora::mcp::engine_tool_host(engine),
                                      std::make_shared<velmora::mcp::SessionList>()};
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const velmora::mcp::HeaderList headers = {{"host", "127.0.0.1:4790"}};
    auto answer = velmora::mcp::handle_mcp_post(state(), "POST", headers, kToken, body);
    (void)answer;  // any answer will do: only a crash or a sanitizer report is a finding
    return 0;
}
