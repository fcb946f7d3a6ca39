/*
 * Keeps, for each owner label, a map from id to shared resource plus a running byte total. add,
 * find and close first look up the owner's Page, then act on its map. Ids come from one counter
 * shared by all pages, so a page naming another page's id simply does not find it. add is the only
 * place the total grows and close the only place it shrinks; release_page drops the whole Page at
 * once.
 */
#include "framework/facilities/resource_table.hpp"

namespace trellis {
namespace {

std::string unknown(ResourceId id) {
    return "resource " + std::to_string(id) + " does not exist (closed, or created by another page)";
}

} // namespace

std::expected<ResourceId, std::string> ResourceTable::add(std::string_view owner,
                                                          std::shared_ptr<Resource> resource) {
    auto page = m_pages.find(owner);
    if (page == m_pages.end()) {
        // The page's entry is created on its first add even when that add is then refused; it
        // stays empty until a later add succeeds.
        page = m_pages.emplace(std::string{owner}, Page{}).first;
    }
    if (page->second.resources.size() >= max_per_page) {
        return std::unexpected{"too many resources: a page may hold at most " + std::to_string(max_per_page) +
                               "; close some first"};
    }
    const auto bytes = resource->held_bytes();
    // Written as a subtraction so the sum cannot wrap. For example, with a 1 GiB budget and 1 GiB
    // − 16 MiB already held, a 32 MiB image is refused.
    if (bytes > m_max_bytes_per_page - page->second.held_bytes) {
        return std::unexpected{"too much image data: a page may hold at most " +
                               std::to_string(m_max_bytes_per_page) +
                               " bytes of pixels; close some images first"};
    }
    // After the last uint32 id is issued the counter wraps to 0. Id 0 is never handed out, and
    // every later add fails.
    if (m_next_id == 0) {
        return std::unexpected{std::string{"resource ids are exhausted"}};
    }
    const auto id = m_next_id++;
    page->second.resources.emplace(id, std::move(resource));
    page->second.held_bytes += bytes;
    return id;
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find(std::string_view owner,
                                                                          ResourceId id) const {
    const auto page = m_pages.find(owner);
    if (page == m_pages.end()) {
        return std::unexpected{unknown(id)};
    }
    const auto found = page->second.resources.find(id);
    if (found == page->second.resources.end()) {
        return std::unexpected{unknown(id)};
    }
    return found->second;
}

std::expected<void, std::string> ResourceTable::close(std::string_view owner, ResourceId id) {
    const auto page = m_pages.find(owner);
    if (page == m_pages.end()) {
        return std::unexpected{unknown(id)};
    }
    const auto found = page->second.resources.find(id);
    if (found == page->second.resources.end()) {
        return std::unexpected{unknown(id)};
    }
    page->second.held_bytes -= found->second->held_bytes();
    // The page entry stays even when its last resource closes; only release_page removes it.
    page->second.resources.erase(found);
    return {};
}

void ResourceTable::release_page(std::string_view owner) {
    if (const auto page = m_pages.find(owner); page != m_pages.end()) {
        m_pages.erase(page);
    }
}

std::size_t ResourceTable::size(std::string_view owner) const {
    const auto page = m_pages.find(owner);
    return page == m_pages.end() ? 0 : page->second.resources.size();
}

} // namespace trellis
