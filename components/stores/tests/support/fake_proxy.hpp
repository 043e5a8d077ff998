#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::stores::testing {

// An HTTP proxy on 127.0.0.1 for https requests: it answers CONNECT by tunnelling every
// connection to the loopback port `upstream` (a fake store server), or, when silent, accepts
// connections and never answers (a proxy that times out). A refusing proxy is `closed_port()`.
class FakeProxy {
  public:
    // tunnel: CONNECT is tunnelled; silent: nothing is ever answered; busy: CONNECT is answered
    // 429 (the proxy itself slows us down).
    enum class Mode { tunnel, silent, busy };

    explicit FakeProxy(std::uint16_t upstream, Mode mode = Mode::tunnel);
    ~FakeProxy();
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string address() const;

    // From now on, CONNECT requests without these Basic credentials answer 407.
    void require_credentials(const std::string& user, const std::string& password);

    // The request lines ("CONNECT play.google.com:443 HTTP/1.1") received so far.
    std::vector<std::string> request_lines() const;
    // The Proxy-Authorization values received so far ("" when a request had none).
    std::vector<std::string> authorizations() const;

  private:
    void accept_loop();
    void serve(int fd);

    std::uint16_t upstream_;
    Mode mode_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::optional<std::string> expected_authorization_;
    std::vector<std::string> request_lines_;
    std::vector<std::string> authorizations_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace velmora::stores::testing
