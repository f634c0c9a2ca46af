/*
 * Checks the generated application context against literal expected values: metadata, the one
 * declared window, content policy, permissions, updater settings, icon and page assets. The
 * context tests read the same constant object, built from the embedded assets on the first call to
 * ctx(), so they can run in any order. The updater test decodes the public key in two steps, first
 * the outer text and then its key line. The icon tests go past the context and call the loader and
 * the PNG decoder directly, with good and with damaged input.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/origins.hpp"

namespace quivo::app {
namespace {

// The function-local static is built on the first call and then reused, so the context is
// generated once per test process. It is const and handed out by const reference, which keeps one
// test from changing what the next one sees.
const AppContext& ctx() {
  static const AppContext context = generate_context_entry(FrontendAssets::embedded());
  return context;
}

// Decodes padded Base64; "<invalid>" when it is not.
std::string base64_decode(std::string_view text) {
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> decoder(EVP_ENCODE_CTX_new(),
                                                                          &EVP_ENCODE_CTX_free);
  EVP_DecodeInit(decoder.get());
  // Four Base64 characters give at most three bytes, so a buffer as long as the text is large
  // enough. It is cut to the real length at the end.
  std::string out(text.size(), '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  // Both calls return a negative number for malformed input. The update step reports n bytes
  // written, and the final step writes behind them, so the two counts add up to the decoded
  // length.
  if (EVP_DecodeUpdate(decoder.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(decoder.get(), dst + n, &tail) < 0) {
    return "<invalid>";
  }
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

TEST(AppContext, ProductAndPackageMetadata) {
  EXPECT_EQ(ctx().product_name, "Quivo");
  EXPECT_EQ(ctx().version, "1.0.0");
  EXPECT_EQ(ctx().identifier, "com.pemrow.quivo");
  EXPECT_EQ(ctx().package.name, "Quivo");
  EXPECT_EQ(ctx().package.version, (SemanticVersion{1, 0, 0}));
  EXPECT_EQ(ctx().package.description, "易跃 Quivo - Windows 快速启动器");
  EXPECT_EQ(ctx().package.package_name, "quivo");
}

TEST(AppContext, DeclaresTheHiddenFramelessBox) {
  ASSERT_EQ(ctx().windows.size(), 1u);
  const WindowDefinition* box = ctx().window("box");
  // The lookup gives a null pointer for an unknown label, as the last check of this test shows.
  // The assertion ends the test here, before the pointer is dereferenced.
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, "易跃 Quivo");
  EXPECT_EQ(box->url, "index.html");
  EXPECT_EQ(box->width, 600);
  EXPECT_EQ(box->height, 400);
  EXPECT_TRUE(box->center);
  EXPECT_FALSE(box->resizable);
  EXPECT_TRUE(box->transparent);
  EXPECT_FALSE(box->visible);
  EXPECT_FALSE(box->decorations);
  EXPECT_TRUE(box->always_on_top);
  EXPECT_TRUE(box->skip_taskbar);
  EXPECT_FALSE(box->shadow);
  // Kept at the framework's defaults.
  EXPECT_TRUE(box->maximizable && box->minimizable && box->closable && box->focus);
  EXPECT_TRUE(box->drag_drop_enabled && box->javascript_enabled && box->browser_accelerator_keys);
  EXPECT_FALSE(box->fullscreen || box->maximized || box->always_on_bottom ||
               box->visible_on_all_workspaces || box->content_protected || box->incognito ||
               box->zoom_hotkeys_enabled);
  EXPECT_FALSE(box->x || box->y || box->min_size || box->max_size || box->theme ||
               box->background_color || box->user_agent || box->parent || box->proxy_url);
  EXPECT_TRUE(box->effects.empty());
  EXPECT_EQ(ctx().window("settings"), nullptr);
}

TEST(AppContext, PolicyText) {
  // The whole text is compared, so the order of the directives and of the sources within them
  // counts as well as their presence.
  EXPECT_EQ(ctx().csp.to_string(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost data:; "
            "connect-src 'self' ipc: http://ipc.localhost");
  EXPECT_EQ(ctx().csp.to_string().find("unsafe-eval"), std::string::npos);
}

TEST(AppContext, PermissionsComeFromTheAppCapability) {
  ASSERT_EQ(ctx().capabilities.size(), 1u);
  EXPECT_EQ(ctx().capabilities[0].identifier, "app-capability");
  ASSERT_EQ(ctx().permission_sets.size(), 1u);
  EXPECT_EQ(ctx().permission_sets[0].allowed.size(), 123u);
  EXPECT_EQ(ctx().permission_catalogue.size(), 16u);
  // The label "settings" belongs to no declared window, yet the request is allowed: the
  // capability's window pattern decides, not the list of windows.
  EXPECT_TRUE(ctx().request_allowed("plugin:event|listen", "settings", kAppOrigin));
  EXPECT_FALSE(ctx().request_allowed("plugin:process|exit", "box", kAppOrigin));
  EXPECT_TRUE(ctx().opener_url_allowed("https://example.com"));
  EXPECT_FALSE(ctx().opener_url_allowed("file:///etc/passwd"));
}

TEST(AppContext, UpdaterSettings) {
  ASSERT_EQ(ctx().updater.endpoints.size(), 1u);
  // The host is a string macro set by the build, so the expected address follows the build
  // configuration.
  EXPECT_EQ(ctx().updater.endpoints[0],
            std::string("https://") + QUIVO_UPDATER_HOST + "/quivo/latest.json");
  const std::string& pubkey = ctx().updater.pubkey;
  // 152 characters are 38 groups of four, which decode to at most 114 bytes.
  EXPECT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const std::size_t first = file.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  const std::string key_line = file.substr(first + 1);
  // The first newline must also be the last character. That lets the next check drop exactly one
  // character and decode the rest as pure Base64.
  EXPECT_EQ(key_line.find('\n'), key_line.size() - 1) << "two lines, the last one ended";
  // The key line: algorithm, key id and a 32-byte Ed25519 key, 42 bytes in Base64.
  EXPECT_EQ(base64_decode(key_line.substr(0, key_line.size() - 1)).size(), 42u);
}

TEST(AppContext, DefaultWindowIconIsTheEmbeddedImageAsRgba) {
  ASSERT_TRUE(ctx().default_window_icon);
  const RgbaImage& icon = *ctx().default_window_icon;
  EXPECT_EQ(icon.width, kDefaultIconSize);
  EXPECT_EQ(icon.height, kDefaultIconSize);
  // An assertion rather than an expectation, because the pixel reads below index into this buffer
  // and need its full size.
  ASSERT_EQ(icon.rgba.size(), 4u * icon.width * icon.height);
  // The tile is opaque in its middle and transparent at its rounded corner.
  const std::size_t middle = 4 * (icon.width * (icon.height / 2) + 1);
  // A pixel takes four bytes with alpha last, hence the offset of 3. The index picks column 1 of
  // the middle row: for a 32 by 32 image it is 4 * (32 * 16 + 1) = 2052, with alpha at 2055. The
  // read at offset 3 is the alpha of the top left pixel.
  EXPECT_EQ(icon.rgba[middle + 3], 255);
  EXPECT_EQ(icon.rgba[3], 0);
}

TEST(AppContext, KeepsTheAssetsItWasGiven) {
  ASSERT_TRUE(ctx().assets);
  EXPECT_TRUE(ctx().assets->get("/index.html"));
}

TEST(Icon, EverySizeIsEmbeddedAndDecodes) {
  for (unsigned size : kIconSizes) {
    const auto image = load_icon(size);
    ASSERT_TRUE(image) << size;
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
  }
  // A size outside the embedded list gives an empty result, not the nearest icon.
  EXPECT_FALSE(load_icon(17));
}

TEST(Icon, DamagedPngGivesNothing) {
  const auto png = icon_png(16);
  ASSERT_FALSE(png.empty());
  // Half of a valid file keeps the PNG signature but loses the end of the data, so this reaches
  // further into the decoder than the garbage bytes, which fail at the signature.
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(decode_png_rgba(truncated));
  EXPECT_FALSE(decode_png_rgba(garbage));
  EXPECT_FALSE(decode_png_rgba({}));
}

}  // namespace
}  // namespace quivo::app
