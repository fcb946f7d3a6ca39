/*
 * Reads typed members out of one page call's JSON-object arguments; each reader returns the value
 * or an error text framed by `error`. Required readers go through `required`, which rejects a
 * bytes payload or an absent key but hands back a member that is JSON null. Optional readers go
 * through `find`, which treats absent and null alike as no value. Both kinds then share the
 * private checks for integers, booleans and numbers, so a present value of the wrong kind or out
 * of range fails the same way in either.
 */
#include "framework/runtime/command_args.hpp"

#include <cmath>
#include <sstream>
#include <variant>

namespace trellis {

// Keeps only a reference to the call, so the call must outlive this reader.
CommandArgs::CommandArgs(const InvokeCall& call) : m_call{call} {}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
    // For key `width`, command `resize` and reason "expected a boolean, found string" this builds:
    // invalid args `width` for command `resize`: expected a boolean, found string.
    std::string text{"invalid args `"};
    text.append(key).append("` for command `").append(m_call.command()).append("`: ").append(reason);
    return text;
}

const nlohmann::json* CommandArgs::object() const {
    // get_if gives null when the arguments are bytes, so a bytes payload and a JSON value that is
    // no object (an array, a string) both answer null.
    const auto* json = std::get_if<nlohmann::json>(&m_call.args());
    return json != nullptr && json->is_object() ? json : nullptr;
}

const nlohmann::json* CommandArgs::find(std::string_view key) const {
    const auto* json = object();
    if (json == nullptr) {
        return nullptr;
    }
    const auto found = json->find(key);
    // A member that is JSON null counts as absent, so the optional readers answer no value for
    // "key": null.
    if (found == json->end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::expected<const nlohmann::json*, std::string> CommandArgs::required(std::string_view key) const {
    // Checked first so that a bytes payload is reported as such rather than as a missing key.
    if (std::holds_alternative<Bytes>(m_call.args())) {
        return std::unexpected{error(key, "command " + m_call.command() + " expected a value for key " +
                                              std::string{key} + " but the IPC call used a bytes payload")};
    }
    // A required member that is JSON null is present, and then fails as a value of the wrong kind.
    if (const auto* json = object()) {
        // A JSON argument that is no object falls through to the missing-key error as well.
        if (const auto found = json->find(key); found != json->end()) {
            return &*found;
        }
    }
    return std::unexpected{
        error(key, "command " + m_call.command() + " missing required key " + std::string{key})};
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const {
    const auto value = required(key);
    if (!value) {
        return std::unexpected{value.error()};
    }
    if (!(*value)->is_string()) {
        return std::unexpected{error(key, std::string{"expected a string, found "} + (*value)->type_name())};
    }
    return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string>
CommandArgs::optional_string(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::optional<std::string>{};
    }
    if (!value->is_string()) {
        return std::unexpected{error(key, std::string{"expected a string, found "} + value->type_name())};
    }
    return value->get<std::string>();
}

std::expected<std::int64_t, std::string> CommandArgs::read_integer(std::string_view key,
                                                                   const nlohmann::json& value,
                                                                   std::int64_t min, std::int64_t max) const {
    const auto out_of_range = [&] {
        return std::unexpected{
            error(key, "expected an integer from " + std::to_string(min) + " to " + std::to_string(max))};
    };
    // nlohmann keeps a non-negative integer as unsigned; comparing in uint64 refuses a value above
    // INT64_MAX, such as 18446744073709551615, before the cast to int64 could turn it negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(max)) {
            return out_of_range();
        }
        return static_cast<std::int64_t>(number);
    }
    // A float such as 3.0 is refused even when it is whole, since it is not stored as an integer.
    if (!value.is_number_integer()) {
        return std::unexpected{error(key, std::string{"expected an integer, found "} + value.type_name())};
    }
    const auto number = value.get<std::int64_t>();
    // With min 1 and max 100, both -5 and 101 fail with "expected an integer from 1 to 100".
    if (number < min || number > max) {
        return out_of_range();
    }
    return number;
}

std::expected<std::int64_t, std::string> CommandArgs::integer(std::string_view key, std::int64_t min,
                                                              std::int64_t max) const {
    const auto value = required(key);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return read_integer(key, **value, min, max);
}

std::expected<std::optional<std::int64_t>, std::string>
CommandArgs::optional_integer(std::string_view key, std::int64_t min, std::int64_t max) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::optional<std::int64_t>{};
    }
    // A present member goes through the same check as `integer`, so only absence or null yields an
    // empty optional.
    auto number = read_integer(key, *value, min, max);
    if (!number) {
        return std::unexpected{number.error()};
    }
    return std::optional{*number};
}

std::expected<bool, std::string> CommandArgs::read_boolean(std::string_view key,
                                                           const nlohmann::json& value) const {
    if (!value.is_boolean()) {
        return std::unexpected{error(key, std::string{"expected a boolean, found "} + value.type_name())};
    }
    return value.get<bool>();
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    const auto value = required(key);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return read_boolean(key, **value);
}

std::expected<std::optional<bool>, std::string> CommandArgs::optional_boolean(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::optional<bool>{};
    }
    auto flag = read_boolean(key, *value);
    if (!flag) {
        return std::unexpected{flag.error()};
    }
    return std::optional{*flag};
}

std::expected<double, std::string> CommandArgs::read_number(std::string_view key, const nlohmann::json& value,
                                                            double min, double max) const {
    // is_number holds for signed, unsigned and float members alike, so 3 reads as 3.0.
    if (!value.is_number()) {
        return std::unexpected{error(key, std::string{"expected a number, found "} + value.type_name())};
    }
    const auto number = value.get<double>();
    // A non-finite value fails even when a bound is infinite, where the comparisons alone would
    // let it through.
    if (!std::isfinite(number) || number < min || number > max) {
        // Shortest form of the limits: "from -32768 to 32768", not "-32768.000000".
        std::ostringstream range;
        range << "expected a number from " << min << " to " << max;
        return std::unexpected{error(key, range.str())};
    }
    return number;
}

std::expected<double, std::string> CommandArgs::number(std::string_view key, double min, double max) const {
    const auto value = required(key);
    if (!value) {
        return std::unexpected{value.error()};
    }
    return read_number(key, **value, min, max);
}

std::expected<std::optional<double>, std::string> CommandArgs::optional_number(std::string_view key,
                                                                               double min, double max) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::optional<double>{};
    }
    auto number = read_number(key, *value, min, max);
    if (!number) {
        return std::unexpected{number.error()};
    }
    return std::optional{*number};
}

} // namespace trellis
