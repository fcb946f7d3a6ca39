#include "framework/runtime/installed_executable.hpp"

#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace trellis {
namespace {

constexpr std::string_view running_image = "/proc/self/exe";
constexpr std::string_view replaced_mark = " (deleted)";

bool is_running_image(const std::filesystem::path& path) {
    struct stat named {};
    struct stat running {};
    return ::stat(path.c_str(), &named) == 0 && ::stat(running_image.data(), &running) == 0 &&
           named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

} // namespace

std::filesystem::path installed_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink(running_image, error);
    if (error) {
        return {};
    }
    // A file may itself be named so: the mark is only the kernel's when the name is not this image's.
    if (auto text = path.native(); text.ends_with(replaced_mark) && !is_running_image(path)) {
        text.resize(text.size() - replaced_mark.size());
        return text;
    }
    return path;
}

} // namespace trellis
