#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace trellis {

// Converts "CmdOrCtrl+Shift+Q" and the like to the toolkit's notation ("<Control><Shift>q"); an error for
// anything else.
[[nodiscard]] std::expected<std::string, std::string> toolkit_accelerator(std::string_view text);

} // namespace trellis
