/*
 * Serves the image facility's commands: building RGBA images from pixel values, encoded bytes or a
 * file, and reading back their pixels or size. Building runs on an application worker and ends
 * with a task posted to the UI thread that stores the image in the shared resource table under the
 * calling webview and answers its rid. A per-webview count of pages left, held in the shared
 * ImageFacility, lets that task reject an image whose page went away meanwhile. Encoded input is
 * checked by its header against max_image_pixels before the decoder is called.
 */
#include "framework/facilities/image_extension.hpp"

#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "framework/runtime/command_args.hpp"

namespace trellis {
namespace {

// Larger files are not icons; reading one whole would only waste memory.
constexpr std::uintmax_t max_file_bytes = 32 * 1024 * 1024;
// Each side of a "new" image is 1 to 4096, so width × height × 4 is at most 67,108,864 and fits
// the 64-bit product in create.
constexpr std::int64_t max_side = 4096;

using ImageResult = std::expected<std::shared_ptr<Image>, std::string>;

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return std::unexpected{"cannot read " + path + ": " + error.message()};
    }
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > max_file_bytes) {
        return std::unexpected{"cannot read " + path + ": larger than " + std::to_string(max_file_bytes) +
                               " bytes"};
    }
    std::ifstream file{path, std::ios::binary};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file ||
        !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return std::unexpected{"cannot read " + path};
    }
    return bytes;
}

// A JSON array of byte values.
std::optional<std::vector<std::uint8_t>> byte_array(const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        // The range is checked before get<std::uint8_t>, so a value such as 300 is refused instead
        // of reaching the one-byte conversion.
        if (!element.is_number_integer() || element.get<std::int64_t>() < 0 ||
            element.get<std::int64_t>() > 255) {
            return std::nullopt;
        }
        bytes.push_back(element.get<std::uint8_t>());
    }
    return bytes;
}

// The header is read first, so that a picture too large is refused before any decoder allocates its pixels.
ImageResult decode(const ImageDecoder& decoder, std::span<const std::uint8_t> bytes) {
    const auto header = read_image_header(bytes);
    if (!header) {
        return std::unexpected{header.error()};
    }
    // The product is taken in 64 bits, since two sides near 0x7fffffff would overflow 32; for
    // example 5000 × 4000 = 20,000,000 exceeds 4096 × 4096 = 16,777,216 and is refused.
    if (std::uint64_t{header->width} * header->height > max_image_pixels) {
        return std::unexpected{"the image is too large: at most " + std::to_string(max_image_pixels) +
                               " pixels are decoded"};
    }
    return decoder(bytes, *header);
}

ImageResult create(const InvokeCall& call) {
    const CommandArgs args{call};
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
    // For width 2 and height 3 this is 2 × 3 × 4 = 24 byte values.
    const auto expected_size = static_cast<std::size_t>(*width * *height * 4);
    if (!rgba || rgba->size() != expected_size) {
        return std::unexpected{args.error("rgba", "expected " + std::to_string(expected_size) +
                                                      " byte values (width × height × 4)")};
    }
    return std::make_shared<Image>(static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                                   std::move(*rgba));
}

