#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// The jobs of one planning call by key; adding a key that is there keeps the job and lowers its
// priority to the smaller of the two.
class JobMap {
  public:
    void add(db::NewJob job);
    const std::map<std::string, db::NewJob>& jobs() const { return jobs_; }
    std::vector<db::NewJob> list() const;

  private:
    std::map<std::string, db::NewJob> jobs_;
};

// Plans every due check (of one product when given) into the queue in one transaction, wakes
// the workers and broadcasts "progress"; answers the number of jobs planned. A storage failure
// queues nothing.
ApiResult<std::size_t> plan_run(Engine& engine, bool manual, std::optional<std::int64_t> product);

// The brand names of a product: its own App Store app's short name, then its competitors',
// normalised, each once.
struct AppName {
    std::string name;
    bool own = false;
    std::optional<std::int64_t> rival;
    bool operator==(const AppName&) const = default;
};
ApiResult<std::vector<AppName>> product_app_names(Engine& engine, std::int64_t product);

// The top charts that matter for an app: free or paid (by its stored price) and grossing of its
// first chart category in every country of `countries`, and of its second and third in the
// main country only.
ApiResult<void> chart_jobs(Engine& engine, std::int64_t app_id, const std::string& main_country,
                           const std::vector<std::string>& countries, JobMap& jobs);

}  // namespace velmora::engine
