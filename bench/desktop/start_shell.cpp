// The app's shell as the start and memory benchmarks run it: the shipped shell with its UI, whose
// store and service requests go to a closed loopback port (nothing leaves the machine), and a
// probe that reports (to $VELMORA_BENCH_REPORT) which first screen the page showed and the
// wall-clock time of its first frame. The steps of the start go to the same file, each as
// "step <name> <epoch ms>": the engine open ("engine"), the window made ("window") and the
// page's load event ("page").
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace {

constexpr const char* kProbe = R"JS((() => {
  const report = (line) => window.webkit.messageHandlers.report.postMessage(String(line));
  const screen = () => {
    if (document.querySelector('.d-content')) return 'app';
    if (document.querySelector('.d-first')) return 'onboarding';
    const h1 = document.querySelector('.d-splash h1');
    return h1 ? 'splash ' + h1.textContent.trim() : null;
  };
  let seen = false;
  const look = () => {
    const which = seen ? null : screen();
    if (!which) return;
    seen = true;
    requestAnimationFrame(() => setTimeout(() => report('screen ' + which + ' ' + Date.now()), 0));
  };
  new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true });
  look();
  const loaded = () => report('step page ' + Date.now());
  if (document.readyState === 'complete') loaded();
  else window.addEventListener('load', loaded, { once: true });
})();)JS";

std::mutex report_mutex;

}  // namespace

int main(int argc, char** argv) {
    velmora::desktop::ShellOptions options;
    options.test_transport = velmora::stores::TestTransport{{"::127.0.0.1:1"}, {}};
    if (const char* report = std::getenv("VELMORA_BENCH_REPORT"); report != nullptr) {
        options.report_file = report;
        options.on_start_step = [file = std::string(report)](std::string_view step) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            std::lock_guard lock(report_mutex);
            std::ofstream(file, std::ios::app) << "step " << step << ' ' << now.count() << '\n';
        };
    }
    options.probe_script = kProbe;
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
