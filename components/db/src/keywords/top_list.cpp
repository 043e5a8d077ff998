/*
 * Parses a stored top list with nlohmann's SAX interface, filling the caller's entries as the
 * events arrive. The reader tracks how deep it is in the arrays and which field of the entry comes
 * next, and it stops the parse by returning false. `read_top_list` then turns what the reader
 * recorded into an error, telling broken JSON from JSON of the wrong shape.
 */
#include "keywords/top_list.hpp"

#include <nlohmann/json.hpp>

#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

namespace {

// Reads the list event by event (no document is built): the keyword table reads one per row.
class TopListReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit TopListReader(std::vector<TopEntry>& entries) : entries_(entries) {}

    bool null() override { return field(Kind::null, 0, 0); }
    bool boolean(bool) override { return refuse(); }
    // A negative number is passed on as a real, which makes it unfit for an app id or a rating
    // count but leaves it possible as a rating.
    bool number_integer(number_integer_t value) override {
        if (value < 0)
            return field(Kind::real, 0, static_cast<double>(value));
        return field(Kind::count, static_cast<std::uint64_t>(value), static_cast<double>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        return field(Kind::count, value, static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return field(Kind::real, 0, value);
    }
    bool string(string_t&) override { return refuse(); }
    bool binary(binary_t&) override { return refuse(); }
    bool start_object(std::size_t) override { return refuse(); }
    bool key(string_t&) override { return refuse(); }
    bool end_object() override { return refuse(); }
    // Depth 0 is outside, 1 is in the list, 2 is in an entry. The new entry is added before its
    // fields are read, so `field` can write to the last one. A third level is refused.
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 2;
            fields_ = 0;
            entries_.emplace_back();
            return true;
        }
        return refuse();
    }
    // An entry must close with exactly three fields: `[5,10]` ends with `fields_` at 2 and is
    // refused. Closing the outer list sets `done_`, so an empty list `[]` is valid.
    bool end_array() override {
        if (depth_ == 2 && fields_ == 3) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 1) {
            depth_ = 0;
            done_ = true;
            return true;
        }
        return refuse();
    }
    // Keeps the error for `read_top_list`, since returning false alone would not say what was
    // wrong.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        syntax_ = json_error(error);
        return false;
    }

    bool done() const { return done_; }
    const std::string& message() const { return message_; }
    const std::optional<DbError>& syntax() const { return syntax_; }

  private:
    enum class Kind { null, count, real };

    // One value inside an entry: [app id, rating count or null, average rating or null].
    bool field(Kind kind, std::uint64_t count, double real) {
        if (depth_ != 2 || fields_ >= 3)
            return refuse();
        auto& entry = entries_.back();
        // The step to the next field happens here, whichever case runs. For `[5,null,4]` the cases
        // 0, 1 and default run in turn: id 5, no count, rating 4.0.
        switch (fields_++) {
            case 0:
                // The id is stored signed, so a count above the largest signed 64-bit number is
                // refused before the cast.
                if (kind != Kind::count || count > static_cast<std::uint64_t>(INT64_MAX))
                    return refuse();
                entry.app_id = static_cast<std::int64_t>(count);
                return true;
            case 1:
                if (kind == Kind::real)
                    return refuse();
                if (kind == Kind::count)
                    entry.ratings = count;
                return true;
            default:
                if (kind != Kind::null)
                    entry.rating = real;
                return true;
        }
    }
    // Keeps the first message and returns false, so callers can return its result directly to stop
    // the parse.
    bool refuse() {
        if (message_.empty())
            message_ = "a top list entry is not [app id, rating count, rating]";
        return false;
    }

    std::vector<TopEntry>& entries_;
    int depth_ = 0;
    int fields_ = 0;
    bool done_ = false;
    std::string message_;
    std::optional<DbError> syntax_;
};

}  // namespace

DbResult<void> read_top_list(std::string_view text, std::vector<TopEntry>& entries) {
    entries.clear();
    TopListReader reader(entries);
    bool read = false;
    try {
        read = nlohmann::json::sax_parse(text, &reader);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(json_error(error));
    }
    // Syntax errors come first, as they are more exact than the shape message below.
    if (reader.syntax()) {
        return std::unexpected(*reader.syntax());
    }
    if (!read || !reader.done()) {
        return std::unexpected(DbError::json(
            reader.message().empty() ? "the top list is not an array" : reader.message()));
    }
    return {};
}

// The filled list is returned only on success; after a failure the other overload can leave the
// entries read so far in the caller's list.
DbResult<std::vector<TopEntry>> read_top_list(std::string_view text) {
    std::vector<TopEntry> entries;
    TRY(read_top_list(text, entries));
    return entries;
}

}  // namespace velmora::db
