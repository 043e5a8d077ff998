/*
 * Builds the address of one page of an app's customer reviews and turns the answer, JSON or XML,
 * into StoreReview values. The JSON path parses the whole document and reads each entry through
 * its label members, while the XML path cuts the body into entries by plain text search and never
 * builds a tree. Both drop an entry without a usable id or rating and carry on with the next.
 * Votes that cannot be read count as 0 and do not cost the entry.
 */
#include "velmora/stores/apple/review_feed.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

#include "read/text_util.hpp"
#include "velmora/stores/http/hosts.hpp"
#include "velmora/stores/read/reader_helpers.hpp"

namespace velmora::stores {
namespace {

using nlohmann::json;

// The pointer leads into the entry itself, so it holds only while that JSON document lives;
// callers copy the string out. Null stands for a missing key, a missing label and a label that is
// not a string alike.
const std::string* label_of(const json& entry, std::string_view key) {
    const json* value = member(member(&entry, key), "label");
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// The text of the first element named `name` in an entry's text, entities decoded; empty when
// its opening, the end of the opening tag or its closing tag is missing.
std::string element_text(std::string_view entry, std::string_view name) {
    // The search text has no closing bracket so that a tag carrying attributes, such as content
    // with a type, is found too.
    std::size_t open = entry.find(fmt::format("<{}", name));
    if (open == std::string_view::npos) {
        return {};
    }
    std::size_t gt = entry.find('>', open);
    if (gt == std::string_view::npos) {
        return {};
    }
    std::size_t close = entry.find(fmt::format("</{}>", name), gt + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    return decode_entities(entry.substr(gt + 1, close - gt - 1));
}

// Expects the text between the entry tags, already cut out by read_xml_reviews, since each lookup
// takes the first match in what it is given.
std::optional<StoreReview> read_xml_entry(std::string_view entry) {
    auto stars = parse_unsigned(trim_unicode(element_text(entry, "im:rating")), 5);
    if (!stars || *stars < 1) {
        return std::nullopt;
    }
    StoreReview review;
    review.stars = static_cast<std::uint8_t>(*stars);
    static constexpr std::string_view text_content = "<content type=\"text\">";
    // An entry may hold content elements of other types, so the search starts at the one marked as
    // text; element_text then finds that one first. Without it the body keeps its default.
    if (std::size_t at = entry.find(text_content); at != std::string_view::npos) {
        review.body = element_text(entry.substr(at), "content");
    }
    review.key = element_text(entry, "id");
    if (review.key.empty()) {
        return std::nullopt;
    }
    review.title = element_text(entry, "title");
    // Set only when there is text, so an absent or empty version leaves the field untouched.
    if (std::string version = element_text(entry, "im:version"); !version.empty()) {
        review.version = std::move(version);
    }
    review.time = element_text(entry, "updated");
    review.votes =
        static_cast<std::uint32_t>(parse_unsigned(trim_unicode(element_text(entry, "im:voteSum")),
                                                  std::numeric_limits<std::uint32_t>::max())
                                       .value_or(0));
    return review;
}

}  // namespace

// Only app_id is encoded; country goes into the path as given, so it must already be fit for an
// address.
std::string review_feed_address(std::string_view app_id, std::string_view country,
                                std::uint32_t page, FeedForm form) {
    return fmt::format("https://{}/{}/rss/customerreviews/page={}/id={}/sortby=mostrecent/{}",
                       store_hosts.apple_itunes, country, page, encode_query(app_id),
                       form == FeedForm::json ? "json" : "xml");
}

std::optional<StoreReview> read_feed_review(const json& entry) {
    // Feed entries without a rating are not reviews and are turned away before any label is read.
    if (!entry.is_object() || !entry.contains("im:rating")) {
        return std::nullopt;
    }
    const std::string* key = label_of(entry, "id");
    const std::string* rating = label_of(entry, "im:rating");
    if (key == nullptr || rating == nullptr) {
        return std::nullopt;
    }
    // 255 is the largest value the cast to uint8_t below can hold.
    auto stars = parse_unsigned(*rating, 255);
    if (!stars) {
        return std::nullopt;
    }
    StoreReview review;
    review.key = *key;
    review.stars = static_cast<std::uint8_t>(*stars);
    if (const std::string* title = label_of(entry, "title")) {
        review.title = *title;
    }
    if (const std::string* body = label_of(entry, "content")) {
        review.body = *body;
    }
    if (const std::string* version = label_of(entry, "im:version"); version && !version->empty()) {
        review.version = *version;
    }
    if (const std::string* updated = label_of(entry, "updated")) {
        review.time = *updated;
    }
    if (const std::string* votes = label_of(entry, "im:voteSum")) {
        review.votes = static_cast<std::uint32_t>(
            parse_unsigned(*votes, std::numeric_limits<std::uint32_t>::max()).value_or(0));
    }
    return review;
}

// An entry that read_feed_review turns down is skipped, so a feed in which none passes gives an
// empty list, not an error.
StoreResult<std::vector<StoreReview>> read_json_reviews(std::string_view body) {
    auto document = TRY(parse_feed(body));
    std::vector<StoreReview> reviews;
    for (const json* entry : feed_entries(document)) {
        if (auto review = read_feed_review(*entry)) {
            reviews.push_back(std::move(*review));
        }
    }
    return reviews;
}

// Has no error result: a body without an opening entry tag simply gives an empty list.
std::vector<StoreReview> read_xml_reviews(std::string_view body) {
    static constexpr std::string_view open = "<entry>";
    static constexpr std::string_view close = "</entry>";
    std::vector<StoreReview> reviews;
    std::size_t at = body.find(open);
    while (at != std::string_view::npos) {
        std::size_t begin = at + open.size();
        // A piece ends at the next opening tag at the latest, so an entry that lacks its closing
        // tag cannot swallow the one after it: open A open B close gives A and B.
        std::size_t next = body.find(open, begin);
        std::string_view piece = body.substr(
            begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
        // With no closing tag, find gives npos and substr keeps the whole piece.
        piece = piece.substr(0, piece.find(close));
        if (auto review = read_xml_entry(piece)) {
            reviews.push_back(std::move(*review));
        }
        at = next;
    }
    return reviews;
}

}  // namespace velmora::stores
