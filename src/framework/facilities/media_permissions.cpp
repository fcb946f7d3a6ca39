#include "framework/facilities/media_permissions.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <system_error>
#include <utility>

#include "framework/facilities/replacement_file.hpp"
#include "framework/runtime/error_line.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "framework/runtime/regular_file.hpp"
#include "framework/values/json_text.hpp"

namespace trellis {
namespace {

// Far above any real file (a site takes under 100 bytes), far below a size that would strain memory.
constexpr std::size_t max_file_bytes = std::size_t{1} << 20;

constexpr std::array<MediaDevice, 2> all_devices{MediaDevice::microphone, MediaDevice::camera};

std::optional<MediaDevice> device_named(std::string_view name) {
    for (const auto device : all_devices) {
        if (device_name(device) == name) {
            return device;
        }
    }
    return std::nullopt;
}

std::string_view answer_name(MediaAnswer answer) {
    return answer == MediaAnswer::allow ? "allow" : "block";
}

std::optional<MediaAnswer> answer_named(std::string_view name) {
    if (name == "allow") {
        return MediaAnswer::allow;
    }
    if (name == "block") {
        return MediaAnswer::block;
    }
    return std::nullopt;
}

std::expected<std::map<MediaDevice, MediaAnswer>, std::string> read_site(const nlohmann::json& site) {
    if (!site.is_object()) {
        return std::unexpected{std::string{"not an object"}};
    }
    std::map<MediaDevice, MediaAnswer> answers;
    for (const auto& [name, value] : site.items()) {
        const auto device = device_named(name);
        if (!device) {
            return std::unexpected{"unknown device \"" + name + "\""};
        }
        const auto answer = value.is_string() ? answer_named(value.get<std::string>()) : std::nullopt;
        if (!answer) {
            return std::unexpected{"\"" + name + "\" is neither \"allow\" nor \"block\""};
        }
        answers.emplace(*device, *answer);
    }
    return answers;
}

// What the file at `path` holds: nothing when there is no file, an error when it cannot be read or is
// damaged.
std::expected<MediaAnswers, std::string> read_answers_file(const std::filesystem::path& path) {
    const auto text = read_regular_file(path, max_file_bytes);
    if (!text) {
        return std::unexpected{text.error()};
    }
    if (!*text) {
        return MediaAnswers{};
    }
    return parse_media_answers(**text);
}

// Held while one shell reads, merges and replaces the file, so that two answering at once lose neither
// answer. The folder is locked rather than the file, which each write replaces.
std::expected<FileDescriptor, std::string> lock_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected{"cannot create " + folder.string() + ": " + error.message()};
    }
    FileDescriptor locked{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!locked) {
        return std::unexpected{"cannot open " + folder.string() + ": " + std::strerror(errno)};
    }
    while (::flock(locked.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected{"cannot lock " + folder.string() + ": " + std::strerror(errno)};
        }
    }
    return locked;
}

} // namespace

std::string_view device_name(MediaDevice device) {
    return device == MediaDevice::microphone ? "microphone" : "camera";
}

std::expected<MediaAnswers, std::string> parse_media_answers(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) {
        return std::unexpected{std::move(parsed.error())};
    }
    if (!parsed->is_object()) {
        return std::unexpected{std::string{"not a JSON object"}};
    }
    MediaAnswers answers;
    for (const auto& [origin, site] : parsed->items()) {
        auto read = read_site(site);
        if (!read) {
            return std::unexpected{"site \"" + origin + "\": " + read.error()};
        }
        answers.emplace(origin, std::move(*read));
    }
    return answers;
}

std::string format_media_answers(const MediaAnswers& answers) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [origin, devices] : answers) {
        auto& site = document[origin] = nlohmann::ordered_json::object();
        for (const auto& [device, answer] : devices) {
            site[std::string{device_name(device)}] = answer_name(answer);
        }
    }
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

MediaPermissionStore MediaPermissionStore::open(std::filesystem::path path) {
    MediaPermissionStore store{std::move(path)};
    if (auto answers = read_answers_file(store.m_path)) {
        store.m_answers = std::move(*answers);
    } else {
        write_error_line("[varnu] the answers in " + store.m_path.string() + " cannot be read (" +
                         answers.error() + "): pages will be asked again for the microphone and camera");
    }
    return store;
}

std::optional<MediaAnswer> MediaPermissionStore::answer(std::string_view origin, MediaDevice device) const {
    const auto site = m_answers.find(origin);
    if (site == m_answers.end()) {
        return std::nullopt;
    }
    const auto found = site->second.find(device);
    return found == site->second.end() ? std::nullopt : std::optional{found->second};
}

std::expected<void, std::string> MediaPermissionStore::remember(std::string_view origin,
                                                                std::span<const MediaDevice> devices,
                                                                MediaAnswer answer) {
    const auto keep = [&](MediaAnswers& answers) {
        auto& site = answers[std::string{origin}];
        for (const auto device : devices) {
            site.insert_or_assign(device, answer);
        }
    };
    keep(m_answers);
    const auto lock = lock_folder(m_path.parent_path());
    if (!lock) {
        return std::unexpected{lock.error()};
    }
    // Another shell may have kept answers since this one read the file: they stay. A damaged file is
    // replaced by what this shell knows.
    auto answers = read_answers_file(m_path).value_or(m_answers);
    keep(answers);
    if (auto written = replace_file_contents(m_path, format_media_answers(answers), 0600); !written) {
        return written;
    }
    m_answers = std::move(answers);
    return {};
}

} // namespace trellis
