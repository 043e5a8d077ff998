/*
 * Keeps the topics that users define as a name with a list of words, and tags the reviews that
 * contain those words. The words are split and normalized, turned into a full-text query and run
 * against the review texts. Tags refer to their topic as "own:" and its id, so saving and deleting
 * must treat the topic and its tags together.
 */
#include "velmora/db/reviews/own_topics.hpp"

#include <fmt/format.h>

#include "velmora/core/text/text.hpp"

namespace velmora::db {

// Skips pieces that normalize to nothing: "crash,,slow," gives crash, then slow, then the end. An
// unset rest_ means the text is used up, while an empty one is still a last piece to look at.
std::optional<std::string> TopicWordReader::next() {
    while (rest_) {
        std::string_view piece;
        // A NUL ends a word as a comma does: the full-text query could not carry it.
        const auto comma = rest_->find_first_of(std::string_view(",\0", 2));
        if (comma == std::string_view::npos) {
            piece = *rest_;
            rest_.reset();
        } else {
            piece = rest_->substr(0, comma);
            rest_ = rest_->substr(comma + 1);
        }
        auto word = core::normalize_text(piece);
        if (!word.empty()) {
            return word;
        }
    }
    return std::nullopt;
}

std::optional<std::string> next_topic_word(TopicWordReader& reader) {
    return reader.next();
}

std::vector<std::string> topic_words(std::string_view text) {
    std::vector<std::string> words;
    TopicWordReader reader(text);
    while (auto word = reader.next()) {
        words.push_back(std::move(*word));
    }
    return words;
}

// Makes each word a quoted prefix and joins them with OR: crash and slow give "crash"* OR "slow"*.
// The quotes keep a word such as OR from being read as an operator, and a quotation mark inside a
// word is dropped because it would end the string early. No words give an empty query, which
// save_own_topic rules out beforehand.
std::string own_topic_match_query(const std::vector<std::string>& words) {
    std::string query;
    for (const auto& word : words) {
        if (!query.empty()) {
            query += " OR ";
        }
        query += '"';
        for (const char c : word) {
            if (c != '"') {
                query += c;
            }
        }
        query += "\"*";
    }
    return query;
}

DbResult<std::vector<OwnTopic>> list_own_topics(Connection& connection) {
    auto rows = TRY(connection.query_all<std::int64_t, std::string, std::string>(
        "SELECT id,name,words FROM own_topics ORDER BY id"));
    std::vector<OwnTopic> out;
    out.reserve(rows.size());
    for (auto& [id, name, words] : rows) {
        out.push_back({id, std::move(name), topic_words(words)});
    }
    return out;
}

DbResult<void> untag_topic(WriteTx& connection, std::string_view topic) {
    TRY(connection.run("DELETE FROM review_topics WHERE topic=?1", topic));
    return {};
}

// A name of white space only, or words such as ",," that leave nothing after normalizing, are
// refused before the transaction starts.
DbResult<std::int64_t> save_own_topic(Db& db, std::string_view name, std::string_view words) {
    const auto list = topic_words(words);
    const auto trimmed = std::string(core::trim_white_space(name));
    if (trimmed.empty() || list.empty()) {
        return std::unexpected(DbError::invalid("Give it a name and at least one word."));
    }
    // The normalized words are stored, not the text as typed, so the row shows what the query was
    // built from.
    std::string joined;
    for (const auto& word : list) {
        if (!joined.empty()) {
            joined += ',';
        }
        joined += word;
    }
    const auto query = own_topic_match_query(list);
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::int64_t> {
        // RETURNING gives the id for a new name and for an existing one alike. Saving a known name
        // replaces its words and keeps its id, and so its tag.
        auto id = TRY(w.query_one<std::int64_t>(
            "INSERT INTO own_topics (name,words) VALUES (?1,?2) ON CONFLICT (name) DO UPDATE SET "
            "words=excluded.words RETURNING id",
            trimmed, joined));
        const auto topic = fmt::format("own:{}", id);
        // The old tags go first, or reviews that matched only a word since removed would stay
        // tagged.
        TRY(untag_topic(w, topic));
        TRY(
            w.run("INSERT INTO review_topics SELECT rowid,?2 FROM review_text WHERE "
                  "review_text MATCH ?1",
                  query, topic));
        return id;
    });
}

DbResult<void> delete_own_topic(Db& db, std::int64_t id) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // The tags hold the id only inside a text, such as "own:7", so they are deleted by that
        // text.
        TRY(untag_topic(w, fmt::format("own:{}", id)));
        TRY(w.run("DELETE FROM own_topics WHERE id=?1", id));
        return {};
    });
}

}  // namespace velmora::db
