/*
 * Measures a set of store texts against the limits of the chosen store and sorts tracked keywords
 * into covered and missing. Fields are looked up by id in one map, and an absent field counts as
 * empty text, so each limit row still yields a result. For iOS it also lists words repeated across
 * the searchable fields.
 */
#include "velmora/core/pages/store_texts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf16.hpp"

namespace velmora::core {
namespace {

struct Limit {
    std::string_view id;
    std::uint64_t limit;
};

constexpr std::array<Limit, 6> ios_limits{{{"name", 30},
                                           {"subtitle", 30},
                                           {"keywords", 100},
                                           {"promo", 170},
                                           {"description", 4000},
                                           {"whats_new", 4000}}};
constexpr std::array<Limit, 4> play_limits{
    {{"title", 30}, {"short", 80}, {"full", 4000}, {"whats_new", 500}}};

constexpr std::array<std::string_view, 3> ios_searchable{"name", "subtitle", "keywords"};
constexpr std::array<std::string_view, 3> play_searchable{"title", "short", "full"};

// The view points into the map, so the map must outlive it and stay unchanged.
std::string_view field_text(const std::map<std::string, std::string>& fields, std::string_view id) {
    const auto found = fields.find(std::string(id));
    return found == fields.end() ? std::string_view{} : std::string_view{found->second};
}

std::vector<WordRepeat> repeated_words(const std::map<std::string, std::string>& fields) {
    std::vector<WordRepeat> words;  // in the order first met, with the fields that hold them
    for (const std::string_view id : ios_searchable) {
        std::vector<std::string> seen;
        for (std::string& word : text_words(field_text(fields, id))) {
            // Counting a word once per field keeps a repeat inside one field from reaching the
            // two-field threshold below: a word twice in "name" and nowhere else is dropped, one
            // in "name" and "subtitle" stays.
            if (scalar_count(word) < 2 || std::ranges::find(seen, word) != seen.end()) {
                continue;
            }
            // This has to be a copy, because the word itself may be moved into `words` a few lines
            // down.
            seen.push_back(word);
            auto known = std::ranges::find(words, word, &WordRepeat::word);
            if (known == words.end()) {
                words.push_back(WordRepeat{std::move(word), {}});
                // The push may have reallocated the vector, so the iterator is taken again.
                known = words.end() - 1;
            }
            known->fields.emplace_back(id);
        }
    }
    std::erase_if(words, [](const WordRepeat& w) { return w.fields.size() < 2; });
    return words;
}

}  // namespace

CopyCheck check_store_texts(Store store, const std::map<std::string, std::string>& fields,
                            std::span<const std::string> tracked) {
    CopyCheck check;
    const std::span<const Limit> limits = store == Store::ios ? std::span<const Limit>(ios_limits)
                                                              : std::span<const Limit>(play_limits);
    for (const Limit& row : limits) {
        // Length is counted in UTF-16 code units, so most emoji count as two. A text exactly at
        // its limit is not over it.
        const std::uint64_t length = utf16_length(field_text(fields, row.id));
        check.fields.push_back(
            FieldCheck{std::string(row.id), length, row.limit, length > row.limit});
    }
    if (store == Store::ios) {
        check.repeats = repeated_words(fields);
    }

    // Both arrays have three entries and so the same type, which is what lets one reference bind
    // to either.
    const auto& searchable = store == Store::ios ? ios_searchable : play_searchable;
    std::string text;
    for (std::size_t i = 0; i < searchable.size(); ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        // Marks where this field begins, so that commas are replaced only in the newly added part:
        // "photo,editor" is searched as "photo editor".
        const std::size_t start = text.size();
        text.append(field_text(fields, searchable[i]));
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), ',', ' ');
    }
    for (const std::string& keyword : tracked) {
        (keyword_in_text(keyword, text) ? check.covered : check.missing).push_back(keyword);
    }
    return check;
}

}  // namespace velmora::core
