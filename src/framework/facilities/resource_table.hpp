#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace trellis {

// Something a page created through a facility command (a menu, an item, an image) and refers to by id.
class Resource {
public:
    virtual ~Resource() = default;

    // The memory it keeps beyond its own small size, counted against its page's byte budget.
    virtual std::uint64_t held_bytes() const { return 0; }
};

using ResourceId = std::uint32_t;

// The resources of every page, by the label of the webview that created them. A page reaches only its own
// ids; what it created is released when it closes an id or goes away. UI thread only.
class ResourceTable {
public:
    // Enough for any real menu or set of icons; a page creating more has lost track of what it made.
    static constexpr std::size_t max_per_page = 4096;
    // Sixteen of the largest images; the count alone would let a page hold 4096 of them (256 GiB).
    static constexpr std::uint64_t default_max_bytes_per_page = std::uint64_t{1} << 30;

    explicit ResourceTable(std::uint64_t max_bytes_per_page = default_max_bytes_per_page)
        : m_max_bytes_per_page{max_bytes_per_page} {}

    [[nodiscard]] std::expected<ResourceId, std::string> add(std::string_view owner,
                                                             std::shared_ptr<Resource> resource);

    // The resource `id` of `owner` when it is a T; an error naming the id otherwise.
    template <class T>
    [[nodiscard]] std::expected<std::shared_ptr<T>, std::string> get(std::string_view owner,
                                                                     ResourceId id) const {
        auto resource = find(owner, id);
        if (!resource) {
            return std::unexpected{resource.error()};
        }
        if (auto typed = std::dynamic_pointer_cast<T>(*resource)) {
            return typed;
        }
        return std::unexpected{"resource " + std::to_string(id) + " is not of the expected kind"};
    }

    [[nodiscard]] std::expected<void, std::string> close(std::string_view owner, ResourceId id);
    void release_page(std::string_view owner);
    std::size_t size(std::string_view owner) const;

private:
    [[nodiscard]] std::expected<std::shared_ptr<Resource>, std::string> find(std::string_view owner,
                                                                             ResourceId id) const;

    struct Page {
        std::map<ResourceId, std::shared_ptr<Resource>> resources;
        std::uint64_t held_bytes = 0;
    };

    std::map<std::string, Page, std::less<>> m_pages;
    std::uint64_t m_max_bytes_per_page;
    ResourceId m_next_id = 1;
};

} // namespace trellis
