#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/runtime/extension.hpp"
#include "framework/updater/update_fetcher.hpp"

namespace trellis {

// Sent to the pages while a download runs: {"event": "started", "contentLength": n or null},
// {"event": "progress", "chunkLength": n, "downloaded": n}, {"event": "finished", "downloaded": n}.
inline constexpr std::string_view updater_download_event = "updater-download";

// The "updater" extension: reads its settings entry (endpoints and public key; one it cannot read fails the
// start-up) and answers the pages' "check", "download", "install" and "download_and_install" on the
// worker pool. `installed_file` is the file an update replaces.
std::unique_ptr<Extension> make_updater_extension(std::shared_ptr<UpdateFetcher> fetcher,
                                                  std::filesystem::path installed_file);

} // namespace trellis
