#include "velmora/stores/http/curl_pool.hpp"

#include <gtest/gtest.h>

namespace velmora::stores {
namespace {

TEST(CurlHeaderLines, NamesLowerCaseValuesTrimmedOthersSkipped) {
    struct Case {
        std::string_view line;
        Headers expected;
    };
    const Case cases[] = {
        {"Content-Type: text/html\r\n", {{"content-type", "text/html"}}},
        {"X-Rate:\t 3 \r\n", {{"x-rate", "3"}}},
        {"Location: https://a.example/b?c=d:e\r\n", {{"location", "https://a.example/b?c=d:e"}}},
        {"Empty:\r\n", {{"empty", ""}}},
        {"\r\n", {}},
        {"no colon here\r\n", {}},
    };
    for (const auto& c : cases) {
        Headers headers;
        add_header_line(headers, c.line);
        EXPECT_EQ(headers, c.expected) << c.line;
    }
}

TEST(CurlHeaderLines, StatusLinesStartAHead) {
    const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP/2 301\r\n", 301},
        {"HTTP/1.1 100 Continue\r\n", 100},
        {"HTTP/1.1 2000 Far\r\n", 200},
        {"HTTP/1.1\r\n", 0},
        {"http/1.1 200 OK\r\n", std::nullopt},
        {"Location: HTTP/1.1 200\r\n", std::nullopt},
        {"\r\n", std::nullopt},
    };
    for (const auto& [line, status] : cases) {
        EXPECT_EQ(status_line_code(line), status) << line;
    }
}

TEST(CurlHeaderLines, RequestListSendsEmptyValuesWithASemicolonThenTheExtras) {
    const CurlList list =
        curl_header_list({{"Accept", "application/json"}, {"X-Empty", ""}}, {"Expect:"});
    std::vector<std::string> lines;
    for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
        lines.emplace_back(item->data);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Accept: application/json", "X-Empty;", "Expect:"}));
}

TEST(CurlPoolSetUp, KeepsTheTestTransportsConnectToEntries) {
    auto pool =
        CurlPool::create(TestTransport{{"a.example:443:127.0.0.1:9", "::127.0.0.1:10"}, ""});
    ASSERT_TRUE(pool) << pool.error();
    ASSERT_NE((*pool)->share(), nullptr);
    std::vector<std::string> entries;
    for (const curl_slist* item = (*pool)->connect_to(); item != nullptr; item = item->next) {
        entries.emplace_back(item->data);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"a.example:443:127.0.0.1:9", "::127.0.0.1:10"}));

    auto plain = CurlPool::create(std::nullopt);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ((*plain)->connect_to(), nullptr);
}

}  // namespace
}  // namespace velmora::stores
