#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/db.hpp"

namespace velmora::db {

// One of the user's own review topics.
struct OwnTopic {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> words;

    bool operator==(const OwnTopic&) const = default;
};

// Every own topic ordered by id.
DbResult<std::vector<OwnTopic>> list_own_topics(Connection& connection);

// Yields the topic words of a comma-separated text one by one (a NUL separates as a comma
// does): each piece normalised, empty pieces dropped.
class TopicWordReader {
  public:
    explicit TopicWordReader(std::string_view text) : rest_(text) {}
    std::optional<std::string> next();

  private:
    std::optional<std::string_view> rest_;
};
// The reader's next word, none after the last.
std::optional<std::string> next_topic_word(TopicWordReader& reader);

// Every topic word of the text, in order.
std::vector<std::string> topic_words(std::string_view text);

// Saves (or, under a name already taken, replaces the words of) an own topic and re-tags every
// stored review; answers the topic's id.
DbResult<std::int64_t> save_own_topic(Db& db, std::string_view name, std::string_view words);

// Deletes an own topic and its tags.
DbResult<void> delete_own_topic(Db& db, std::int64_t id);

// Removes every tag of the topic id text inside the caller's write transaction.
DbResult<void> untag_topic(WriteTx& connection, std::string_view topic);

// The FTS5 query of the topic's words: each without its double quotes as a prefix string,
// joined by " OR ".
std::string own_topic_match_query(const std::vector<std::string>& words);

}  // namespace velmora::db
