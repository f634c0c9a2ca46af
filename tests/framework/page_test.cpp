// Pages on our scheme: the policy header as the asset source gives it, and where links may lead.
#include "harness.hpp"

namespace fwtest {
namespace {

TEST(Page, ServedWithItsPolicyAndAFreshNonceEachLoad) {
  TestApp t;
  fw::WindowDefinition box = TestApp::window("box");
  // The window loads this instead of its "/box.html". The HTML comes from `assets` below, and its
  // "/page.js" is the script stored under the label "page".
  box.url = "index.html";
  t.windows = {box};
  // sessionStorage survives a reload, so the flag makes the page load exactly twice and send two
  // "page" reports.
  t.pages["page"] = R"JS(
    let evaluated;
    try {
      evaluated = eval('1 + 1');
    } catch (error) {
      evaluated = error.name;
    }
    report('page', {
      nonce: document.querySelector('style').nonce,
      styled: getComputedStyle(document.body).marginLeft,
      inline: window.inlineRan === true,
      evaluated,
      secure: window.isSecureContext,
      origin: window.location.origin,
    });
    if (sessionStorage.getItem('reloaded') !== 'yes') {
      sessionStorage.setItem('reloaded', 'yes');
      location.reload();
    }
  )JS";
  // Like the program's asset source: every page load gets a new nonce in page and header.
  std::mutex nonces_mutex;
  std::vector<std::string> nonces;
  std::uint64_t next = 0x5eed;
  t.assets = [&](std::string_view path) -> std::optional<fw::AssetResponse> {
    // Everything else, "/page.js" included, falls through to the pages of the test application.
    if (path != "/index.html") return std::nullopt;
    // The driver reads `nonces` on its own thread, so both sides lock.
    std::lock_guard lock(nonces_mutex);
    // Unsigned arithmetic wraps at 64 bits, so the step is well defined for any value, and it
    // gives a different number for each of the two loads.
    next = next * 6364136223846793005ULL + 1442695040888963407ULL;
    nonces.push_back(std::to_string(next >> 1));
    fw::AssetResponse response;
    response.content_type = "text/html";
    // The header must name the same nonce as the style element in the body, or the browser drops
    // the style and the margin is not 17px. With no 'unsafe-inline' or 'unsafe-eval' listed, the
    // inline script and eval() are blocked.
    response.headers = {{"Content-Security-Policy",
                         "default-src 'self'; style-src 'self' 'nonce-" + nonces.back() + "'"}};
    response.body = "<!doctype html><html><head><style nonce=\"" + nonces.back() +
                    "\">body { margin-left: 17px; }</style>"
                    "<script>window.inlineRan = true;</script>"
                    "<script type=\"module\" src=\"/page.js\"></script></head><body></body></html>";
    return response;
  };
  t.run([&](fw::App) {
    auto first = t.inbox.wait("box", "page");
    // Reports are consumed in order, so this is the one sent after the reload.
    auto second = t.inbox.wait("box", "page");
    ASSERT_TRUE(first && second);
    std::lock_guard lock(nonces_mutex);
    // One nonce per load: nonces[0] belongs to the first report and nonces[1] to the second.
    ASSERT_EQ(nonces.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const json& page = i == 0 ? *first : *second;
      EXPECT_EQ(page["nonce"], nonces[i]);
      EXPECT_EQ(page["styled"], "17px");  // the header's nonce admits the style element
      EXPECT_EQ(page["inline"], false);   // an inline script without a listed hash is blocked
      EXPECT_EQ(page["evaluated"], "EvalError");
      EXPECT_EQ(page["secure"], true);
      EXPECT_EQ(page["origin"], "quivo://localhost");
    }
    EXPECT_NE((*first)["nonce"], (*second)["nonce"]);
  });
}

TEST(Page, LinksToTheWebGoToTheUrlOpenerAndNavigationStaysHome) {
  // Shared by the service and the test, so the recorded URLs can be read here.
  auto recorder = std::make_shared<RecordingOpener>();
  TestApp t;
  t.windows = {TestApp::window("box")};
  // Lets the page call the opener directly. The file: URL is then turned down for its scheme, not
  // for a missing permission.
  t.allowed = {"plugin:opener|open_url"};
  t.services.push_back(fw::opener_service(recorder));
  // The flag is stored before the first click, so if a link led to this page being loaded again,
  // the new load would take the first branch and report "navigated away". The scripted clicks
  // cover target="_blank", a Ctrl+click and a plain link.
  t.pages["box"] = R"JS(
    const link = (href, target) => {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    };
    await new Promise((resolve) => window.addEventListener('load', resolve));
    if (sessionStorage.getItem('done') === 'yes') {
      report('navigated away', { href: location.href });
    } else {
      sessionStorage.setItem('done', 'yes');
      link('https://example.invalid/a', '_blank').click();
      link('mailto:someone@example.invalid', '_blank').click();
      link('file:///etc/hostname', '_blank').click();
      link('http://example.invalid/ctrl').dispatchEvent(
        new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
      const refused = await outcome(request('plugin:opener|open_url', { url: 'file:///etc/hostname' }));
      const direct = await outcome(request('plugin:opener|open_url', { url: 'tel:+4912345' }));
      report('clicked', { refused, direct });
      // A plain link to the web would navigate the page away: refused.
      link('https://example.invalid/away').click();
      await new Promise((resolve) => setTimeout(resolve, 300));
      report('still here', { href: location.href });
    }
  )JS";
  t.run([&](fw::App) {
    auto clicked = t.inbox.wait("box", "clicked");
    ASSERT_TRUE(clicked);
    EXPECT_EQ((*clicked)["refused"]["error"], "Not allowed to open url file:///etc/hostname");
    EXPECT_EQ((*clicked)["direct"]["ok"], true);
    auto here = t.inbox.wait("box", "still here");
    ASSERT_TRUE(here);
    EXPECT_EQ((*here)["href"], "quivo://localhost/box.html");
    // Here the timeout is the success case, so it is kept short.
    EXPECT_FALSE(t.inbox.wait("box", "navigated away", 200ms));
    std::lock_guard lock(recorder->mutex);
    // Links come in click order, then the direct request. Both file: attempts are missing, and so
    // is the plain link to "/away", which is refused and not passed to the opener.
    const std::vector<std::string> expected{"https://example.invalid/a",
                                            "mailto:someone@example.invalid",
                                            "http://example.invalid/ctrl", "tel:+4912345"};
    EXPECT_EQ(recorder->urls, expected);
  });
}

// The names the pages see come from the application info: another program's pages load from its
// own scheme and call through its own bridge.
TEST(Page, SchemeAndBridgeAreTheApplicationsOwn) {
  TestApp t;
  t.info.scheme = "other-app";
  t.info.bridge = "__OTHER__";
  t.windows = {TestApp::window("box")};
  t.allowed = {"plugin:app|name"};
  std::mutex origins_mutex;
  std::vector<std::string> origins;
  // May run on a thread other than the driver's, hence the lock around `origins`.
  t.on_permission_check = [&](std::string_view, std::string_view, std::string_view origin) {
    std::lock_guard lock(origins_mutex);
    origins.emplace_back(origin);
  };
  // The page is served whole and speaks to the bridge under its configured name, so the test does
  // not lean on the `report` helper. It also looks for the default name, which must be undefined.
  t.assets = [](std::string_view path) -> std::optional<fw::AssetResponse> {
    if (path != "/box.html") return std::nullopt;
    fw::AssetResponse response;
    response.content_type = "text/html";
    response.body = R"(<!doctype html><html><head><meta charset="utf-8"><script>
      const q = window.__OTHER__;
      q.post({ kind: 'request', name: 'plugin:app|name' }).then((name) =>
        q.post({ kind: 'invoke', cmd: 'report', payload: {
          kind: 'names', name, href: location.href, quivo: typeof window.__QUIVO__ } }));
    </script></head><body></body></html>)";
    return response;
  };
  t.run([&](fw::App) {
    auto names = t.inbox.wait("box", "names");
    ASSERT_TRUE(names);
    EXPECT_EQ((*names)["name"], "Test");
    EXPECT_EQ((*names)["href"], "other-app://localhost/box.html");
    EXPECT_EQ((*names)["quivo"], "undefined");
    std::lock_guard lock(origins_mutex);
    // One entry only: the "plugin:app|name" request is checked for permission, the "report"
    // command is not.
    EXPECT_EQ(origins, std::vector<std::string>{"other-app://localhost"});
  });
}

// An application info without names the pages can use is refused before anything starts.
TEST(Page, AnApplicationWithoutUsableNamesIsNotBuilt) {
  // The first three pairs have a bad scheme (empty, leading digit, space) beside a good bridge;
  // the last three a good scheme beside a bad bridge (empty, leading digit, dot).
  const std::vector<std::pair<std::string, std::string>> refused{
      {"", "__OTHER__"}, {"1app", "__OTHER__"}, {"my app", "__OTHER__"},
      {"app", ""},       {"app", "2x"},         {"app", "a.b"}};
  for (const auto& [scheme, bridge] : refused) {
    fw::Context context;
    context.info = {"Test", "1.0.0", "com.example.quivo-framework-test", scheme, bridge};
    // The context is moved into build, so each pair gets a new one. The error comes from build
    // itself; no loop is run.
    auto built = fw::Builder().build(std::move(context));
    ASSERT_FALSE(built) << scheme << " " << bridge;
    EXPECT_NE(built.error().find("no valid"), std::string::npos) << built.error();
  }
}

}  // namespace
}  // namespace fwtest
