#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// The prepared statements of one connection kept for reuse, keyed by their exact SQL text, up to
// a capacity (128 for every connection); the least recently used one is dropped when it is full.
// A statement is taken out while in use and put back afterwards, so two uses of the same text at
// once simply get two statements.
class StatementCache {
  public:
    explicit StatementCache(std::size_t capacity = 128) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    std::size_t capacity() const { return capacity_; }
    // Changing the capacity drops the least recently used statements beyond it.
    void set_capacity(std::size_t capacity);
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view sql) const;

    // Takes the statement for `sql` out of the cache; none when it is not there.
    std::optional<Statement> take(std::string_view sql);
    // Puts a statement back as the most recently used one (it is reset first).
    void put(std::string sql, Statement statement);
    // Finalizes every cached statement.
    void clear();

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Entry = std::pair<std::string, Statement>;
    void trim();

    std::size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator, StringHash, std::equal_to<>> index_;
};

// A statement borrowed from a connection's cache. Use it like a `Statement`; when it goes out of
// scope it is reset, its bindings cleared, and it returns to the cache.
class CachedStatement {
  public:
    CachedStatement(StatementCache* cache, std::string sql, Statement statement)
        : cache_(cache), sql_(std::move(sql)), statement_(std::move(statement)) {}
    ~CachedStatement();
    CachedStatement(CachedStatement&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)),
          sql_(std::move(other.sql_)),
          statement_(std::move(other.statement_)) {}
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() { return statement_; }
    Statement* operator->() { return &statement_; }
    Statement& statement() { return statement_; }

  private:
    StatementCache* cache_;
    std::string sql_;
    Statement statement_;
};

}  // namespace velmora::db
