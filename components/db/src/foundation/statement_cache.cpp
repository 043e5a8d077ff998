/*
 * Keeps prepared statements for reuse by SQL text, the most recently returned first. take moves an
 * entry out of the cache, so a statement on loan cannot be lent twice or evicted; put resets it,
 * returns it to the front and trims from the back. CachedStatement calls put when it is destroyed.
 */
#include "velmora/db/foundation/statement_cache.hpp"

namespace velmora::db {

void StatementCache::set_capacity(std::size_t capacity) {
    capacity_ = capacity;
    trim();
}

bool StatementCache::contains(std::string_view sql) const {
    return index_.find(sql) != index_.end();
}

StatementCache::Lease StatementCache::take(std::string_view sql) {
    Lease lease;
    auto found = index_.find(sql);
    if (found == index_.end()) {
        return lease;
    }
    lease.entry_.splice(lease.entry_.begin(), entries_, found->second);
    lease.key_ = index_.extract(found);
    return lease;
}

StatementCache::Lease StatementCache::lend(std::string sql, Statement statement) {
    Lease lease;
    lease.entry_.push_back(Entry{std::move(sql), std::move(statement)});
    return lease;
}

void StatementCache::put(Lease lease) {
    if (capacity_ == 0 || !lease || !lease.statement()) {
        return;
    }
    lease.statement().reset();
    const auto entry = lease.entry_.begin();
    if (lease.key_) {
        // The node still names this entry's text and place.
        if (!index_.insert(std::move(lease.key_)).inserted) {
            return;  // another copy of the same text came back first; keep that one
        }
    } else if (!index_.emplace(std::string_view(entry->sql), entry).second) {
        return;
    }
    entries_.splice(entries_.begin(), lease.entry_, entry);
    trim();
}

void StatementCache::trim() {
    while (entries_.size() > capacity_) {
        // The index key is a view into the entry's own text, so it must go before the entry does.
        index_.erase(std::string_view(entries_.back().sql));
        entries_.pop_back();
    }
}

void StatementCache::clear() {
    index_.clear();
    entries_.clear();
}

CachedStatement::~CachedStatement() {
    if (cache_ != nullptr && lease_) {
        cache_->put(std::move(lease_));
    }
}

}  // namespace velmora::db
