#pragma once

#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

namespace varnu::config {

// A compiled-in constant that does not parse is a fault of the build, not of the user's machine: building
// the context stops with an exception, which start-up reports before it exits.
template <class T>
T required_constant(std::expected<T, std::string> parsed) {
    if (!parsed) {
        throw std::runtime_error{"invalid configuration constant: " + parsed.error()};
    }
    return std::move(*parsed);
}

} // namespace varnu::config
