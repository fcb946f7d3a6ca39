#include "framework/facilities/media_permissions.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <system_error>
#include <thread>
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

// The text of the file at `path`: nothing when there is none, an error when it cannot be read.
std::expected<std::optional<std::string>, std::string> read_answers_text(const std::filesystem::path& path) {
    return read_regular_file(path, max_file_bytes);
}

// What the text of the answers file holds; no text, nothing.
std::expected<MediaAnswers, std::string> parse_answers_text(const std::optional<std::string>& text) {
    return text ? parse_media_answers(*text) : MediaAnswers{};
}

// Long enough for another shell to merge and write its answer, short enough not to freeze the windows when
// a process holds the lock for good.
constexpr auto lock_patience = std::chrono::seconds{1};
constexpr auto lock_retry_interval = std::chrono::milliseconds{10};

// Held while one shell reads, merges and replaces the file, so that two answering at once lose neither
// answer. A lock file of its own, since each write replaces the answers file, and the user's alone, so that
// nobody else can take it.
std::expected<FileDescriptor, std::string> lock_answers(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        return std::unexpected{"cannot create " + path.parent_path().string() + ": " + error.message()};
    }
    const auto lock_path = path.string() + ".lock";
    FileDescriptor lock{
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
    if (!lock) {
        return std::unexpected{"cannot open " + lock_path + ": " + std::strerror(errno)};
    }
    const auto deadline = std::chrono::steady_clock::now() + lock_patience;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return std::unexpected{"cannot lock " + lock_path + ": " + std::strerror(errno)};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected{"another process holds " + lock_path};
        }
        std::this_thread::sleep_for(lock_retry_interval);
    }
    return lock;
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
    const auto text = read_answers_text(store.m_path);
    auto answers = text ? parse_answers_text(*text) : std::unexpected{text.error()};
    if (answers) {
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
    const auto lock = lock_answers(m_path);
    if (!lock) {
        return std::unexpected{lock.error()};
    }
    // Another shell may have kept answers since this one read the file: they stay. A damaged file is
    // replaced by what this shell knows; one that cannot be read now is left as it is.
    const auto text = read_answers_text(m_path);
    if (!text) {
        return std::unexpected{text.error()};
    }
    auto answers = parse_answers_text(*text).value_or(m_answers);
    keep(answers);
    if (auto written = replace_file_contents(m_path, format_media_answers(answers), 0600); !written) {
        return written;
    }
    m_answers = std::move(answers);
    return {};
}

} // namespace trellis
