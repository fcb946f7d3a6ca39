#include "framework/gtk/web_process_tie.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <stdlib.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <glib.h>

#include "framework/runtime/file_descriptor.hpp"

namespace trellis::gtk {

// The module's bytes, embedded at build time.
extern const std::span<const unsigned char> web_process_module;

namespace {

constexpr std::string_view module_file_name = "web-process-tie.so";

std::string reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The user's runtime folder (its own, and gone at the session's end), else the system's temporary folder.
std::filesystem::path runtime_folder() {
    std::filesystem::path folder{g_get_user_runtime_dir()};
    return folder.is_absolute() ? folder : std::filesystem::path{g_get_tmp_dir()};
}

std::expected<void, std::string> write_module(const std::filesystem::path& path) {
    const FileDescriptor file{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500)};
    if (!file) {
        return std::unexpected{reason("cannot create " + path.string())};
    }
    for (auto left = web_process_module; !left.empty();) {
        const auto written = ::write(file.get(), left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return std::unexpected{reason("cannot write " + path.string())};
        }
        left = left.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

std::expected<WebProcessModuleFolder, std::string> WebProcessModuleFolder::create() {
    // Made by mkdtemp: new, this user's, and writable by no one else, so no one else can choose what the
    // engine loads from it.
    auto pattern = (runtime_folder() / "trellis-web-process-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected{reason("cannot make a folder " + pattern)};
    }
    WebProcessModuleFolder folder{pattern};
    if (auto written = write_module(folder.m_path / module_file_name); !written) {
        return std::unexpected{written.error()};
    }
    return folder;
}

WebProcessModuleFolder::WebProcessModuleFolder(WebProcessModuleFolder&& other) noexcept
    : m_path{std::exchange(other.m_path, {})} {}

WebProcessModuleFolder& WebProcessModuleFolder::operator=(WebProcessModuleFolder&& other) noexcept {
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

WebProcessModuleFolder::~WebProcessModuleFolder() {
    remove();
}

void WebProcessModuleFolder::remove() {
    if (m_path.empty()) {
        return;
    }
    // Only what was made here: the folder is this user's alone.
    std::error_code ignored;
    std::filesystem::remove(m_path / module_file_name, ignored);
    std::filesystem::remove(m_path, ignored);
    m_path.clear();
}

void tie_web_processes_to_this_process(WebKitWebContext* context,
                                       const std::filesystem::path& module_folder) {
    webkit_web_context_set_web_extensions_directory(context, module_folder.c_str());
}

} // namespace trellis::gtk
