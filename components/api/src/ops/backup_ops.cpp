// The backup and data operations: listing and making backups, and asking the next start to
// restore one or to delete everything (after a safety backup each).
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "velmora/core/result.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/engine/host/backups.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

ApiResult<json> backups(Call& call) {
    auto& engine = *call.engine;
    auto list = db::list_backups(engine::backup_folder(engine).string());
    return json{{"list", engine::backups_json(list)},
                {"folder", engine::backup_folder(engine).string()},
                {"size", db::database_size(*engine.db)}};
}

ApiResult<json> backup_now(Call& call) {
    auto path = TRY(engine::make_backup(*call.engine, ""));
    return json{{"path", path}};
}

ApiResult<json> backup_restore(Call& call) {
    auto path = TRY(call.args.text("path"));
    TRY(engine::request_restore(*call.engine, path));
    return nullptr;
}

ApiResult<json> data_delete(Call& call) {
    TRY(engine::request_delete_all(*call.engine));
    return nullptr;
}

}  // namespace

void add_backup_operations(OperationTable& table) {
    table.emplace("backups", backups);
    table.emplace("backup.now", backup_now);
    table.emplace("backup.restore", backup_restore);
    table.emplace("data.delete", data_delete);
}

}  // namespace velmora::api
