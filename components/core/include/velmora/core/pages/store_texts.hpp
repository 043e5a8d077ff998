#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "velmora/core/stores/store.hpp"

namespace velmora::core {

// One store text field against its length limit (UTF-16 code units, as the stores count).
struct FieldCheck {
    std::string id;
    std::uint64_t length = 0;
    std::uint64_t limit = 0;
    bool over = false;

    bool operator==(const FieldCheck&) const = default;
};

// A word spent in more than one searchable App Store field.
struct WordRepeat {
    std::string word;
    std::vector<std::string> fields;

    bool operator==(const WordRepeat&) const = default;
};

struct CopyCheck {
    std::vector<FieldCheck> fields;    // one per field of the store, in the store's order
    std::vector<WordRepeat> repeats;   // App Store only, in the order the words were first met
    std::vector<std::string> covered;  // tracked keywords the searchable fields carry
    std::vector<std::string> missing;  // the other tracked keywords
};

// Measures a draft of a product's store texts: the lengths against the store's limits, the words
// repeated across the App Store's searchable fields, and which tracked keywords the searchable
// fields cover. Field ids the store does not have are ignored; absent fields count as empty.
CopyCheck check_store_texts(Store store, const std::map<std::string, std::string>& fields,
                            std::span<const std::string> tracked);

}  // namespace velmora::core
