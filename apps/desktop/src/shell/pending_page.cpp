#include "shell/pending_page.hpp"

#include <fmt/format.h>

namespace velmora::desktop {

void PendingPage::store(nlohmann::json page, Time now) {
    std::lock_guard lock(mutex_);
    page_.emplace(std::move(page), now);
}

nlohmann::json PendingPage::take(Time now) {
    std::optional<std::pair<nlohmann::json, Time>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(page_);
    }
    if (!held) {
        return nullptr;
    }
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - held->second);
    if (age >= std::chrono::seconds(600)) {
        return nullptr;
    }
    return std::move(held->first);
}

std::optional<nlohmann::json> notify_page(const nlohmann::json& event) {
    auto it = event.find("productId");
    if (it == event.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return nlohmann::json{{"to", fmt::format("/app/{}/keywords", it->get<std::int64_t>())}};
}

}  // namespace velmora::desktop
