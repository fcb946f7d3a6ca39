#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

namespace trellis::gtk {

// A folder of this user's own, in the user's runtime folder, holding the module that has the engine's web
// processes end with this one (tie_web_processes_to_this_process). The module travels inside the executable,
// and an update brings it along; it is written out here because the engine loads modules from a folder only.
// Removed when the object goes.
class WebProcessModuleFolder {
public:
    // An error text when it cannot be written.
    [[nodiscard]] static std::expected<WebProcessModuleFolder, std::string> create();

    WebProcessModuleFolder(WebProcessModuleFolder&& other) noexcept;
    WebProcessModuleFolder& operator=(WebProcessModuleFolder&& other) noexcept;
    ~WebProcessModuleFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    explicit WebProcessModuleFolder(std::filesystem::path path) : m_path{std::move(path)} {}
    void remove();

    std::filesystem::path m_path;
};

// Has every web process of `context` end with this process, however it ends (killed outright included),
// through the module in `module_folder`, which the engine loads into each one as it starts. They inherit the
// exit signals held, so that a signal to the whole process group cannot end one while it starts; a page's
// hung script would otherwise keep its process running, immune to an ordinary kill, once the shell is gone.
// Call before the context's first web view loads.
void tie_web_processes_to_this_process(WebKitWebContext* context, const std::filesystem::path& module_folder);

} // namespace trellis::gtk
