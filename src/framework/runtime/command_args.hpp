#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/runtime/invoke_call.hpp"

namespace trellis {

// Reads the members of a facility command's JSON arguments. Every error names the command and the key:
// "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
public:
    explicit CommandArgs(const InvokeCall& call);

    // The arguments when they are a JSON object, else null.
    const nlohmann::json* object() const;

    // The member `key`, or null when it is absent or JSON null (or the arguments are no object).
    const nlohmann::json* find(std::string_view key) const;

    [[nodiscard]] std::expected<const nlohmann::json*, std::string> required(std::string_view key) const;

    [[nodiscard]] std::expected<std::string, std::string> string(std::string_view key) const;
    [[nodiscard]] std::expected<std::optional<std::string>, std::string>
    optional_string(std::string_view key) const;

    [[nodiscard]] std::expected<std::int64_t, std::string> integer(std::string_view key, std::int64_t min,
                                                                   std::int64_t max) const;
    [[nodiscard]] std::expected<std::optional<std::int64_t>, std::string>
    optional_integer(std::string_view key, std::int64_t min, std::int64_t max) const;

    [[nodiscard]] std::expected<bool, std::string> boolean(std::string_view key) const;
    [[nodiscard]] std::expected<std::optional<bool>, std::string>
    optional_boolean(std::string_view key) const;

    // Any JSON number (integer or not) from `min` to `max`.
    [[nodiscard]] std::expected<double, std::string> number(std::string_view key, double min,
                                                            double max) const;
    [[nodiscard]] std::expected<std::optional<double>, std::string>
    optional_number(std::string_view key, double min, double max) const;

    // An error text for `key` with the given reason, in the frame above.
    std::string error(std::string_view key, std::string_view reason) const;

private:
    [[nodiscard]] std::expected<std::int64_t, std::string>
    read_integer(std::string_view key, const nlohmann::json& value, std::int64_t min, std::int64_t max) const;
    [[nodiscard]] std::expected<bool, std::string> read_boolean(std::string_view key,
                                                                const nlohmann::json& value) const;
    [[nodiscard]] std::expected<double, std::string>
    read_number(std::string_view key, const nlohmann::json& value, double min, double max) const;

    const InvokeCall& m_call;
};

} // namespace trellis
