/*
 * Keeps at most one page request in a mutex-guarded slot, where a later one replaces an earlier
 * one, and turns an event's product number into such a request.
 */
#include "shell/pending_page.hpp"

#include <fmt/format.h>

namespace velmora::desktop {

std::uint64_t PendingPage::store(nlohmann::json page, Time now) {
    std::lock_guard lock(mutex_);
    page_.emplace(Held{std::move(page), now, ++stores_});
    return stores_;
}

nlohmann::json PendingPage::take(Time now) {
    std::optional<Held> held;
    {
        std::lock_guard lock(mutex_);
        // Empties the slot under the lock, so a page found too old is gone as well.
        held.swap(page_);
    }
    if (!held) {
        return nullptr;
    }
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - held->at);
    // The age is cut to whole seconds: 599.9 s still passes, 600 s does not.
    if (age >= std::chrono::seconds(600)) {
        return nullptr;
    }
    return std::move(held->page);
}

void PendingPage::forget(std::uint64_t stored) {
    std::lock_guard lock(mutex_);
    // If 4 was stored and then 5, forgetting 4 leaves 5 pending.
    if (page_ && page_->number == stored)
        page_.reset();
}

std::optional<nlohmann::json> notify_page(const nlohmann::json& event) {
    auto it = event.find("productId");
    if (it == event.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    // Tested before the signed read below, which would turn 9223372036854775808 into a negative
    // number.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return nlohmann::json{{"to", fmt::format("/app/{}/keywords", it->get<std::int64_t>())}};
}

}  // namespace velmora::desktop
