#pragma once

#include <tuple>
#include <utility>
#include <vector>

namespace velmora::db {

// The rows of a query as records of `T`, each made from its columns in their order
// (`T{column...}`).
template <class T, class... Columns>
std::vector<T> row_records(std::vector<std::tuple<Columns...>>&& rows) {
    std::vector<T> out;
    out.reserve(rows.size());
    for (auto& row : rows)
        out.push_back(std::apply([](auto&... column) { return T{std::move(column)...}; }, row));
    return out;
}

}  // namespace velmora::db
