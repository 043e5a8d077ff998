// The fake store's catalogue and its scripted answers.
#include "fake_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

#include "velmora/engine/start/daily_work.hpp"

namespace velmora::devbridge {

namespace {

using core::AppInfo;

// The five hand-written entries must stay first and stay five: script_fake_store() picks similar
// apps with an index modulo 5. Their terms must be lower case, since finds() lowers only the
// search term before comparing with them.
std::vector<CatalogueApp> make_catalogue() {
    std::vector<CatalogueApp> apps = {
        {"1450001",
         "Calmly: Breathe and Sleep",
         "Quiet Labs",
         "9100001",
         "Breathing exercises",
         {"breathing app", "sleep timer", "calm sounds", "meditation", "relax"},
         0x3f7cac},
        {"1450002",
         "Calm Habit Tracker",
         "Streak Co",
         "9100002",
         "Build calm habits",
         {"habit tracker", "calm app", "routine"},
         0xd9822b},
        {"1450003",
         "Breathwork Daily",
         "Oxygen Apps",
         "9100003",
         "Guided breathwork",
         {"breathing app", "breathe", "meditation"},
         0x5a9e6f},
        {"1450004",
         "Sleep Timer Pro",
         "Night Owl",
         "9100004",
         "Fall asleep to music",
         {"sleep timer", "sleep sounds", "calm sounds"},
         0x6b4fa0},
        {"1450005",
         "Ocean Sounds",
         "Tide Works",
         "9100005",
         "Waves and rain",
         {"sleep sounds", "calm sounds", "relax"},
         0x2b9fb3},
    };
    // Search answers start from these twelve fillers. Keys run from 1460001 to 1460012, the
    // two-digit format keeping them at seven digits.
    for (int i = 1; i <= 12; ++i) {
        apps.push_back({fmt::format("14600{:02}", i),
                        fmt::format("Everyday Helper {}", i),
                        "Filler Studio",
                        "9200001",
                        "A helper",
                        {},
                        0x888888u + 0x0a0a0au * i});
    }
    return apps;
}

// Fillers are told apart by developer name alone, so the text has to match the one in
// make_catalogue().
bool is_filler(const CatalogueApp& app) {
    return app.developer == "Filler Studio";
}

// Splits at anything that is not a letter or digit and lowers the rest: "Calmly: Breathe and
// Sleep" gives calmly, breathe, and, sleep. Runs of separators give no empty words.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether the term finds the app: a prefix of its name, of a word of its name, or of a term.
bool finds(const CatalogueApp& app, std::string_view term) {
    const std::string t = lower(term);
    // rfind with start 0 can match only at the front, so this is a prefix test that does not scan
    // the whole text. An empty term passes for every app.
    auto starts = [&](std::string_view s) { return s.rfind(t, 0) == 0; };
    if (starts(lower(app.name)))
        return true;
    for (const auto& w : words_of(app.name)) {
        if (starts(w))
            return true;
    }
    for (const auto& w : app.terms) {
        if (starts(w))
            return true;
    }
    return false;
}

// 32-bit FNV-1a over three texts, wrapping on overflow as unsigned arithmetic does. The 0xff mixed
// in after each part, a byte UTF-8 never uses, keeps ("ab", "c") apart from ("a", "bc").
std::uint32_t spot_hash(std::string_view a, std::string_view b, std::string_view c) {
    std::uint32_t h = 2166136261u;
    for (auto part : {a, b, c}) {
        for (unsigned char ch : part)
            h = (h ^ ch) * 16777619u;
        h = (h ^ 0xff) * 16777619u;
    }
    return h;
}

AppInfo info_of(const CatalogueApp& app, std::string_view country) {
    AppInfo info;
    info.store = core::Store::ios;
    info.key = app.key;
    info.name = app.name;
    info.subtitle = app.subtitle;
    info.developer = app.developer;
    info.developer_id = app.developer_id;
    info.icon = icon_address(app, 512);
    info.url = fmt::format("https://apps.apple.com/{}/app/id{}", country, app.key);
    info.price = "0";
    // The figures follow from the key, so an app looks the same in each answer: 1450005 gives n =
    // 5, rating 4.5, 1,385 ratings and version 2.4.5. The rating stays between 4.0 and 4.8. The
    // key must start with digits, or stoull throws.
    const auto n = std::stoull(app.key) % 1000;
    info.rating = 4.0 + static_cast<double>(n % 9) / 10.0;
    info.ratings = 1200 + n * 37;
    info.categories = {{"6013", "Health & Fitness"}};
    info.version = "2.4." + std::to_string(n % 7);
    info.updated = "2026-12-01T08:00:00Z";
    info.released = "2023-03-14T08:00:00Z";
    info.description = app.name + " helps you " + app.subtitle + ".";
    info.languages = {"EN"};
    // front() needs a name with at least one letter or digit; on an empty list it is undefined.
    info.bundle_id = "com.example." + words_of(app.name).front();
    info.age = "4+";
    info.iap = false;
    return info;
}

// Builds a PNG chunk: big-endian length, type, data, CRC-32. The length counts the data alone,
// while the checksum covers the type as well.
std::string crc_chunk(std::string_view type, std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string body = std::string(type) + std::string(data);
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char ch : body)
        crc = table[(crc ^ ch) & 0xff] ^ (crc >> 8);
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc ^ 0xffffffffu);
}

}  // namespace

