#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trellis {

// Marks every descriptor of this process above standard error close-on-exec, also on a kernel that cannot
// do it at once (without close_range).
void close_descriptors_on_exec();

// Replaces this process's image by a fresh start of `executable` with `arguments`; no descriptor but standard
// input, output and error stays open across. The running image's own file starts instead when `executable`
// cannot be started (nothing is there any more, or it is empty). Returns only when neither started, with the
// reasons.
[[nodiscard]] std::string exec_fresh_image(const std::filesystem::path& executable,
                                           const std::vector<std::string>& arguments);

} // namespace trellis
