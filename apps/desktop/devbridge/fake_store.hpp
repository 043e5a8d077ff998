#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/testing/fake_source.hpp"

namespace velmora::devbridge {

// One app of the fake store's catalogue.
struct CatalogueApp {
    std::string key;
    std::string name;
    std::string developer;
    std::string developer_id;
    std::string subtitle;
    // Search terms the app is found for besides the words of its name.
    std::vector<std::string> terms;
    std::uint32_t colour;  // 0xRRGGBB of its icon
};

// The App Store apps the fake store knows: a few named apps that the flows look for, and
// fillers that make up the rest of every search answer.
const std::vector<CatalogueApp>& catalogue();

// The countries the fake store answers for (others answer "unscripted").
const std::vector<std::string>& fake_store_countries();

// The icon address of an app at a pixel size, in the App Store image hosts' form.
std::string icon_address(const CatalogueApp& app, int size);

// A solid icon of 128 by 128 pixels with a lighter disc in the middle, as a PNG file.
std::vector<std::uint8_t> icon_png(std::uint32_t colour);

// The search answer for a term in a country: the fillers, with every catalogue app that the
// term finds placed among the first ten at a spot that depends on the term and the country.
std::vector<core::AppInfo> search_answer(std::string_view term, std::string_view country);

// Scripts the fake store with the catalogue: searches (every prefix of two or more letters of
// the names and terms), pages, single lookups, hints, reviews, top charts, developers' apps and
// the icons at the sizes the UI asks for.
void script_fake_store(engine::testing::FakeSource& source);

}  // namespace velmora::devbridge
