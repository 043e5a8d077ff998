// Speed of the store readers on large answers: a Google Play details page, an App Store product
// page, a 200-entry search answer and App Store page reviews (whole and with cut-off objects).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/sql_floor.hpp"
#include "velmora/stores/apple/apple_page.hpp"
#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/stores/apple/page_reviews.hpp"
#include "velmora/stores/play/play_details.hpp"
#include "velmora/stores/read/rules.hpp"

namespace {

using nlohmann::json;
namespace stores = velmora::stores;

// The recorded store answers: the folder `VELMORA_FIXTURES` names, else the shared folder beside
// the clone (as the build found it).
std::filesystem::path fixtures() {
    if (const char* dir = std::getenv("VELMORA_FIXTURES")) {
        return dir;
    }
    return VELMORA_FIXTURES_DIR;
}

// A recorded answer, or the empty text when the folder does not hold it (a clone without the
// recorded answers): the benchmarks that read one then say so and are passed over.
std::string read(const std::filesystem::path& relative) {
    std::ifstream in(fixtures() / "stores" / "real" / relative, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr const char* kNoFixtures =
    "the recorded store answers are not here (../shared/fixtures, or VELMORA_FIXTURES)";

// The recorded Minecraft details page grown to 3 MB: its data blocks repeated before the closing
// of the page, so every extra block is found and parsed as well.
const std::string& play_page() {
    static const std::string page = [] {
        std::string base = read("play-details/play-details-minecraft-en-us-2026.html");
        if (base.empty())
            return base;
        std::string calls;
        const std::string open = "AF_initDataCallback(";
        const std::string close = ", sideChannel: {}});";
        for (std::size_t at = base.find(open); at != std::string::npos;
             at = base.find(open, at + 1)) {
            std::size_t end = base.find(close, at);
            if (end == std::string::npos) {
                break;
            }
            calls += "<script>" + base.substr(at, end + close.size() - at) + "</script>";
        }
        std::string extra;
        while (base.size() + extra.size() < 3'000'000) {
            extra += calls;
        }
        std::size_t body_end = base.rfind("</body>");
        base.insert(body_end == std::string::npos ? base.size() : body_end, extra);
        return base;
    }();
    return page;
}

json shelf_item(int i) {
    return {{"adamId", std::to_string(100000 + i)},
            {"title", "Similar app number " + std::to_string(i)},
            {"developerTagline", "A tagline for the app"},
            {"icon", {{"template", "https://is1-ssl.mzstatic.com/image/thumb/a/b/{w}x{h}{c}.{f}"}}},
            {"rating", 4.5},
            {"bundleId", "com.example.app" + std::to_string(i)},
            {"padding", std::string(2000, 'p')}};
}

// A 2 MB product page in the layout the built-in rules read.
const std::string& apple_page() {
    static const std::string page = [] {
        json shots = json::array();
        for (int i = 0; i < 40; ++i) {
            shots.push_back(
                {{"screenshot",
                  {{"template", "https://is1-ssl.mzstatic.com/image/thumb/s/{w}x{h}{c}.{f}"}}}});
        }
        json similar = json::array();
        json more = json::array();
        for (int i = 0; i < 300; ++i) {
            similar.push_back(shelf_item(i));
            more.push_back(shelf_item(1000 + i));
        }
        std::string description;
        while (description.size() < 4000) {
            description += "Edit every photo in seconds with filters, collages and text. ";
        }
        json root = {
            {"title", "Photo Studio"},
            {"lockup",
             {{"developerTagline", "Edit like a pro"},
              {"icon", {{"template", "https://is1-ssl.mzstatic.com/icon/{w}x{h}{c}.{f}"}}}}},
            {"shelfMapping",
             {{"description", {{"items", {{{"paragraph", {{"text", description}}}}}}}},
              {"productRatings",
               {{"items",
                 {{{"ratingAverage", 4.7},
                   {"totalNumberOfRatings", 120000},
                   {"ratingCounts", {90000, 20000, 5000, 3000, 2000}}}}}}},
              {"mostRecentVersion",
               {{"items", {{{"text", "Bug fixes"}, {"primarySubtitle", "Version 4.2"}}}}}},
              {"information", {{"items", {{{"title", "In-App Purchases"}}}}}},
              {"product_media_phone_", {{"items", shots}}},
              {"product_media_pad_", {{"items", shots}}},
              {"similarItems", {{"items", similar}}},
              {"moreByDeveloper", {{"items", more}}}}}};
        json document = {{"data", json::array({{{"data", root}}})}};
        std::string html = "<!DOCTYPE html><html><head>";
        while (html.size() < 300'000) {
            html +=
                "<link rel=\"stylesheet\" href=\"/assets/style.css\"><script "
                "src=\"x.js\"></script>";
        }
        html += "<script type=\"application/json\" id=\"serialized-server-data\">" +
                document.dump() + "</script></head><body>";
        while (html.size() < 2'000'000) {
            html += "<div class=\"we-truncate\"><p>Some text of the page body.</p></div>";
        }
        return html + "</body></html>";
    }();
    return page;
}

// 200 results made from the recorded search answer's entries, each with its own id.
const std::string& search_answer() {
    static const std::string body = [] {
        const std::string text = read("itunes-search/itunes-search-software-lowes-us-2019.json");
        if (text.empty())
            return text;
        json recorded = json::parse(text);
        json results = json::array();
        for (int i = 0; results.size() < 200; ++i) {
            json entry =
                recorded["results"][static_cast<std::size_t>(i) % recorded["results"].size()];
            entry["trackId"] = 100000000 + i;
            results.push_back(std::move(entry));
        }
        return json{{"resultCount", results.size()}, {"results", results}}.dump();
    }();
    return body;
}

constexpr std::size_t kReviewPageBytes = 12 * 1024 * 1024 - 4096;
constexpr int kMarkers = 1000;

// A 12 MiB page with 1,000 complete review objects spread over it.
const std::string& reviews_page() {
    static const std::string page = [] {
        const std::size_t share = kReviewPageBytes / kMarkers;
        std::string text = "<script>{\"reviews\":[";
        for (int i = 0; i < kMarkers; ++i) {
            std::string review = R"({"$kind":"Review","id":")" + std::to_string(i) +
                                 R"(","rating":4,"title":"Good","date":"2024-01-01","contents":")";
            review += std::string(share - review.size() - 4, 'c');
            review += "\"},";
            text += review;
        }
        return text + "{}]}</script>";
    }();
    return page;
}

// The same size and markers, but every object is cut off and holds all the later ones, so a
// parse from each marker to the end of the text would read 6 GB.
const std::string& cut_off_reviews_page() {
    static const std::string page = [] {
        const std::size_t share = kReviewPageBytes / kMarkers;
        std::string text = "<script>";
        for (int i = 0; i < kMarkers; ++i) {
            std::string review =
                R"({"$kind":"Review","id":")" + std::to_string(i) + R"(","rating":4,"contents":")";
            review += std::string(share - review.size() - 8, 'c');
            review += "\",\"x\":[";
            text += review;
        }
        return text + "</script>";
    }();
    return page;
}

void BM_PlayDetailsPage3MB(benchmark::State& state) {
    const std::string& page = play_page();
    if (page.empty()) {
        state.SkipWithError(kNoFixtures);
        return;
    }
    const stores::Rules rules = stores::default_rules();
    for (auto _ : state) {
        auto read = stores::read_play_page(page, "com.mojang.minecraftpe", rules);
        if (!read) {
            state.SkipWithError("the page did not read");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PlayDetailsPage3MB)->Unit(benchmark::kMillisecond);

void BM_AppStorePage2MB(benchmark::State& state) {
    const std::string& page = apple_page();
    const stores::Rules rules = stores::default_rules();
    for (auto _ : state) {
        auto read = stores::read_app_page(page, "123456789", rules);
        if (!read || read->similar.size() != 300) {
            state.SkipWithError("the page did not read");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_AppStorePage2MB)->Unit(benchmark::kMillisecond);

// The answer read for all of its apps' fields (`fields` 0) or for a ranking (1), as a day's check
// reads it.
void BM_SearchAnswer200(benchmark::State& state) {
    const std::string& body = search_answer();
    if (body.empty()) {
        state.SkipWithError(kNoFixtures);
        return;
    }
    const auto fields = state.range(0) == 0 ? stores::AppFields::all : stores::AppFields::ranking;
    bool read = true;
    // The floor: the bare parse of the same answer by the parser the reader uses (simdjson's).
    velmora::bench::run_beside_floor(
        state,
        [&] {
            auto apps = stores::read_itunes_results(body, fields);
            read = read && apps && apps->size() == 200;
            benchmark::DoNotOptimize(apps);
        },
        [&] {
            simdjson::dom::parser parser;
            simdjson::dom::element document;
            read = read && parser.parse(body).get(document) == simdjson::SUCCESS;
            benchmark::DoNotOptimize(document);
        });
    if (!read)
        state.SkipWithError("the answer did not read");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SearchAnswer200)
    ->ArgName("fields")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PageReviews12MiB(benchmark::State& state) {
    const std::string& page = reviews_page();
    for (auto _ : state) {
        auto reviews = stores::read_page_reviews(page);
        if (reviews.size() != kMarkers) {
            state.SkipWithError("the reviews did not read");
            break;
        }
        benchmark::DoNotOptimize(reviews);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageReviews12MiB)->Unit(benchmark::kMillisecond);

void BM_PageReviews12MiBCutOff(benchmark::State& state) {
    const std::string& page = cut_off_reviews_page();
    for (auto _ : state) {
        auto reviews = stores::read_page_reviews(page);
        if (!reviews.empty()) {
            state.SkipWithError("cut-off objects were read");
            break;
        }
        benchmark::DoNotOptimize(reviews);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageReviews12MiBCutOff)->Unit(benchmark::kMillisecond);

// A broken or hostile page: no element with the script id, 30,000 "<script" openings that all end
// at one later ">" (240 KB). The script finder must read it in one pass.
void BM_AppStorePageManyOpeningsNoScript(benchmark::State& state) {
    std::string page;
    for (int i = 0; i < 30'000; ++i) {
        page += "<script ";
    }
    page += ">x</script>";
    const stores::Rules rules = stores::default_rules();
    for (auto _ : state) {
        auto read = stores::read_app_page(page, "123456789", rules);
        if (read) {
            state.SkipWithError("a page without data read");
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_AppStorePageManyOpeningsNoScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
