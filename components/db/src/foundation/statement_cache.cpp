#include "velmora/db/foundation/statement_cache.hpp"

namespace velmora::db {

void StatementCache::set_capacity(std::size_t capacity) {
    capacity_ = capacity;
    trim();
}

bool StatementCache::contains(std::string_view sql) const {
    return index_.find(sql) != index_.end();
}

std::optional<Statement> StatementCache::take(std::string_view sql) {
    auto found = index_.find(sql);
    if (found == index_.end()) {
        return std::nullopt;
    }
    Statement statement = std::move(found->second->second);
    entries_.erase(found->second);
    index_.erase(found);
    return statement;
}

void StatementCache::put(std::string sql, Statement statement) {
    if (capacity_ == 0 || !statement) {
        return;
    }
    statement.reset();
    if (auto found = index_.find(sql); found != index_.end()) {
        // Another copy of the same text came back first; keep that one.
        return;
    }
    entries_.emplace_front(std::move(sql), std::move(statement));
    index_.emplace(entries_.front().first, entries_.begin());
    trim();
}

void StatementCache::trim() {
    while (entries_.size() > capacity_) {
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

void StatementCache::clear() {
    index_.clear();
    entries_.clear();
}

CachedStatement::~CachedStatement() {
    if (cache_ != nullptr && statement_) {
        cache_->put(std::move(sql_), std::move(statement_));
    }
}

}  // namespace velmora::db
