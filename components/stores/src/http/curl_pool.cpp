/*
 * Owns the libcurl share handle through which transfers reuse connections, DNS results and TLS
 * sessions, with one mutex for each kind of shared data. It also holds the helpers that turn
 * request headers into a curl list and received header lines back into status codes and name and
 * value pairs. The pool must outlive every transfer that uses its share handle or connect-to list.
 */
#include "velmora/stores/http/curl_pool.hpp"

#include <cctype>

namespace velmora::stores {

namespace {

using Locks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

// The access kind is ignored, so readers exclude each other just as writers do.
void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->at(data).lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->at(data).unlock();
}

bool global_init() {
    // A function static is initialised once even when several threads arrive together, as
    // curl_global_init should not be repeated per client. A failure is remembered too and not
    // retried.
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

std::string trim(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

core::Result<std::unique_ptr<CurlPool>, std::string> CurlPool::create(
    const std::optional<TestTransport>& test) {
    if (!global_init()) {
        return std::unexpected("the HTTP library could not be set up");
    }
    // The pool takes ownership before anything is set up, so each early return below frees what
    // exists so far through the destructor.
    std::unique_ptr<CurlPool> pool(new CurlPool());
    pool->share_ = curl_share_init();
    if (pool->share_ == nullptr) {
        return std::unexpected("the HTTP connection pool could not be set up");
    }
    curl_share_setopt(pool->share_, CURLSHOPT_LOCKFUNC, lock_shared);
    curl_share_setopt(pool->share_, CURLSHOPT_UNLOCKFUNC, unlock_shared);
    // The address of locks_ stays valid when the unique_ptr is moved, since the pool itself stays
    // in place on the heap.
    curl_share_setopt(pool->share_, CURLSHOPT_USERDATA, &pool->locks_);
    for (const auto data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (const auto rc = curl_share_setopt(pool->share_, CURLSHOPT_SHARE, data);
            rc != CURLSHE_OK) {
            return std::unexpected(curl_share_strerror(rc));
        }
    }
    if (test) {
        for (const auto& entry : test->connect_to) {
            // A failed append returns null and leaves the old list intact, so the result is
            // checked before it replaces connect_to_, and the destructor can still free the old
            // list.
            auto* list = curl_slist_append(pool->connect_to_, entry.c_str());
            if (list == nullptr) {
                return std::unexpected("out of memory");
            }
            pool->connect_to_ = list;
        }
    }
    return pool;
}

CurlPool::~CurlPool() {
    // Cleaning up the share may call the lock functions; locks_ is still alive here because
    // members are destroyed after this body.
    if (share_ != nullptr) {
        curl_share_cleanup(share_);
    }
    curl_slist_free_all(connect_to_);
}

CurlList curl_header_list(const Headers& headers, std::initializer_list<const char*> extra) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) {
        // libcurl sends a header with an empty value only when it is written as "Name;". Written
        // as "Name:", it would remove the header instead.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    for (const char* line : extra) {
        list = curl_slist_append(list, line);
    }
    return CurlList(list, curl_slist_free_all);
}

// No value means the line is not a status line, while 0 means it is one without a readable code.
// At most three digits after the first blank are read, so "HTTP/1.1 200 OK" gives 200 and the
// result always fits 16 bits.
std::optional<std::uint16_t> status_line_code(std::string_view line) {
    if (!line.starts_with("HTTP/")) {
        return std::nullopt;
    }
    unsigned status = 0;
    const auto blank = line.find(' ');
    if (blank != std::string_view::npos) {
        for (std::size_t i = blank + 1;
             i < line.size() && i < blank + 4 && std::isdigit(static_cast<unsigned char>(line[i]));
             ++i) {
            status = status * 10 + static_cast<unsigned>(line[i] - '0');
        }
    }
    return static_cast<std::uint16_t>(status);
}

// Names are stored in lower case because find_header compares them exactly. "Location: /a" with
// its line end becomes "location" and "/a". A repeated header is kept as a further entry, and a
// line without a colon is ignored.
void add_header_line(Headers& headers, std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    std::string name(line.substr(0, colon));
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
}

}  // namespace velmora::stores
