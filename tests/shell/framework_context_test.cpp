// The application context as the framework receives it: nothing of the box's definition, the
// page files' policy or the permission set may get lost on the way.
#include "shell/framework_context.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/context.hpp"

namespace quivo::shell {
namespace {

// Builds the context on first use and shares it among the tests; const keeps one test from
// changing what the next one sees.
std::shared_ptr<const app::AppContext> built_context() {
  static const auto context = std::make_shared<const app::AppContext>(
      app::generate_context(app::FrontendAssets::embedded()));
  return context;
}

TEST(FrameworkContext, CarriesProductAndTheHiddenFramelessBox) {
  const fw::Context context = framework_context(built_context());
  EXPECT_EQ(context.info.name, "Quivo");
  EXPECT_EQ(context.info.version, "1.0.0");
  EXPECT_EQ(context.info.identifier, "com.pemrow.quivo");
  // What the pages see of the program: their scheme and the bridge they call it through.
  EXPECT_EQ(context.info.scheme, "quivo");
  EXPECT_EQ(context.info.bridge, "__QUIVO__");
  // ASSERT rather than EXPECT, because front() on an empty list is undefined.
  ASSERT_EQ(context.windows.size(), 1u);
  const fw::WindowDefinition& box = context.windows.front();
  EXPECT_EQ(box.label, "box");
  EXPECT_EQ(box.url, "index.html");
  EXPECT_EQ(box.title, "易跃 Quivo");
  EXPECT_EQ(box.width, 600);
  EXPECT_EQ(box.height, 400);
  EXPECT_FALSE(box.min_size.has_value());
  EXPECT_TRUE(box.center);
  EXPECT_FALSE(box.resizable);
  EXPECT_TRUE(box.transparent);
  EXPECT_FALSE(box.visible);
  EXPECT_FALSE(box.decorations);
  EXPECT_TRUE(box.always_on_top);
  EXPECT_TRUE(box.skip_taskbar);
  EXPECT_FALSE(box.shadow);
  EXPECT_TRUE(box.focus);
  ASSERT_TRUE(context.default_window_icon.has_value());
  // RGBA takes four bytes a pixel, so a 32 by 32 icon would need exactly 4096 bytes.
  EXPECT_EQ(context.default_window_icon->rgba.size(),
            static_cast<std::size_t>(context.default_window_icon->width *
                                     context.default_window_icon->height * 4));
}

TEST(FrameworkContext, ServesPagesUnderThePolicyAndChecksPermissions) {
  const fw::Context context = framework_context(built_context());
  const fw::AssetResponse page = context.assets("/index.html");
  EXPECT_EQ(page.status, 200);
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix; a
  // charset may follow the type.
  EXPECT_EQ(page.content_type.rfind("text/html", 0), 0u) << page.content_type;
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(page.headers[0].second.rfind("default-src 'self'; ", 0), 0u) << page.headers[0].second;
  EXPECT_NE(page.body.find("<html"), std::string::npos);

  // Each call passes a command, a window label and the page's origin. The command
  // "plugin:window|hide" is granted to "settings" from the program's own scheme and refused to
  // "box" from a web address, while "plugin:process|exit" is refused to "box" even from the own
  // scheme.
  EXPECT_TRUE(context.permissions("plugin:event|listen", "box", "quivo://localhost"));
  EXPECT_TRUE(context.permissions("plugin:window|hide", "settings", "quivo://localhost"));
  EXPECT_FALSE(context.permissions("plugin:process|exit", "box", "quivo://localhost"));
  EXPECT_FALSE(context.permissions("plugin:window|hide", "box", "https://example.com"));
}

// The application's sizes may have fractions, the framework's are whole. They go to the nearest
// number: 659.6 becomes 660, where cutting off would give 659, and 519.4 becomes 519. A half goes
// up, so 419.5 becomes 420. The minimum size follows the same rule.
TEST(FrameworkContext, SizesAreRoundedToWholePixels) {
  app::WindowDefinition definition;
  definition.label = "w";
  definition.width = 659.6;
  definition.height = 519.4;
  definition.min_size = app::WindowSize{540.2, 419.5};
  const fw::WindowDefinition window = framework_window(definition);
  EXPECT_EQ(window.width, 660);
  EXPECT_EQ(window.height, 519);
  ASSERT_TRUE(window.min_size.has_value());
  EXPECT_EQ(window.min_size->width, 540);
  EXPECT_EQ(window.min_size->height, 420);
}

}  // namespace
}  // namespace quivo::shell
