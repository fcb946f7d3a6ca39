#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trellis {

// The devices a page may ask for through the media API.
enum class MediaDevice { microphone, camera };

// What the user answered for a site and a device.
enum class MediaAnswer { allow, block };

// The user's answers by site (its origin, as "https://host:port") and device.
using MediaAnswers = std::map<std::string, std::map<MediaDevice, MediaAnswer>, std::less<>>;

// The answers file: one JSON object with a member per origin, each an object whose members name a device
// ("microphone", "camera") and hold "allow" or "block". Anything else is an error.
[[nodiscard]] std::expected<MediaAnswers, std::string> parse_media_answers(std::string_view text);

// Pretty-printed with two spaces, origins and devices in a fixed order, and a final line feed.
std::string format_media_answers(const MediaAnswers& answers);

std::string_view device_name(MediaDevice device);

// The user's answers to the pages' requests for a microphone or a camera, kept in one file so that they
// hold across restarts. Several shells may share the file: each answer is merged into what the file holds
// at the time, under a lock file beside it (the file's name and ".lock"), and the file is replaced whole.
class MediaPermissionStore {
public:
    // Reads what `path` holds. A file that cannot be read or is damaged counts as nothing kept; the reason
    // is said in one line on the standard error stream, and the next answer replaces the file.
    static MediaPermissionStore open(std::filesystem::path path);

    // The answer kept for `origin` and `device`, or none: the user is to be asked.
    std::optional<MediaAnswer> answer(std::string_view origin, MediaDevice device) const;

    // Keeps `answer` for each of `devices` of `origin`, here and in the file. Kept here even when the file
    // cannot be written, or cannot be read now and is left as it is, or another process holds its lock for
    // more than a second (the error says why): the user is not asked again while the shell runs.
    [[nodiscard]] std::expected<void, std::string>
    remember(std::string_view origin, std::span<const MediaDevice> devices, MediaAnswer answer);

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit MediaPermissionStore(std::filesystem::path path) : m_path{std::move(path)} {}

    std::filesystem::path m_path;
    MediaAnswers m_answers;
};

} // namespace trellis
