/*
 * Implements the "image" extension: a page builds an image from raw RGBA values, encoded bytes or
 * a file path, and gets back a resource id under which the image is kept for its webview. new
 * checks the pixel count itself, while from_bytes and from_path first detect the format and then
 * use the injected decoder. rgba and size read a kept image back through that id, looked up under
 * the same webview label.
 */
#include "framework/image_extension.hpp"

#include <fstream>
#include <limits>
#include <vector>

#include "framework/command_args.hpp"

namespace trellis {
namespace {

// Larger files are not icons; reading one whole would only waste memory.
constexpr std::uintmax_t max_file_bytes = 32 * 1024 * 1024;
// Caps width and height for new, so the RGBA length is at most 4096 × 4096 × 4 = 67,108,864 bytes
// and the product cannot overflow.
constexpr std::int64_t max_side = 4096;

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
    std::error_code error;
    // The size is checked before the buffer is allocated; a missing or unreadable file fails here
    // with the system's message.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::unexpected{"cannot read " + path + ": " + error.message()};
    }
    if (size > max_file_bytes) {
        return std::unexpected{"cannot read " + path + ": larger than " + std::to_string(max_file_bytes) +
                               " bytes"};
    }
    std::ifstream file{path, std::ios::binary};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank after file_size was read fails the read, instead of answering a partly
    // filled buffer.
    if (!file ||
        !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return std::unexpected{"cannot read " + path};
    }
    return bytes;
}

// A JSON array of byte values.
std::optional<std::vector<std::uint8_t>> byte_array(const nlohmann::json& value) {
    // Every element must be an integer from 0 to 255: [0, 255] passes, while [0, 256] or [1.5]
    // makes the whole array nullopt; an empty array gives an empty byte vector.
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_number_integer() || element.get<std::int64_t>() < 0 ||
            element.get<std::int64_t>() > 255) {
            return std::nullopt;
        }
        bytes.push_back(element.get<std::uint8_t>());
    }
    return bytes;
}

class ImageExtension final : public Extension {
public:
    ImageExtension(std::shared_ptr<ResourceTable> resources, ImageDecoder decode)
        : m_resources{std::move(resources)}, m_decode{std::move(decode)} {}

    std::string_view name() const override { return "image"; }

    // Each known command answers the call once and returns true; any other command returns false
    // and leaves the call untouched.
    bool handle_command(std::string_view command, InvokeCall& call) override {
        std::expected<nlohmann::json, std::string> answer;
        if (command == "new") {
            answer = create(call);
        } else if (command == "from_bytes") {
            answer = from_bytes(call);
        } else if (command == "from_path") {
            answer = from_path(call);
        } else if (command == "rgba" || command == "size") {
            answer = describe(call, command == "rgba");
        } else {
            return false;
        }
        std::move(call).answer(std::move(answer));
        return true;
    }

private:
    std::expected<nlohmann::json, std::string> keep(const InvokeCall& call, std::shared_ptr<Image> image) {
        // Stored under the calling webview's label; describe reads back with the same label.
        auto rid = m_resources->add(call.webview_label(), std::move(image));
        if (!rid) {
            return std::unexpected{rid.error()};
        }
        return *rid;
    }

    std::expected<nlohmann::json, std::string> decode(const InvokeCall& call,
                                                      std::span<const std::uint8_t> bytes) {
        // Data whose format detect_image_format does not recognise is refused before any decoder
        // runs.
        const auto format = detect_image_format(bytes);
        if (!format) {
            return std::unexpected{std::string{"not an image: only PNG and JPEG data can be decoded"}};
        }
        auto image = m_decode(bytes, *format);
        if (!image) {
            return std::unexpected{image.error()};
        }
        return keep(call, std::move(*image));
    }

    std::expected<nlohmann::json, std::string> create(const InvokeCall& call) {
        const CommandArgs args{call};
        // Each side must be 1 to max_side inclusive, so the size computed below is positive and
        // bounded.
        const auto width = args.integer("width", 1, max_side);
        if (!width) {
            return std::unexpected{width.error()};
        }
        const auto height = args.integer("height", 1, max_side);
        if (!height) {
            return std::unexpected{height.error()};
        }
        const auto given = args.required("rgba");
        if (!given) {
            return std::unexpected{given.error()};
        }
        auto rgba = byte_array(**given);
        // For example width 2 and height 3 need exactly 2 × 3 × 4 = 24 values; a wrong count and a
        // bad value give the same error.
        const auto expected_size = static_cast<std::size_t>(*width * *height * 4);
        if (!rgba || rgba->size() != expected_size) {
            return std::unexpected{args.error("rgba", "expected " + std::to_string(expected_size) +
                                                          " byte values (width × height × 4)")};
        }
        return keep(call, std::make_shared<Image>(static_cast<std::uint32_t>(*width),
                                                  static_cast<std::uint32_t>(*height), std::move(*rgba)));
    }

    std::expected<nlohmann::json, std::string> from_bytes(const InvokeCall& call) {
        // The bytes come as the raw payload, or as an array of byte values under "bytes".
        if (const auto* raw = std::get_if<Bytes>(&call.args())) {
            return decode(call, *raw);
        }
        const CommandArgs args{call};
        const auto given = args.required("bytes");
        if (!given) {
            return std::unexpected{given.error()};
        }
        const auto bytes = byte_array(**given);
        if (!bytes) {
            return std::unexpected{args.error("bytes", "expected an array of byte values (0 to 255)")};
        }
        return decode(call, *bytes);
    }

    std::expected<nlohmann::json, std::string> from_path(const InvokeCall& call) {
        const CommandArgs args{call};
        const auto path = args.string("path");
        if (!path) {
            return std::unexpected{path.error()};
        }
        // Relative paths are refused, and so is an embedded NUL, which would cut the path short
        // when handed to the operating system.
        if (!path->starts_with('/') || path->find('\0') != std::string::npos) {
            return std::unexpected{args.error("path", "expected an absolute path")};
        }
        const auto bytes = read_file(*path);
        if (!bytes) {
            return std::unexpected{bytes.error()};
        }
        return decode(call, *bytes);
    }

    std::expected<nlohmann::json, std::string> describe(const InvokeCall& call, bool pixels) {
        const CommandArgs args{call};
        // Ids start at 1; any value outside 1 to the largest ResourceId is refused by the reader.
        const auto rid = args.integer("rid", 1, std::numeric_limits<ResourceId>::max());
        if (!rid) {
            return std::unexpected{rid.error()};
        }
        const auto image = m_resources->get<Image>(call.webview_label(), static_cast<ResourceId>(*rid));
        if (!image) {
            // The table's message is extended because an id holding another kind of resource also
            // fails here.
            return std::unexpected{args.error("rid", image.error() + " (or is not an image)")};
        }
        if (pixels) {
            // The pixels go back as a JSON array of byte values, the same form new accepts.
            return (*image)->rgba;
        }
        return nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}};
    }

    std::shared_ptr<ResourceTable> m_resources;
    // Injected, so the decoding that from_bytes and from_path use is chosen by whoever calls
    // make_image_extension.
    ImageDecoder m_decode;
};

} // namespace

std::unique_ptr<Extension> make_image_extension(std::shared_ptr<ResourceTable> resources,
                                                ImageDecoder decode) {
    return std::make_unique<ImageExtension>(std::move(resources), std::move(decode));
}

} // namespace trellis