const std::vector<CatalogueApp>& catalogue() {
    static const std::vector<CatalogueApp> apps = make_catalogue();
    return apps;
}

const std::vector<std::string>& fake_store_countries() {
    static const std::vector<std::string> list = {"us", "gb", "de", "fr", "jp", "ca",
                                                  "es", "it", "se", "au", "ch", "nl"};
    return list;
}

std::string icon_address(const CatalogueApp& app, int size) {
    return fmt::format(
        "https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/{}/AppIcon.png/{}x{}bb.png", app.key,
        size, size);
}

// Draws a 128 by 128 RGB square with a lighter disc of radius 32 in the middle, without a
// compression library: the pixels go into the zlib stream as they are.
std::vector<std::uint8_t> icon_png(std::uint32_t colour) {
    constexpr int side = 128;
    const int r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    // Moves a channel halfway to white: 63 becomes 63 + 192 / 2 = 159.
    auto light = [](int c) { return static_cast<char>(c + (255 - c) / 2); };
    std::string raw;
    raw.reserve(side * (1 + side * 3));
    for (int y = 0; y < side; ++y) {
        // PNG rows each begin with a filter byte; 0 means unfiltered.
        raw += '\0';
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            const bool disc = dx * dx + dy * dy < (side / 4) * (side / 4);
            raw += disc ? light(r) : static_cast<char>(r);
            raw += disc ? light(g) : static_cast<char>(g);
            raw += disc ? light(b) : static_cast<char>(b);
        }
    }
    // One stored (uncompressed) deflate block inside a zlib stream.
    std::uint32_t a = 1, s = 0;
    // Adler-32 of the uncompressed bytes, which zlib readers check at the end of the stream.
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        s = (s + a) % 65521;
    }
    // A stored block's length has 16 bits. 128 rows of 385 bytes make 49,280, which fits; a side
    // of 148 would make 65,860, lose its top bit and break the stream. The length goes low byte
    // first, then its complement: 80 C0 7F 3F.
    const auto len = static_cast<std::uint16_t>(raw.size());
    std::string z = {'\x78',
                     '\x01',
                     '\x01',
                     static_cast<char>(len & 0xff),
                     static_cast<char>(len >> 8),
                     static_cast<char>(~len & 0xff),
                     static_cast<char>((~len >> 8) & 0xff)};
    z += raw;
    const std::uint32_t adler = (s << 16) | a;
    z += {static_cast<char>(adler >> 24), static_cast<char>(adler >> 16),
          static_cast<char>(adler >> 8), static_cast<char>(adler)};
    const std::string header = {
        '\0', '\0', '\0', static_cast<char>(side), '\0', '\0', '\0', static_cast<char>(side), 8, 2,
        0,    0,    0};
    std::string png = "\x89PNG\r\n\x1a\n";
    png += crc_chunk("IHDR", header);
    png += crc_chunk("IDAT", z);
    png += crc_chunk("IEND", "");
    return {png.begin(), png.end()};
}

std::vector<AppInfo> search_answer(std::string_view term, std::string_view country) {
    std::vector<AppInfo> out;
    for (const auto& app : catalogue()) {
        if (is_filler(app))
            out.push_back(info_of(app, country));
    }
    for (const auto& app : catalogue()) {
        if (is_filler(app) || !finds(app, term))
            continue;
        // The spot depends on term, country and key, so a repeated search ranks the same. It falls
        // in 0 to 9, among the twelve fillers already there; an app inserted later at or above it
        // pushes it down one place.
        const auto spot = std::min<std::size_t>(spot_hash(term, country, app.key) % 10, out.size());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(spot), info_of(app, country));
    }
    return out;
}

