#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace velmora::core {

// The result of a call that can fail: a value of `T`, or an error of `E`. It is `std::expected`
// with its whole interface (construct it from a value or from `std::unexpected(error)`, test it,
// read `*r`, `r->`, `r.error()`), and it is `[[nodiscard]]`: a caller that drops a result without
// looking at it gets a compile error (the project builds with -Werror=unused-result), so a failed
// write cannot go unnoticed. To drop one on purpose, write `(void)` before the call and say why.
//
// Each layer names its own: `db::DbResult<T>`, `stores::StoreResult<T>`.
// Propagate a failure to the caller with `TRY(expr)` (below).
template <class T, class E>
class [[nodiscard]] Result : public std::expected<T, E> {
  public:
    using Base = std::expected<T, E>;
    using Base::Base;

    Result() = default;
    // From the plain type, for instance the answer of a function that still returns it.
    Result(const Base& base) : Base(base) {}
    Result(Base&& base) : Base(std::move(base)) {}

    const Base& base() const& { return *this; }

    friend bool operator==(const Result& a, const Result& b) {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
};

namespace detail {

// The value a `TRY` hands on: moved out of the result, or nothing for a void result.
template <class R>
decltype(auto) take_value(R&& result) {
    using Value = typename std::remove_cvref_t<R>::value_type;
    if constexpr (std::is_void_v<Value>) {
        return;
    } else {
        return Value(*std::forward<R>(result));
    }
}

}  // namespace detail

}  // namespace velmora::core

// TRY(expr): evaluates `expr`, a result (`Result`, or any `std::expected`); on failure returns
// `std::unexpected(error)` from the enclosing function (or lambda), whose result type must take
// that error; on success the whole expression is the value (nothing for a void result):
//
//     auto statement = TRY(connection.prepare("SELECT ..."));
//     TRY(statement.bind_int64(1, id));
//
// Built on a GNU statement expression, as g++ and clang support.
#ifdef TRY
#error "TRY is already defined"
#endif
#define TRY(...)                                                             \
    ({                                                                       \
        auto&& velmora_try_result_ = (__VA_ARGS__);                          \
        if (!velmora_try_result_) [[unlikely]] {                             \
            return std::unexpected(std::move(velmora_try_result_).error());  \
        }                                                                    \
        ::velmora::core::detail::take_value(std::move(velmora_try_result_)); \
    })
