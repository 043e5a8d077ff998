#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "velmora/core/result.hpp"

namespace velmora::stores {

// Where each field of an App Store product page lies, as JSON Pointers from the page root.
struct ApplePaths {
    std::string title;
    std::string tagline;
    std::string icon;
    std::string description;
    std::string ratings;
    std::string whats_new;
    std::string information;
    std::string phone_shots;
    std::string pad_shots;
    std::string similar;
    std::string by_developer;

    bool operator==(const ApplePaths&) const = default;
};

// Where each field of a Google Play details page lies, as JSON Pointers from the app root of
// its details block.
struct PlayPaths {
    std::string title;
    std::string installs;
    std::string rating;
    std::string stars;
    std::string ratings;
    std::string developer;
    std::string developer_id;
    std::string description;
    std::string short_text;  // JSON key "short"
    std::string shots;
    std::string category;
    std::string icon;
    std::string tags;
    std::string version;
    std::string whats_new;
    std::string updated;

    bool operator==(const PlayPaths&) const = default;
};

// The page-reading rules: built in, and replaceable as a whole by the online service.
struct Rules {
    std::uint32_t version = 1;
    std::string apple_script_id;  // id of the script element holding the page JSON
    std::string apple_root;       // the app's data inside that JSON
    ApplePaths apple;
    std::string play_root_key_test;  // must give a string in the details block
    PlayPaths play;

    bool operator==(const Rules&) const = default;
};

Rules default_rules();
ApplePaths default_apple_paths();
PlayPaths default_play_paths();

// Reads a record from its JSON form: an object by key (unknown keys ignored) or an array by
// position; missing fields take the built-in values. Any wrong type refuses the whole record
// with a text naming the field or the expected form.
core::Result<Rules, std::string> read_rules(const nlohmann::json& value);
core::Result<ApplePaths, std::string> read_apple_paths(const nlohmann::json& value);
core::Result<PlayPaths, std::string> read_play_paths(const nlohmann::json& value);

}  // namespace velmora::stores
