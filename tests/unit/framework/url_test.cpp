/*
 * Tests the Url value type and resolve_page. Url::parse must accept absolute URLs with a host and
 * normalise case, default ports and dot segments into serialize(). It must report origin(), keep
 * each component separately, and refuse inputs outside what it supports. resolve() combines a base
 * with relative references. resolve_page turns a FrontendPath into a Url under the front-end's URL
 * and passes a WebAddress through unchanged.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/values/page_location.hpp"
#include "framework/values/url.hpp"

namespace trellis {
namespace {

TEST(Url, ParsesIntoItsSerialisedForm) {
    struct Case {
        std::string text;
        std::string serialised;
        std::string origin;
    };
    const Case cases[] = {
        {"https://app.varnu.example/", "https://app.varnu.example/", "https://app.varnu.example"},
        {"http://localhost:5173/", "http://localhost:5173/", "http://localhost:5173"},
        {"HTTPS://App.Varnu.Example", "https://app.varnu.example/", "https://app.varnu.example"},
        {"https://host:443/a", "https://host/a", "https://host"},
        {"http://host:80", "http://host/", "http://host"},
        {"http://host:/", "http://host/", "http://host"},
        {"https://host/a/./b/../c?x=1#top", "https://host/a/c?x=1#top", "https://host"},
        {"https://host/..", "https://host/", "https://host"},
        {"https://host/a/.", "https://host/a/", "https://host"},
        {"https://host?q", "https://host/?q", "https://host"},
        {"varnu://open/path", "varnu://open/path", "varnu://open"},
        {"custom://host", "custom://host", "custom://host"},
    };
    for (const auto& [text, serialised, origin] : cases) {
        const auto url = Url::parse(text);
        ASSERT_TRUE(url) << text << ": " << url.error();
        EXPECT_EQ(url->serialize(), serialised) << text;
        EXPECT_EQ(url->origin(), origin) << text;
    }
}

TEST(Url, KeepsItsParts) {
    const auto url = Url::parse("http://localhost:5173/app/?view=pill#end").value();
    EXPECT_EQ(url.scheme(), "http");
    EXPECT_EQ(url.host(), "localhost");
    EXPECT_EQ(url.port(), 5173);
    EXPECT_EQ(url.path(), "/app/");
    EXPECT_EQ(url.query(), "view=pill");
    EXPECT_EQ(url.fragment(), "end");
    // query() tells no "?" (std::nullopt) apart from an empty query after "?" (an empty string).
    EXPECT_EQ(Url::parse("https://host/").value().query(), std::nullopt);
    EXPECT_EQ(Url::parse("https://host/?").value().query(), "");
}

// Url is stricter than parse_url_parts: it refuses user information, IPv6 literals, backslashes,
// spaces, outer whitespace, "https:host" without "//" and a non-ASCII host, several of which
// parse_url_parts reads.
TEST(Url, RejectsWhatItDoesNotSupport) {
    for (const std::string text :
         {"", "app.varnu.example", "/relative", "https:host", "https://", "https:///path",
          "https://user@host/", "https://[::1]/", "https://host:99999/", "https://host:8x/",
          "https://host/a b", "https://ho st/", " https://host/", "https://host/\\a", "1http://host/",
          "https://höst/"}) {
        EXPECT_FALSE(Url::parse(text)) << '"' << text << '"';
    }
}

// The base carries a query and a fragment. A reference replaces from the component it starts with:
// a path drops query and fragment, "?new" keeps the path, "#next" keeps path and query, and an
// empty reference keeps everything but the fragment. Surplus ".." stops at the root, and "//"
// takes only the base's scheme.
TEST(Url, ResolvesReferences) {
    const auto base = Url::parse("https://app.varnu.example/dir/page?old#frag").value();
    struct Case {
        std::string reference;
        std::string resolved;
    };
    const Case cases[] = {
        {"/", "https://app.varnu.example/"},
        {"/?view=pill", "https://app.varnu.example/?view=pill"},
        {"other", "https://app.varnu.example/dir/other"},
        {"../up", "https://app.varnu.example/up"},
        {"../../../up", "https://app.varnu.example/up"},
        {"?new", "https://app.varnu.example/dir/page?new"},
        {"#next", "https://app.varnu.example/dir/page?old#next"},
        {"", "https://app.varnu.example/dir/page?old"},
        {"//elsewhere.example/x", "https://elsewhere.example/x"},
        {"http://other.example/", "http://other.example/"},
    };
    for (const auto& [reference, resolved] : cases) {
        const auto url = base.resolve(reference);
        ASSERT_TRUE(url) << reference << ": " << url.error();
        EXPECT_EQ(url->serialize(), resolved) << reference;
    }
    // A reference containing a space fails the whole resolution instead of producing a URL.
    EXPECT_FALSE(base.resolve("/a b"));
}

// FrontendPath "index.html" resolves to the front-end URL itself, the same as "/", not to
// /index.html. A path with a query keeps the front-end's origin, with the query split off into
// query().
TEST(PageLocation, FrontendPathsResolveAgainstTheFrontEnd) {
    const auto frontend = Url::parse("https://app.varnu.example/").value();
    EXPECT_EQ(resolve_page(FrontendPath{"index.html"}, frontend).value(), frontend);
    EXPECT_EQ(resolve_page(FrontendPath{"/"}, frontend).value(), frontend);
    const auto live_call = resolve_page(FrontendPath{"/?view=live-call"}, frontend).value();
    EXPECT_EQ(live_call.origin(), frontend.origin());
    EXPECT_EQ(live_call.path(), "/");
    EXPECT_EQ(live_call.query(), "view=live-call");

    const auto elsewhere = Url::parse("https://elsewhere.example/page").value();
    // A WebAddress is returned as given even on another origin than the front end.
    EXPECT_EQ(resolve_page(WebAddress{elsewhere}, frontend).value(), elsewhere);
}

} // namespace
} // namespace trellis
