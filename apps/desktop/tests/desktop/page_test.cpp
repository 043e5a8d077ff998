// The test shell's page: the content policy as delivered, the picture scheme against a fake
// image host, the bridge's answers and a page of another origin that tries the bridge.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "desktop/suite.hpp"
#include "picture/picture_rules.hpp"
#include "shell/main_thread.hpp"
#include "support/fake_store_server.hpp"

namespace velmora::embedded {
// The PNG bytes both tests serve as their picture; the page reports them as 44x44.
extern const std::string_view tray_icon_png;
}

namespace velmora::desktop::suite {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Percent-encodes a value for a query string, so that a URL inside the start address cannot end
// its own parameter with "&" or "=". For example, "a/b?c" becomes "a%2Fb%3Fc".
std::string encode(std::string_view text) {
    std::string out;
    // Taken as unsigned because std::isalnum is undefined for negative values, and so that bytes
    // above 127 give two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// One run of the shell gives all the evidence: the page writes a line for each thing it tried, and
// the test reads those lines, the image host's request list and the picture file on disk.
TEST(TestPage, PolicyPicturesAndTheBridgeAsThePageSeesThem) {
    Home home;
    const std::string icon_source = "https://is1-ssl.mzstatic.com/image/thumb/icon.png";
    stores::testing::FakeStoreServer images;
    images.answer("/image/thumb/icon.png", 200, std::string(embedded::tray_icon_png), "image/png");
    auto ca_file = home.path() / "ca.pem";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // shell is started.
    std::ofstream(ca_file) << images.transport().ca_pem;
    std::string connect_to;
    for (const auto& entry : images.transport().connect_to)
        connect_to += entry + ",";

    // A plain web server: an image the policy must refuse, and a page of a foreign origin.
    httplib::Server web;
    web.Get("/img.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(embedded::tray_icon_png), "image/png");
    });
    // Tries the bridge's "boot" call and passes on the outcome through the separate report
    // handler, so an answer and a refusal both leave a "foreign " line.
    web.Get("/foreign.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!doctype html><script>"
            "const r = (l) => window.webkit.messageHandlers.report.postMessage(l);"
            "window.webkit.messageHandlers.velmora.postMessage({cmd:'call',args:{method:'boot',"
            "args:{}}})"
            ".then(t => r('foreign answered ' + t), e => r('foreign refused ' + e));"
            "</script>",
            "text/html");
    });
    // Binding comes before the thread starts because the chosen port is needed for the addresses
    // below.
    int port = web.bind_to_any_port("127.0.0.1");
    std::jthread server([&] { web.listen_after_bind(); });
    // The jthread joins when it is destroyed, and its function returns only once the server stops.
    // Declared after the thread, this object is destroyed before it, also when an assertion leaves
    // the test early.
    struct StopWeb {
        httplib::Server& web;
        ~StopWeb() { web.stop(); }
    } stop_web{web};
    std::string base = fmt::format("http://127.0.0.1:{}", port);

    auto report = home.path() / "report.txt";
    auto env = home.environment();
    env["VELMORA_TEST_CA"] = ca_file.string();
    env["VELMORA_TEST_CONNECT_TO"] = connect_to;
    env["VELMORA_TEST_REPORT"] = report.string();
    env["VELMORA_TEST_FOREIGN"] = base + "/foreign.html";
    // Each address is encoded on its own, while the "&" and "=" between the parameters stay plain.
    env["VELMORA_TEST_START"] = "velmora://app/index.html?web=" + encode(base + "/img.png") +
                                "&pic=" + encode(icon_source) +
                                "&foreign=" + encode(base + "/foreign.html");
    Process shell(test_shell_path(), {}, env, artifact_folder() / "test-shell-output.log");

    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(read_file(report));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    auto has_prefix = [&](const char* prefix) {
        for (const auto& l : lines()) {
            if (l.starts_with(prefix))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return has_prefix("done"); })) << read_file(report);
    screenshot_when_drawn("test-page");
    // The foreign page's line is waited for on its own, after "done", and only then is the report
    // copied into got, so the checks below all look at one finished state.
    ASSERT_TRUE(wait_until([&] { return has_prefix("foreign "); })) << read_file(report);
    auto got = lines();

    EXPECT_THAT(got, Contains("shim function function host"));
    EXPECT_THAT(got, Contains(StartsWith("call ")));
    EXPECT_THAT(got, Contains(StartsWith("unknown command \"")));
    EXPECT_THAT(got, Contains("zoom null"));
    EXPECT_THAT(got, Contains("next_page null"));
    EXPECT_THAT(got, Contains("update_ready null"));
    EXPECT_THAT(
        got,
        Contains("open_link {\"code\":\"FORBIDDEN\",\"message\":\"That link cannot be opened.\"}"));
    // The policy refuses the web image and the fetch; the picture scheme serves the icon.
    EXPECT_THAT(got, Contains("web blocked"));
    EXPECT_THAT(got, Contains("fetch blocked"));
    EXPECT_THAT(got, Contains("picture loaded 44x44"));
    std::size_t icon_requests = 0;
    // Adds 1 for each request with the icon's path and 0 for others; the total must be exactly
    // one.
    for (const auto& r : images.requests())
        icon_requests += r.path == "/image/thumb/icon.png";
    EXPECT_EQ(icon_requests, 1u);
    // The key is made from the plain source address, not from the encoded form in the start
    // address.
    EXPECT_TRUE(std::filesystem::exists(picture_path(home.data(), picture_key(icon_source))));
    // A page of another origin reaches the handler but gets no answer from the engine.
    for (const auto& l : got) {
        // The wait above has already made sure that there is at least one such line, so this loop
        // cannot pass by finding none.
        if (l.starts_with("foreign ")) {
            EXPECT_THAT(l, HasSubstr("this page may not use the bridge"));
        }
    }
    shell.terminate();
}

