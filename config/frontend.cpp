/*
 * Reports whether this is a development build and picks the matching front-end URL.
 */
#include "config/frontend.hpp"

namespace varnu::config {

bool is_development_build() {
    return VARNU_DEVELOPMENT_BUILD != 0;
}

std::string_view frontend_url() {
    return is_development_build() ? development_frontend_url : production_frontend_url;
}

} // namespace varnu::config
