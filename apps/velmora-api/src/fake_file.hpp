#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "velmora/engine/service/service_http.hpp"
#include "velmora/engine/testing/fake_source.hpp"

// The fake file: store and online-service answers scripted in one JSON object, so that whole flows
// run without the network. Its form is described in apps/velmora-api/README.md.
namespace velmora::api_tool {

// Reads the file as one JSON object; the reason as text when it does not read.
std::expected<nlohmann::json, std::string> load_fake_file(const std::filesystem::path& path);

// The scripted store of the file's "store" member (absent: a store that answers nothing).
std::expected<std::shared_ptr<engine::testing::FakeSource>, std::string> make_fake_store(
    const nlohmann::json& file);

// The online service of the file's "service" member: a list of answers by method and path,
// each taken in turn, the last one of a method and path staying for every later request.
// A request without an answer gets 404 NOT_FOUND. Opens no port.
class ScriptedService final : public engine::ServiceHttp {
  public:
    struct Answer {
        int status = 200;
        nlohmann::json body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool unreachable = false;
    };

    static std::expected<std::shared_ptr<ScriptedService>, std::string> from_file(
        const nlohmann::json& file);

    std::expected<engine::ServiceHttpAnswer, std::string> send(
        const engine::ServiceHttpRequest& request) const override;

  private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::vector<Answer>> answers_;  // by "METHOD /path"
};

}  // namespace velmora::api_tool
