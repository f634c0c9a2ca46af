/*
 * Checks which stored file serve_asset picks for a request, which content type goes with a path,
 * and how nonces and script hashes enter a page and its policy. Most policy cases serve a small
 * Site with a fixed nonce function, so whole bodies and policy strings can be compared. The last
 * test loads the embedded page twice with the real policy and compares the nonces.
 */
#include "app/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/context.hpp"
#include "test_support.hpp"

namespace quivo::app {
namespace {

using testing::pack;
using testing::text_of;

// Has no script-src, so the HTML tests can see one being added.
const Csp kPolicy{{"default-src", {"'self'"}}, {"style-src", {"'self'", "'unsafe-inline'"}}};

// Members are initialised in the order of their declaration: the packed vectors must stand before
// files, and files and global before assets.
struct Site {
  // Two placeholders, so a test notices when only the first is replaced.
  std::vector<std::uint8_t> index = pack(
      "<style nonce=\"__QUIVO_STYLE_NONCE__\"></style><style nonce=\"__QUIVO_STYLE_NONCE__\">");
  std::vector<std::uint8_t> about = pack("about");
  std::vector<std::uint8_t> docs = pack("docs");
  std::vector<std::uint8_t> docs_html = pack("docs.html");
  std::vector<std::uint8_t> script = pack("console.log(1)");
  std::vector<std::uint8_t> plain = pack("<p>no placeholders</p>");
  std::vector<std::uint8_t> scripted = pack("<script nonce=\"__QUIVO_SCRIPT_NONCE__\"></script>");
  std::vector<StoredFile> files{{"/index.html", index},     {"/about.html", about},
                                {"/docs/index.html", docs}, {"/guide/index.html", docs},
                                {"/guide.html", docs_html}, {"/assets/app.js", script},
                                {"/plain.html", plain},     {"/scripted.html", scripted}};
  // A hash for the whole site and not for one page; it ends script-src for each Site page whose
  // policy is checked.
  std::vector<std::string_view> global{"'sha256-abc='"};
  FrontendAssets assets{AssetTable{files, global, {}}};
};

// For "/docs" neither that path nor "/docs.html" is stored, so "/docs/index.html" answers.
// "/favicon.ico" matches at none of these steps and gets the page itself.
TEST(ServeAsset, FallsBackToHtmlThenIndexThenThePage) {
  Site site;
  const struct {
    const char* request;
    const char* answered_by;
  } cases[] = {
      {"/assets/app.js", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/guide", "/guide.html"},  // ".html" comes before "/index.html"
      {"/favicon.ico", "/index.html"},
      {"index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto response = serve_asset(site.assets, kPolicy, c.request, [] { return 7; });
    ASSERT_TRUE(response) << c.request;
    // The response's path names the stored file that answered, not the request.
    EXPECT_EQ(response->path, c.answered_by) << c.request;
  }
}

// With no "/index.html" stored, the last fallback has nothing to give. The second expectation
// shows that the same table still answers for a file it holds.
TEST(ServeAsset, NothingWhenEvenThePageIsMissing) {
  std::vector<std::uint8_t> script = pack("x");
  std::vector<StoredFile> files{{"/a.js", script}};
  const FrontendAssets assets(AssetTable{files, {}, {}});
  EXPECT_FALSE(serve_asset(assets, kPolicy, "/missing"));
  EXPECT_TRUE(serve_asset(assets, kPolicy, "/a.js"));
}

// "/A.CSS" shows that the case of the extension does not matter, and "/dir.d/noextension" that a
// dot in a folder's name does not start one. Unknown extensions get the general binary type.
TEST(ServeAsset, ContentTypeFollowsTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-C-6QKl0f.js", "text/javascript"},
      {"/assets/index-CiLC2zVZ.css", "text/css"},
      {"/A.CSS", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
      {"/noextension", "application/octet-stream"},
      {"/dir.d/noextension", "application/octet-stream"},
      {"/archive.xyz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ServeAsset, NonHtmlGoesOutUnchangedWithoutPolicy) {
  Site site;
  const auto response = serve_asset(site.assets, kPolicy, "/assets/app.js");
  ASSERT_TRUE(response);
  EXPECT_EQ(text_of(response->body), "console.log(1)");
  EXPECT_EQ(response->content_type, "text/javascript");
  // A script carries no policy, although the site has a global script hash.
  EXPECT_FALSE(response->csp);
}

// Both placeholders become 42, while style-src gains 'nonce-42' once. As kPolicy has no
// script-src, one is made of 'self' and the hash.
TEST(ServeAsset, HtmlGetsOneNonceForEveryPlaceholderAndTheScriptHashes) {
  Site site;
  const auto response = serve_asset(site.assets, kPolicy, "/index.html", [] { return 42; });
  ASSERT_TRUE(response);
  EXPECT_EQ(text_of(response->body), "<style nonce=\"42\"></style><style nonce=\"42\">");
  EXPECT_EQ(response->csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-42'; "
            "script-src 'self' 'sha256-abc='");
}

// An existing script-src is extended as it stands, so 'self' is not added to it. The page has no
// placeholder, so the nonce 1 appears in neither the body nor the policy.
TEST(ServeAsset, ScriptHashesJoinAnExistingScriptDirective) {
  Site site;
  Csp policy = kPolicy;
  policy.add_source("script-src", "https://cdn.invalid");
  const auto response = serve_asset(site.assets, policy, "/plain.html", [] { return 1; });
  ASSERT_TRUE(response);
  EXPECT_EQ(text_of(response->body), "<p>no placeholders</p>");
  EXPECT_EQ(response->csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src https://cdn.invalid 'sha256-abc='");
}

// The nonce goes before the hash in the new script-src, and style-src stays as it was because the
// page has no style placeholder.
TEST(ServeAsset, ScriptNoncePlaceholdersGoToTheScriptDirective) {
  Site site;
  const auto response = serve_asset(site.assets, kPolicy, "/scripted.html", [] { return 9; });
  ASSERT_TRUE(response);
  EXPECT_EQ(text_of(response->body), "<script nonce=\"9\"></script>");
  EXPECT_EQ(response->csp,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'nonce-9' 'sha256-abc='");
}

// The real page with the real policy: every load carries its own style nonce, named in style-src.
TEST(ServeAsset, TheStoredPageGetsAFreshStyleNonceOnEveryLoad) {
  const AppContext ctx = generate_context(FrontendAssets::embedded());
  const std::regex nonce_attr("nonce=\"([0-9]+)\"");
  std::vector<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    // No nonce function is passed, so serve_asset's default supplies the number.
    const auto response = serve_asset(*ctx.assets, ctx.csp, "/index.html");
    ASSERT_TRUE(response);
    const std::string page = text_of(response->body);
    EXPECT_EQ(page.find(kStyleNoncePlaceholder), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, nonce_attr));
    const std::string nonce = m[1];
    ASSERT_TRUE(response->csp);
    // The closing quote and semicolon in the search text make this nonce the last source of
    // style-src, and a longer number that merely begins with it would not match.
    EXPECT_NE(response->csp->find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"),
              std::string::npos)
        << *response->csp;
    const auto hashes = ctx.assets->script_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    // Matching the end of the policy shows that nothing follows the page's one hash, and that no
    // script nonce stands between it and 'self'.
    EXPECT_TRUE(response->csp->ends_with("; script-src 'self' " + std::string(hashes[0])))
        << *response->csp;
    nonces.push_back(nonce);
  }
  // A constant nonce would pass each check in the loop; only this comparison catches it.
  EXPECT_NE(nonces[0], nonces[1]);
}

}  // namespace
}  // namespace quivo::app