ImageResult from_bytes(const InvokeCall& call, const ImageDecoder& decoder) {
    // The bytes come as the raw payload, or as an array of byte values under "bytes".
    if (const auto* raw = std::get_if<Bytes>(&call.args())) {
        return decode(decoder, *raw);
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
    return decode(decoder, *bytes);
}

ImageResult from_path(const InvokeCall& call, const ImageDecoder& decoder) {
    const CommandArgs args{call};
    const auto path = args.string("path");
    if (!path) {
        return std::unexpected{path.error()};
    }
    // Only absolute paths with no embedded NUL byte are read; anything else is refused before the
    // file system is touched.
    if (!path->starts_with('/') || path->find('\0') != std::string::npos) {
        return std::unexpected{args.error("path", "expected an absolute path")};
    }
    const auto bytes = read_file(*path);
    if (!bytes) {
        return std::unexpected{bytes.error()};
    }
    return decode(decoder, *bytes);
}

// What the workers' tasks share with the extension. The table and the page generations are used on the UI
// thread only.
struct ImageFacility {
    std::shared_ptr<ResourceTable> resources;
    ImageDecoder decoder;
    UiThreadPoster post_to_ui;
    // Counts the pages each webview has left, so that an image decoded for a page that has gone is not
    // handed to its successor.
    std::map<std::string, std::uint64_t, std::less<>> pages_gone;

    // A label that has never lost a page is at generation 0; each on_page_gone adds one.
    std::uint64_t page_generation(std::string_view webview_label) const {
        const auto found = pages_gone.find(webview_label);
        return found == pages_gone.end() ? 0 : found->second;
    }
};

class ImageExtension final : public Extension {
public:
    explicit ImageExtension(std::shared_ptr<ImageFacility> facility) : m_facility{std::move(facility)} {}

    std::string_view name() const override { return "image"; }

    bool handle_command(std::string_view command, InvokeCall& call) override {
        if (command == "new") {
            // "new" builds from pixel values alone and ignores the decoder, but still goes through
            // the worker and the table.
            make_on_worker(call, [](const InvokeCall& call, const ImageDecoder&) { return create(call); });
        } else if (command == "from_bytes") {
            make_on_worker(call, from_bytes);
        } else if (command == "from_path") {
            make_on_worker(call, from_path);
        } else if (command == "rgba" || command == "size") {
            describe(call, command == "rgba");
        } else {
            // Any other command is not this extension's: false, and the call is left untouched.
            return false;
        }
        return true;
    }

    void on_page_gone(std::string_view webview_label) override {
        // Bumping the count makes every task still in flight for this label see a different
        // generation and reject.
        ++m_facility->pages_gone[std::string{webview_label}];
    }

private:
    // Builds the image on a worker, then keeps it in the table on the UI thread and answers its rid.
    template <class Make>
    void make_on_worker(InvokeCall& call, Make make) {
        // The generation is read on the UI thread before the work starts, so a page that leaves
        // while decoding runs is detected when the result comes back.
        const auto generation = m_facility->page_generation(call.webview_label());
        // The app handle is taken before call is moved into the task.
        auto app = call.app();
        app.spawn([facility = m_facility, make, generation, call = std::move(call)]() mutable {
            auto image = make(call, facility->decoder);
            // post_to_ui is copied out first because facility is moved into the task it posts.
            auto post_to_ui = facility->post_to_ui;
            post_to_ui([facility = std::move(facility), generation, call = std::move(call),
                        image = std::move(image)]() mutable {
                if (!image) {
                    std::move(call).reject(std::move(image.error()));
                } else if (facility->page_generation(call.webview_label()) != generation) {
                    std::move(call).reject("the page that asked for the image has gone");
                } else {
                    std::move(call).answer(facility->resources->add(call.webview_label(), std::move(*image)));
                }
            });
        });
    }

    void describe(InvokeCall& call, bool pixels) {
        const CommandArgs args{call};
        // The rid is range-checked to 1 up to the largest ResourceId, so the cast below cannot
        // truncate it.
        const auto rid = args.integer("rid", 1, std::numeric_limits<ResourceId>::max());
        if (!rid) {
            std::move(call).reject(rid.error());
            return;
        }
        auto image = m_facility->resources->get<Image>(call.webview_label(), static_cast<ResourceId>(*rid));
        if (!image) {
            // get fails both for an unknown rid and for one holding another kind of resource,
            // hence the added note.
            std::move(call).reject(args.error("rid", image.error() + " (or is not an image)"));
        } else if (pixels) {
            // Up to 64 MiB: copied and sent from a worker. Images are never changed once made.
            auto app = call.app();
            // Moving the image's shared_ptr into the task keeps the pixels alive while they are
            // copied, even if the table drops the image meanwhile.
            app.spawn([image = std::move(*image), call = std::move(call)]() mutable {
                std::move(call).resolve(Bytes{image->rgba});
            });
        } else {
            std::move(call).resolve(nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}});
        }
    }

    std::shared_ptr<ImageFacility> m_facility;
};

} // namespace

std::unique_ptr<Extension> make_image_extension(std::shared_ptr<ResourceTable> resources, ImageDecoder decode,
                                                UiThreadPoster post_to_ui) {
    // pages_gone starts empty, so every webview begins at generation 0.
    return std::make_unique<ImageExtension>(std::make_shared<ImageFacility>(
        ImageFacility{std::move(resources), std::move(decode), std::move(post_to_ui), {}}));
}

} // namespace trellis
