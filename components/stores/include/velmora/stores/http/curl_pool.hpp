#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/core/result.hpp"
#include "velmora/stores/http/http_client.hpp"

namespace velmora::stores {

// What every HTTP client of the app builds on libcurl with: the library set up once per process,
// and one pool of connections, DNS answers and TLS sessions that the exchanges of a client share
// across threads (a lock per kind of data), with the test transport's connect-to list.
class CurlPool {
  public:
    // Sets libcurl up on first use and makes the pool; the text says what failed.
    static core::Result<std::unique_ptr<CurlPool>, std::string> create(
        const std::optional<TestTransport>& test);

    CurlPool(const CurlPool&) = delete;
    CurlPool& operator=(const CurlPool&) = delete;
    ~CurlPool();

    CURLSH* share() const { return share_; }
    // The test transport's entries for CURLOPT_CONNECT_TO; null without a test transport.
    curl_slist* connect_to() const { return connect_to_; }

  private:
    CurlPool() = default;

    CURLSH* share_ = nullptr;
    mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    curl_slist* connect_to_ = nullptr;
};

using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request headers as curl takes them: "name: value", or "name;" for one sent empty; then the
// `extra` lines as they are (such as "Expect:", which keeps curl from adding that header).
CurlList curl_header_list(const Headers& headers, std::initializer_list<const char*> extra = {});

// For a status line as curl hands it ("HTTP/1.1 200 OK\r\n"), which starts the head of an answer:
// its status (0 when the line has no number); none for any other line.
std::optional<std::uint16_t> status_line_code(std::string_view line);

// Adds one answer header line as curl hands it ("Name: value\r\n") to `headers`, the name in
// lower case and the value trimmed; a line without a colon (the blank end of the head) adds none.
void add_header_line(Headers& headers, std::string_view line);

}  // namespace velmora::stores