// Adds prepared answers to the source. The key layouts differ: searches and hints use
// term:country, lookups country:key, pages and developers put the key or id first, so a new entry
// has to copy the order of its own kind.
void script_fake_store(engine::testing::FakeSource& source) {
    std::set<std::string> terms;
    for (const auto& app : catalogue()) {
        if (is_filler(app))
            continue;
        std::vector<std::string> texts = app.terms;
        texts.push_back(lower(app.name));
        for (const auto& w : words_of(app.name))
            texts.push_back(w);
        for (const auto& t : texts) {
            // Each text is scripted from its first two characters up: "relax" gives re, rel, rela,
            // relax. The set drops repeats between apps, so a term is worked out once per country.
            for (std::size_t n = 2; n <= t.size(); ++n)
                terms.insert(t.substr(0, n));
        }
    }
    const auto& apps = catalogue();
    for (const auto& country : fake_store_countries()) {
        for (const auto& term : terms) {
            source.searches.add(term + ":" + country, search_answer(term, country));
            std::vector<std::string> hints;
            for (const auto& app : apps) {
                for (const auto& t : app.terms) {
                    // Hints come from terms only, never from names, in catalogue order and without
                    // repeats: "calm" gives calm sounds, then calm app.
                    if (t.rfind(term, 0) == 0 &&
                        std::find(hints.begin(), hints.end(), t) == hints.end())
                        hints.push_back(t);
                }
            }
            source.hints.add(term + ":" + country, hints);
        }
        for (std::size_t i = 0; i < apps.size(); ++i) {
            const auto& app = apps[i];
            const auto info = info_of(app, country);
            source.lookups.add(country + ":" + app.key, std::vector<AppInfo>{info});
            stores::PageRead page;
            page.info = info;
            // For i = 4 this picks 0, 1 and 2. Steps of 1 to 3 in a ring of five never land on the
            // app itself.
            for (std::size_t k = 1; k <= 3; ++k)
                page.similar.push_back(info_of(apps[(i + k) % 5], country));
            page.reviews = {
                {app.key + "-r1", 5, "Lovely", "Helps me every night.", info.version,
                 "2026-12-10T21:00:00Z", 3},
                {app.key + "-r2", 2, "Crashes", "It closes when I open the timer.", info.version,
                 "2026-12-12T07:30:00Z", 1},
            };
            source.pages.add(app.key + ":" + country, page);
            source.page_reviews.add(app.key + ":" + country, page.reviews);
            source.feeds.add(app.key + ":" + country + ":1", page.reviews);
            for (int p = 2; p <= 10; ++p)
                source.feeds.add(app.key + ":" + country + ":" + std::to_string(p), {});
        }
    }
    // Top charts (overall and of the catalogue's category) and every developer's apps.
    for (const auto& country : fake_store_countries()) {
        for (int kind = 0; kind < 3; ++kind) {
            for (const std::string genre : {"", "6013"}) {
                std::vector<AppInfo> chart;
                // Each chart holds the whole catalogue, rotated three places per kind: kind 1
                // opens with apps[3], Sleep Timer Pro.
                for (std::size_t i = 0; i < apps.size(); ++i)
                    chart.push_back(info_of(apps[(i + kind * 3) % apps.size()], country));
                source.charts.add(fmt::format("{}:{}:{}", kind, genre, country), chart);
            }
        }
        // Grouped first so that each developer is added once with a full list; the twelve fillers
        // share one id and so one list.
        std::map<std::string, std::vector<AppInfo>> by_developer;
        for (const auto& app : apps)
            by_developer[app.developer_id].push_back(info_of(app, country));
        for (const auto& [id, list] : by_developer)
            source.developers.add(id + ":" + country, list);
    }
    // The engine's daily test that the store still answers searches as it reads them.
    AppInfo known;
    known.key = std::string(engine::kKnownAppId);
    known.name = "Known Music App";
    known.developer = "Known Studio";
    source.searches.add(fmt::format("{}:{}", engine::kKnownAppTerm, engine::kKnownAppCountry),
                        std::vector<AppInfo>{known});
    for (const auto& app : apps) {
        // The same 128-pixel image answers for all the sizes. 512 must stay in the list, as
        // info_of() gives out that address.
        const auto png = icon_png(app.colour);
        for (int size : {64, 128, 200, 300, 460, 512, 900, 1290})
            source.pictures.add(icon_address(app, size), png);
    }
}

}  // namespace velmora::devbridge
