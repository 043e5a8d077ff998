#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

// The prepared statements of one connection kept for reuse, keyed by their exact SQL text, up to
// a capacity (128 for every connection); the least recently used one is dropped when it is full.
// A statement is lent out while in use and put back afterwards, so two uses of the same text at
// once simply get two statements. Lending and putting back move the statement's own list and
// index nodes, so a statement found in the cache costs no allocation and no copy of its text.
class StatementCache {
    struct Entry {
        std::string sql;
        Statement statement;
    };
    // Keyed by a view of the entry's own text.
    using Index = std::unordered_map<std::string_view, std::list<Entry>::iterator>;

  public:
    // A statement out of the cache, with the nodes that hold its place there.
    class Lease {
      public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;

        explicit operator bool() const { return !entry_.empty(); }
        Statement& statement() { return entry_.front().statement; }

      private:
        friend class StatementCache;
        std::list<Entry> entry_;  // the one entry, or none
        Index::node_type key_;    // its index node, when it came from the cache
    };

    explicit StatementCache(std::size_t capacity = 128) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    std::size_t capacity() const { return capacity_; }
    // Changing the capacity drops the least recently used statements beyond it.
    void set_capacity(std::size_t capacity);
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view sql) const;

    // Lends the statement for `sql` out of the cache; an empty lease when it is not there.
    Lease take(std::string_view sql);
    // A lease of a statement the cache does not hold yet, put in by `put`.
    static Lease lend(std::string sql, Statement statement);
    // Puts a lent statement back as the most recently used one (it is reset first).
    void put(Lease lease);
    // Finalizes every cached statement.
    void clear();

  private:
    void trim();

    std::size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
    Index index_;
};

// A statement borrowed from a connection's cache. Use it like a `Statement`; when it goes out of
// scope it is reset, its bindings cleared, and it returns to the cache.
class CachedStatement {
  public:
    CachedStatement(StatementCache* cache, StatementCache::Lease lease)
        : cache_(cache), lease_(std::move(lease)) {}
    ~CachedStatement();
    CachedStatement(CachedStatement&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)), lease_(std::move(other.lease_)) {}
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() { return lease_.statement(); }
    Statement* operator->() { return &lease_.statement(); }
    Statement& statement() { return lease_.statement(); }

  private:
    StatementCache* cache_;
    StatementCache::Lease lease_;
};

}  // namespace velmora::db