// One image host holds every picture's answer until the test lets go: an engine call the page
// makes meanwhile is answered at once, and so is a picture of another host; at most one host's
// share of the picture threads waits on the stalled host, and the pictures that waited their
// turn are all served once the host answers.
TEST(TestPage, EngineCallsAndOtherHostsDoNotWaitBehindStalledPictures) {
    constexpr int kPictures = 40;
    Home home;
    // Shared by the server's threads and the test; the fields are read and written under the
    // mutex. waiting is the number of requests held now, most the highest that number has been.
    struct Host {
        std::mutex mutex;
        std::condition_variable changed;
        bool answering = false;
        std::size_t waiting = 0;
        std::size_t most = 0;
    } host;  // outlives the server, whose threads use it
    stores::testing::FakeStoreServer images;
    images.on("/image/thumb/stall.png", [&](const httplib::Request&, httplib::Response& res) {
        {
            std::unique_lock lock(host.mutex);
            // If three requests are held and one more comes in, waiting and most both become 4;
            // when one leaves, waiting drops to 3 and most stays 4.
            host.most = std::max(host.most, ++host.waiting);
            // Waiting releases the mutex, so other requests can come in and be counted. The limit
            // of 90 seconds is longer than the 40 and 20 seconds the test allows for its two
            // checks, so the host is still stalled while they run.
            host.changed.wait_for(lock, std::chrono::seconds(90), [&] { return host.answering; });
            --host.waiting;
        }
        res.set_content(std::string(embedded::tray_icon_png), "image/png");
    });
    images.answer("/image/thumb/fast.png", 200, std::string(embedded::tray_icon_png), "image/png");
    // The flag is set under the mutex, so a request about to wait cannot miss it. It stays set, so
    // pictures asked for later are answered without waiting, and calling this twice does no harm.
    auto answer_all = [&] {
        std::lock_guard lock(host.mutex);
        host.answering = true;
        host.changed.notify_all();
    };
    // Declared after images and before the shell: on the way out the shell goes first, then the
    // held requests are let go, and only then is the server destroyed.
    struct Answer {
        std::function<void()> run;
        ~Answer() { run(); }  // before the host goes, whatever failed
    } answer_at_end{answer_all};

    auto ca_file = home.path() / "ca.pem";
    std::ofstream(ca_file) << images.transport().ca_pem;
    std::string connect_to;
    for (const auto& entry : images.transport().connect_to)
        connect_to += entry + ",";
    auto report = home.path() / "report.txt";
    auto env = home.environment();
    env["VELMORA_TEST_CA"] = ca_file.string();
    env["VELMORA_TEST_CONNECT_TO"] = connect_to;
    env["VELMORA_TEST_REPORT"] = report.string();
    // The stalled and the fast picture have different host names, though the same fake server
    // answers both, so only the name can set them apart for the limit per host.
    env["VELMORA_TEST_START"] =
        fmt::format("velmora://app/index.html?stall={}&pic={}&fast={}", kPictures,
                    encode("https://is1-ssl.mzstatic.com/image/thumb/stall.png"),
                    encode("https://is2-ssl.mzstatic.com/image/thumb/fast.png"));
    Process shell(test_shell_path(), {}, env, artifact_folder() / "test-shell-stall-output.log");
    // Gives the first line with this prefix, or an empty string while there is none, which the
    // waits take as not yet reported.
    auto reported = [&](std::string_view prefix) {
        std::istringstream in(read_file(report));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix))
                return line;
        }
        return std::string();
    };

    // An expectation and not an assertion, so after a failure the test still goes on to let the
    // host answer and to check the pictures.
    EXPECT_TRUE(
        wait_until([&] { return !reported("call beside").empty(); }, std::chrono::seconds(40)))
        << "the engine call waited behind the pictures\n"
        << read_file(report);
    EXPECT_TRUE(
        wait_until([&] { return !reported("other host ").empty(); }, std::chrono::seconds(20)))
        << "the other host's picture waited behind the stalled host\n"
        << read_file(report);
    EXPECT_THAT(reported("other host "), StartsWith("other host loaded 44x44 in "));
    // The peak is copied before answer_all, so it covers only the time when the host held its
    // requests.
    std::size_t held = 0;
    {
        std::lock_guard lock(host.mutex);
        held = host.most;
    }
    // At least one held request shows that the host really was stalled; without this, the upper
    // limit would also pass if no picture had been asked for.
    EXPECT_GE(held, 1u);
    EXPECT_LE(held, kPicturesPerHost) << "picture requests the stalled host held at once";
    answer_all();
    ASSERT_TRUE(wait_until([&] { return !reported("pictures ").empty(); })) << read_file(report);
    // The argument fills both places, so the line must read "pictures 40 of 40": the ones that
    // waited their turn are loaded too.
    EXPECT_EQ(reported("pictures "), fmt::format("pictures {0} of {0}", kPictures));
    shell.terminate();
}

}  // namespace
}  // namespace velmora::desktop::suite
