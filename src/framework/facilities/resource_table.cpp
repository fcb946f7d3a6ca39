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
        page = m_pages.emplace(std::string{owner}, std::map<ResourceId, std::shared_ptr<Resource>>{}).first;
    }
    if (page->second.size() >= max_per_page) {
        return std::unexpected{"too many resources: a page may hold at most " + std::to_string(max_per_page) +
                               "; close some first"};
    }
    if (m_next_id == 0) {
        return std::unexpected{std::string{"resource ids are exhausted"}};
    }
    const auto id = m_next_id++;
    page->second.emplace(id, std::move(resource));
    return id;
}

std::expected<std::shared_ptr<Resource>, std::string> ResourceTable::find(std::string_view owner,
                                                                          ResourceId id) const {
    const auto page = m_pages.find(owner);
    if (page == m_pages.end()) {
        return std::unexpected{unknown(id)};
    }
    const auto found = page->second.find(id);
    if (found == page->second.end()) {
        return std::unexpected{unknown(id)};
    }
    return found->second;
}

std::expected<void, std::string> ResourceTable::close(std::string_view owner, ResourceId id) {
    const auto page = m_pages.find(owner);
    if (page == m_pages.end() || page->second.erase(id) == 0) {
        return std::unexpected{unknown(id)};
    }
    return {};
}

void ResourceTable::release_page(std::string_view owner) {
    if (const auto page = m_pages.find(owner); page != m_pages.end()) {
        m_pages.erase(page);
    }
}

std::size_t ResourceTable::size(std::string_view owner) const {
    const auto page = m_pages.find(owner);
    return page == m_pages.end() ? 0 : page->second.size();
}

} // namespace trellis
