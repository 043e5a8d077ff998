// The readers of the stores' answers under arbitrary bodies. The first byte picks the reader
// (its value modulo the number of readers), the rest is the answer as the store would send it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "apple/itunes_results.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/stores/apple/apple_page.hpp"
#include "velmora/stores/apple/page_reviews.hpp"
#include "velmora/stores/apple/review_feed.hpp"
#include "velmora/stores/apple/search_hints.hpp"
#include "velmora/stores/apple/top_charts.hpp"
#include "velmora/stores/play/play_details.hpp"
#include "velmora/stores/play/play_search.hpp"
#include "velmora/stores/read/rules.hpp"

using namespace velmora::stores;

namespace {

using Reader = void (*)(std::string_view);

const Rules& rules() {
    static const Rules made = default_rules();
    return made;
}

// In the order of the first byte's values: 0 the App Store page, 1 the iTunes search and lookup
// answers (the two readings held to each other), 2 the page's reviews, 3 the JSON review feed, 4
// the XML review feed, 5 the search hints, 6 the top charts, 7 the Google Play details page (with
// its reviews), 8 the Google Play search page, 9 the readers' rules as the online service sends
// them. What a reader answers does not matter: only a crash or a sanitizer report is a finding.
constexpr std::array<Reader, 10> kReaders = {
    [](std::string_view body) { (void)read_app_page(body, "363590051", rules()); },
    [](std::string_view body) {
        // Both readings `read_itunes_results` chooses between, once each and once more for a
        // ranking: read from simdjson's tape, a text must give what nlohmann's tree gives.
        const auto tape = read_itunes_results_from_tape(body);
        const auto tree = read_itunes_results_from_tree(body);
        if (tape && *tape != tree)
            std::abort();
        const auto ranking = read_itunes_results_from_tape(body, AppFields::ranking);
        if (ranking && *ranking != read_itunes_results_from_tree(body, AppFields::ranking))
            std::abort();
    },
    [](std::string_view body) { (void)read_page_reviews(body); },
    [](std::string_view body) { (void)read_json_reviews(body); },
    [](std::string_view body) { (void)read_xml_reviews(body); },
    [](std::string_view body) { (void)read_hints(body); },
    [](std::string_view body) { (void)read_chart(body); },
    [](std::string_view body) { (void)read_play_page(body, "com.example.app", rules()); },
    [](std::string_view body) { (void)read_play_search(body); },
    [](std::string_view body) {
        if (auto value = velmora::core::parse_json_value(body))
            (void)read_rules(*value);
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    kReaders[data[0] % kReaders.size()](body);
    return 0;
}
