/*
 * Rules that work only on the values passed in, with no database or clock of their own: what is
 * due, which charts fit an app, which reach words go first and when to stop reading reviews.
 */
#include "velmora/engine/checks/plan_rules.hpp"

#include <algorithm>

#include "velmora/engine/checks/settle.hpp"

namespace velmora::engine {

bool due_by_days(bool manual, std::int64_t today, std::int64_t now,
                 std::optional<std::int64_t> last, std::int64_t days,
                 std::int64_t (*day_of)(std::int64_t)) {
    if (!last)
        return true;
    // A manual check ignores the interval and only asks for more than 600 seconds since the last
    // one: 600 is not yet due, 601 is.
    if (manual)
        return add_secs(now, -*last) > 600;
    // Counts calendar days, not hours. Last checked late on day 100 with an interval of 1, it is
    // due as soon as day 101 starts.
    return today >= add_secs(day_of(*last), days);
}

bool developer_due(bool manual, std::int64_t today, std::int64_t now,
                   std::optional<std::int64_t> last, std::int64_t (*day_of)(std::int64_t)) {
    if (!last)
        return true;
    if (manual)
        return add_secs(now, -*last) > 600;
    return day_of(*last) < today;
}

bool is_chart_category(std::string_view id) {
    return id.size() == 4 && (id[0] == '6' || id[0] == '7');
}

// Any digit from 1 to 9 means paid, so "0.99" is paid while "0.00", a text without digits or no
// price at all is free.
core::ChartKind chart_kind_for_price(const std::optional<std::string>& price) {
    if (price && price->find_first_of("123456789") != std::string::npos)
        return core::ChartKind::paid;
    return core::ChartKind::free;
}

std::vector<std::string> chart_categories(const core::AppInfo& page, std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& c : page.categories) {
        if (out.size() >= limit)
            break;
        if (is_chart_category(c.id))
            out.push_back(c.id);
    }
    return out;
}

std::vector<ReachCandidate> pick_reach_candidates(std::vector<ReachCandidate> candidates,
                                                  std::size_t limit) {
    // The sort is stable, so candidates with the same day keep the caller's order, which decides
    // who falls inside the limit.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ReachCandidate& a, const ReachCandidate& b) {
                         // none < any day; older days first
                         return a.last_day < b.last_day;
                     });
    if (candidates.size() > limit)
        candidates.resize(limit);
    return candidates;
}

// A page of 44 or fewer ends the reading. If reviews were stored before, one already known review
// ends it too: 50 on the page with 49 new stops, while a first reading goes on.
bool read_next_review_page(std::size_t page_size, std::size_t new_reviews, bool had_reviews) {
    if (page_size <= 44)
        return false;
    if (had_reviews && new_reviews < page_size)
        return false;
    return true;
}

}  // namespace velmora::engine
