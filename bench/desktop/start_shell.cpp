// The app's shell as the start and memory benchmarks run it: the shipped shell with its UI, whose
// store and service requests go to a closed loopback port (nothing leaves the machine), and a
// probe that reports (to $VELMORA_BENCH_REPORT) which first screen the page showed and the
// wall-clock time of its first frame. The steps of the start go to the same file, each as
// "step <name> <epoch ms>": the engine open ("engine"), the window made ("window") and the
// page's load event ("page"). The Keywords tab's probe is added on demand (below).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace {

constexpr const char* kProbe = R"JS((() => {
  // A document before the app's page (the view's empty one) is none of its steps.
  if (location.protocol !== 'velmora:') return;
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

// With $VELMORA_BENCH_TAB set, once the app's first screen shows: the Keywords tab of the first
// app opened from the overview while its checks run, reported as "tab row <ms> again <ms>": the
// time from the opening to the table's first row, and the same `keywords` call made again by
// the probe with the page idle (the engine's answer through the bridge).
constexpr const char* kTabProbe = R"JS((() => {
  const report = (line) => window.webkit.messageHandlers.report.postMessage(String(line));
  const host = window.__velmora;
  const call = (method, args) => host.invoke('call', { method, args });
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const until = async (found) => {
    for (;;) {
      const value = found();
      if (value) return value;
      await frame();
    }
  };
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    await until(() => document.querySelector('.d-content'));
    const product = (await call('library', {})).products.find((p) => p.kind === 'app');
    await call('check.product', { product: product.id });
    await pause(1000);
    const opened = performance.now();
    location.hash = `#/app/${product.id}/keywords`;
    let placeholder = -1;
    await until(() => {
      if (placeholder < 0 && document.querySelector('.d-table-skeleton')) placeholder = performance.now() - opened;
      return document.querySelector('.a-table__row');
    });
    const row = performance.now() - opened;
    if (placeholder >= 0) report(`tab placeholder ${placeholder.toFixed(1)}`);
    await pause(1500);
    const asked = performance.now();
    await call('keywords', { product: product.id, country: product.countries[0], platform: 'iphone' });
    report(`tab row ${row.toFixed(1)} again ${(performance.now() - asked).toFixed(1)}`);
  })().catch((e) => report('tab error ' + (e?.message ?? JSON.stringify(e))));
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
    if (std::getenv("VELMORA_BENCH_TAB") != nullptr)
        *options.probe_script += kTabProbe;
    return velmora::desktop::Shell::get().run(argc, argv, options);
}
