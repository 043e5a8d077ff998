#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/core/stores/chart_kind.hpp"
#include "velmora/core/stores/job_source.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// A BLOB value as bytes.
using Blob = std::vector<std::uint8_t>;

// Any one SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

namespace detail {
template <class... Ts>
struct RowOf {
    using type = std::tuple<Ts...>;
};
template <class T>
struct RowOf<T> {
    using type = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// What reading columns of types Ts... gives: the value itself for one column, a tuple for more.
template <class... Ts>
using Row = typename detail::RowOf<Ts...>::type;

// A prepared statement: owns one sqlite3_stmt and finalizes it on destruction. Move only.
//
// Binding is 1-based (?1 is index 1) and copies the value into SQLite. Supported value types:
// integers and bool (INTEGER), floating point (REAL), std::string / std::string_view / const
// char* (TEXT), Blob or std::span<const std::uint8_t> (BLOB, an empty one stays an empty BLOB),
// std::nullptr_t / std::nullopt (NULL), std::optional<T> (NULL when empty) and SqlValue.
//
// Column reads are 0-based and checked: `get<T>(i)` fails with `DbError` Sql when the stored
// value is of another type (NULL is only accepted by std::optional<T> and SqlValue; an INTEGER
// is accepted where a double is asked; an integer that does not fit the asked type is refused).
// Readable types: std::int64_t, int, double, bool, std::string, Blob, SqlValue, std::optional of
// these.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    // The SQL text the statement was prepared from.
    std::string_view sql() const;

    // --- binding -------------------------------------------------------------------------
    // Texts and blobs are copied by SQLite, unless they are `borrowed`: then SQLite reads the
    // caller's bytes, which must stay as they are until the statement is reset with its
    // bindings cleared (`reset`) or finalized.
    enum class Bytes { copied, borrowed };

    DbResult<void> bind_null(int index);
    DbResult<void> bind_int64(int index, std::int64_t value);
    DbResult<void> bind_double(int index, double value);
    DbResult<void> bind_text(int index, std::string_view value, Bytes bytes = Bytes::copied);
    DbResult<void> bind_blob(int index, std::span<const std::uint8_t> value,
                             Bytes bytes = Bytes::copied);
    DbResult<void> bind_value(int index, const SqlValue& value, Bytes bytes = Bytes::copied);

    // Null for nullptr and an empty optional; integers, doubles, text and blobs as they are; a
    // `ChartKind` or `JobSource` as its stored name.
    template <class T>
    DbResult<void> bind(int index, const T& value, Bytes bytes = Bytes::copied);

    // Binds the arguments to ?1, ?2, ... in order.
    template <class... Args>
    DbResult<void> bind_all(const Args&... args) {
        return bind_each(Bytes::copied, args...);
    }
    // The same, reading the arguments' bytes where they are (see `Bytes`).
    template <class... Args>
    DbResult<void> bind_all_borrowed(const Args&... args) {
        return bind_each(Bytes::borrowed, args...);
    }

    // --- running ---------------------------------------------------------------------------
    // One step: true when a row is ready, false when the statement is done.
    DbResult<bool> step();
    // Steps until done (rows are passed over) and returns the number of rows changed.
    DbResult<std::int64_t> run();
    // Makes the statement ready to run again and clears its bindings.
    void reset();

    // --- reading the current row -------------------------------------------------------------
    int column_count() const;
    std::string_view column_name(int column) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int column) const;
    bool is_null(int column) const { return column_type(column) == SQLITE_NULL; }
    // The value as it is stored, whatever its type.
    SqlValue value(int column) const;

    template <class T>
    DbResult<T> get(int column) const;

    // Columns `first`, `first`+1, ... of the current row read as Ts...
    template <class... Ts>
    DbResult<Row<Ts...>> row(int first = 0) const;

    // --- collecting ----------------------------------------------------------------------------
    // The first row; no row fails with `DbError::no_row()`.
    template <class... Ts>
    DbResult<Row<Ts...>> one();
    // The first row, or none.
    template <class... Ts>
    DbResult<std::optional<Row<Ts...>>> optional();
    // Every row.
    template <class... Ts>
    DbResult<std::vector<Row<Ts...>>> all();
    // Steps to the end, calling `each` (with this statement on the row, answering a
    // DbResult<void>) for every row; the first failure of a step or a call ends it.
    template <class Each>
    DbResult<void> each(Each each);
    // Every row, each read by `read` (called with this statement on the row, answering a
    // DbResult); the first failure of a step or a read ends it.
    template <class Read>
    auto collect(Read read)
        -> DbResult<std::vector<typename std::invoke_result_t<Read&, Statement&>::value_type>>;

    // The error SQLite reports for the connection of this statement.
    DbError last_error() const;

