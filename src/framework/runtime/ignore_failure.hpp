#pragma once

#include <expected>

namespace trellis {

// Drops the answer of a call whose failure the caller means to live with (a step nothing looks at the
// outcome of, a rollback on a path that already fails, inputs that cannot fail). Unlike a cast to void it
// says so by name; a comment beside the call says why.
template <class T, class E>
constexpr void ignore_failure(const std::expected<T, E>& /*answer*/) noexcept {}

} // namespace trellis
