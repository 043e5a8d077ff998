// The app's own web UI in the shell, when the build embedded it: the page boots through the
// bridge to the boot gate's first screen for a fresh data folder, and to the rescue screen for a
// damaged data file. A probe script reports the page's main heading as it changes.
#include <gmock/gmock.h>

#include "desktop/suite.hpp"

namespace velmora::desktop::suite {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kProbe = R"JS((() => {
  const report = (line) => window.webkit.messageHandlers.report.postMessage(String(line));
  let last = '';
  const look = () => {
    const h1 = document.querySelector('h1');
    const line = h1 ? `screen h1.${h1.className} ${h1.textContent.trim()}` : 'screen none';
    if (line !== last) {
      last = line;
      report(line);
    }
  };
  new MutationObserver(look).observe(document.documentElement,
                                     { subtree: true, childList: true, characterData: true });
  look();
  window.addEventListener('error', (e) => report('page error ' + e.message));
  const original = console.error;
  console.error = (...args) => {
    report('console error ' + args.map(String).join(' '));
    original.apply(console, args);
  };
})();)JS";

// Whether the shell's UI table holds the web UI's build (else the fallback page).
bool web_ui_embedded(std::string& why) {
    std::string source = read_file(env("VELMORA_UI_SOURCE"));
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r'))
        source.pop_back();
    std::string dist = env("VELMORA_WEB_DIST");
    if (!source.empty() && !dist.empty() &&
        std::filesystem::path(source).lexically_normal() ==
            std::filesystem::path(dist).lexically_normal())
        return true;
    why = "the shell embeds " + (source.empty() ? std::string("nothing known") : source) +
          ", not the web UI: build it (npm run build in apps/desktop/web) before the shell";
    return false;
}

TEST(WebUi, BootsToTheFirstScreenOrTheRescueScreen) {
    if (std::string why; !web_ui_embedded(why))
        GTEST_SKIP() << why;
    struct Case {
        std::string name;
        bool damaged;
        std::string screen;  // the start of the heading line the page settles on
        std::string still;   // the part of the screen without an animation
    };
    const std::vector<Case> cases{
        // The welcome screen's right half is an animation.
        {"fresh", false, "screen h1.d-first__welcome ", "600x700+0+40"},
        {"damaged", true, "screen h1.t-h2 Your data file is damaged", "1200x700+0+40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        if (c.damaged) {
            std::filesystem::create_directories(home.data());
            std::ofstream(home.data() / "velmora.db") << std::string(8192, 'x');
        }
        const auto report = home.path() / "report.txt";
        auto env_vars = home.environment();
        env_vars["VELMORA_TEST_REPORT"] = report.string();
        env_vars["VELMORA_TEST_PROBE"] = std::string(kProbe);
        Process shell(env("VELMORA_WEB_TEST_SHELL"), {}, env_vars,
                      artifact_folder() / ("web-ui-" + c.name + "-output.log"));
        EXPECT_TRUE(wait_until([&] { return has_line_starting(read_lines(report), c.screen); }))
            << read_file(report);
        auto shot = screenshot_when_drawn("web-ui-" + c.name, c.still);
        EXPECT_TRUE(std::filesystem::exists(shot));
        auto lines = read_lines(report);
        EXPECT_FALSE(has_line_starting(lines, "page error")) << read_file(report);
        EXPECT_THAT(read_file(report), ::testing::Not(HasSubstr("could not open")));
        shell.terminate();
    }
}

}  // namespace
}  // namespace velmora::desktop::suite