  private:
    template <class... Args>
    DbResult<void> bind_each([[maybe_unused]] Bytes bytes, const Args&... args) {
        DbResult<void> result;
        int index = 0;
        ((result = result ? bind(++index, args, bytes) : result), ...);
        return result;
    }
    template <class... Ts, std::size_t... I>
    DbResult<Row<Ts...>> row_at(int first, std::index_sequence<I...>) const;

    sqlite3_stmt* stmt_ = nullptr;
};

// Checked column readers (defined in statement.cpp).
template <>
DbResult<std::int64_t> Statement::get<std::int64_t>(int column) const;
template <>
DbResult<int> Statement::get<int>(int column) const;
template <>
DbResult<double> Statement::get<double>(int column) const;
template <>
DbResult<bool> Statement::get<bool>(int column) const;
template <>
DbResult<std::string> Statement::get<std::string>(int column) const;
template <>
DbResult<Blob> Statement::get<Blob>(int column) const;
template <>
DbResult<SqlValue> Statement::get<SqlValue>(int column) const;

template <class T>
DbResult<T> Statement::get(int column) const {
    if constexpr (detail::IsOptional<T>::value) {
        if (is_null(column)) {
            return T{};
        }
        auto inner = TRY(get<typename T::value_type>(column));
        return T{std::move(inner)};
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be read from a column");
    }
}

template <class T>
DbResult<void> Statement::bind(int index, const T& value, Bytes bytes) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, std::nullptr_t> || std::is_same_v<V, std::nullopt_t>) {
        return bind_null(index);
    } else if constexpr (detail::IsOptional<V>::value) {
        if (!value) {
            return bind_null(index);
        }
        return bind(index, *value, bytes);
    } else if constexpr (std::is_same_v<V, SqlValue>) {
        return bind_value(index, value, bytes);
    } else if constexpr (std::is_same_v<V, bool>) {
        return bind_int64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_integral_v<V>) {
        if constexpr (sizeof(V) >= sizeof(std::int64_t)) {
            if (value > static_cast<V>(INT64_MAX)) {
                return std::unexpected(DbError::statement("an integer is too large for SQLite"));
            }
        }
        return bind_int64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<V>) {
        return bind_double(index, static_cast<double>(value));
    } else if constexpr (std::is_same_v<V, core::ChartKind>) {
        return bind_text(index, core::chart_kind_name(value), bytes);
    } else if constexpr (std::is_same_v<V, core::JobSource>) {
        return bind_text(index, core::job_source_name(value), bytes);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return bind_text(index, std::string_view(value), bytes);
    } else if constexpr (std::is_convertible_v<const V&, std::span<const std::uint8_t>>) {
        return bind_blob(index, std::span<const std::uint8_t>(value), bytes);
    } else {
        static_assert(sizeof(V) == 0, "this type cannot be bound to a statement");
    }
}

template <class... Ts, std::size_t... I>
DbResult<Row<Ts...>> Statement::row_at(int first, std::index_sequence<I...>) const {
    if constexpr (sizeof...(Ts) == 1) {
        return get<Ts...>(first);
    } else {
        std::tuple<DbResult<Ts>...> parts{get<Ts>(first + static_cast<int>(I))...};
        std::optional<DbError> error;
        auto check = [&error](const auto& part) {
            if (!error && !part) {
                error = part.error();
            }
        };
        (check(std::get<I>(parts)), ...);
        if (error) {
            return std::unexpected(std::move(*error));
        }
        return std::tuple<Ts...>{std::move(*std::get<I>(parts))...};
    }
}

template <class... Ts>
DbResult<Row<Ts...>> Statement::row(int first) const {
    return row_at<Ts...>(first, std::index_sequence_for<Ts...>{});
}

template <class... Ts>
DbResult<Row<Ts...>> Statement::one() {
    auto has = TRY(step());
    if (!has) {
        return std::unexpected(DbError::no_row());
    }
    return row<Ts...>();
}

template <class... Ts>
DbResult<std::optional<Row<Ts...>>> Statement::optional() {
    auto has = TRY(step());
    if (!has) {
        return std::optional<Row<Ts...>>{};
    }
    auto r = TRY(row<Ts...>());
    return std::optional<Row<Ts...>>{std::move(r)};
}

template <class Each>
DbResult<void> Statement::each(Each each) {
    for (;;) {
        auto has = TRY(step());
        if (!has) {
            return {};
        }
        TRY(each(*this));
    }
}

template <class Read>
auto Statement::collect(Read read)
    -> DbResult<std::vector<typename std::invoke_result_t<Read&, Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read&, Statement&>::value_type> rows;
    TRY(each([&](Statement& s) -> DbResult<void> {
        auto r = TRY(read(s));
        rows.push_back(std::move(r));
        return {};
    }));
    return rows;
}

template <class... Ts>
DbResult<std::vector<Row<Ts...>>> Statement::all() {
    return collect([](Statement& s) { return s.row<Ts...>(); });
}

}  // namespace velmora::db
