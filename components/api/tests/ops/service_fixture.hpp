#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/engine/testing/fake_online_service.hpp"

namespace velmora::api::testing {

// The API fixture with the engine's online service on the loopback fake.
class ServiceApiFixture : public ApiFixture {
  protected:
    static constexpr std::int64_t kNow = 1'772'359'200;  // 2026-03-01 10:00:00 UTC

    void SetUp() override {
        clock.set_now_secs(kNow);
        ApiFixture::SetUp();
        if (HasFatalFailure())
            return;
        engine_->service = std::make_shared<engine::ServiceClient>(
            engine::ServiceClientOptions{fake.base(), fake.make_http(), &clock, fake.config_key()});
        engine_->service->set_device(engine::SigningKey::generate());
    }

    // Every following request to the service finds no one there.
    void go_offline() { fake.inject("", engine::testing::ServiceFault::hang_up(), 1'000); }

    // "METHOD target" of every request the service received under the prefix.
    std::vector<std::string> requests(std::string_view prefix = "/v1/") const {
        std::vector<std::string> out;
        for (const auto& entry : fake.requests_to(prefix))
            out.push_back(entry.method + " " + entry.target);
        return out;
    }

    engine::testing::FakeOnlineService fake{&clock};
};

}  // namespace velmora::api::testing
