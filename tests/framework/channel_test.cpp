// The command channel: commands, framework requests and the permission check, seen from a page.
#include <thread>

#include "harness.hpp"

namespace fwtest {
namespace {

TEST(Channel, CommandsAnswerOnceWithValueOrError) {
  TestApp t;
  t.windows = {TestApp::window("box")};
  std::optional<fw::PageResponder> never_answered;
  // TestApp answers "report" itself before it asks this hook. Returning false means the name is
  // unknown here, which the page sees as "not found"; returning true means the responder has
  // answered, will answer later or is being given up.
  t.commands = [&](const fw::App&, const fw::PageCommand& call, const fw::PageResponder& r) {
    if (call.name == "echo") {
      r.resolve(std::string(call.payload));
    } else if (call.name == "fail") {
      // A payload without "what" would give an empty text instead of throwing; { what: 'x' } gives
      // "找不到: x".
      r.reject("找不到: " + json::parse(call.payload).value("what", ""));
    } else if (call.name == "twice") {
      r.resolve("1");
      r.resolve("2");  // ignored: the first answer wins
      r.reject("3");
    } else if (call.name == "later") {
      // The thread captures its own copy of the responder, because the handler has returned long
      // before the answer is given 20 ms later.
      std::thread([r] {
        std::this_thread::sleep_for(20ms);
        r.resolve(R"({"from":"another thread"})");
      }).detach();
    } else if (call.name == "dropped") {
      // The responder goes away unanswered.
    } else if (call.name == "not_json") {
      r.resolve("{oops");
    } else {
      return false;
    }
    return true;
  };
  // Each call is awaited before the next, so results[i] belongs to calls[i]. Module scripts run in
  // strict mode, where assigning to a read-only property throws: only then does the catch branch
  // compare the global with q. An assignment that succeeds leaves `replaced` true and makes
  // `frozen` false.
  t.pages["box"] = R"JS(
    const calls = [
      ['echo', { text: '易跃 "quoted"', nested: { list: [1, null, true] } }],
      ['echo', undefined],
      ['fail', { what: 'x' }],
      ['twice', {}],
      ['later', {}],
      ['dropped', {}],
      ['not_json', {}],
      ['no_such_command', {}],
    ];
    const results = [];
    for (const [cmd, payload] of calls) results.push(await outcome(invoke(cmd, payload)));
    let replaced = true;
    try {
      window.__QUIVO__ = null;
    } catch {
      replaced = window.__QUIVO__ !== q;
    }
    report('results', { results, frozen: Object.isFrozen(q) && !replaced });
  )JS";
  t.run([&](fw::App) {
    auto got = t.inbox.wait("box", "results");
    ASSERT_TRUE(got);
    const json& r = (*got)["results"];
    EXPECT_EQ(
        r[0],
        json::parse(
            R"({"ok":true,"value":{"text":"易跃 \"quoted\"","nested":{"list":[1,null,true]}}})"));
    // An undefined payload reaches the command as an empty object, so echo sends back {}.
    EXPECT_EQ(r[1], json::parse(R"({"ok":true,"value":{}})"));
    EXPECT_EQ(r[2], json::parse(R"({"ok":false,"error":"找不到: x"})"));
    EXPECT_EQ(r[3], json::parse(R"({"ok":true,"value":1})"));
    EXPECT_EQ(r[4], json::parse(R"({"ok":true,"value":{"from":"another thread"}})"));
    // The handler said true but kept no copy of the responder. The page gets an error when the
    // responder goes away, instead of a promise that stays pending.
    EXPECT_EQ(r[5], json::parse(R"({"ok":false,"error":"Command dropped did not answer"})"));
    EXPECT_EQ(r[6], json::parse(R"({"ok":false,"error":"The answer is not valid JSON"})"));
    EXPECT_EQ(r[7], json::parse(R"({"ok":false,"error":"Command no_such_command not found"})"));
    EXPECT_EQ((*got)["frozen"], true);
  });
}

TEST(Channel, FrameworkRequestsPassThePermissionCheckFirst) {
  TestApp t;
  t.windows = {TestApp::window("box")};
  // The menu and updater requests are allowed on purpose: they get past the check and fail with
  // errors of their own, which tells the two kinds of refusal apart. The process and maximize
  // requests are left out and must fail at the check.
  t.allowed = {"plugin:app|name", "plugin:app|version",   "plugin:window|is_visible",
               "plugin:menu|new", "plugin:updater|check", "plugin:window|get_all_windows"};
  // Registered so that a request slipping past the check would end the test program.
  t.services.push_back(fw::process_service());
  t.services.push_back(fw::updater_service({{"https://updates.invalid/latest.json"}, "key"}));
  std::vector<std::string> checked;
  std::mutex checked_mutex;
  t.on_permission_check = [&](std::string_view request, std::string_view window,
                              std::string_view origin) {
    // The hook fills the list while the app runs and the test reads it afterwards, both under this
    // mutex.
    std::lock_guard lock(checked_mutex);
    checked.push_back(std::string(request) + " " + std::string(window) + " " + std::string(origin));
  };
  t.pages["box"] = R"JS(
    const requests = [
      ['plugin:process|exit', { code: 3 }],
      ['plugin:window|maximize', {}],
      ['plugin:app|name', {}],
      ['plugin:app|version', {}],
      ['plugin:window|is_visible', {}],
      ['plugin:window|get_all_windows', {}],
      ['plugin:menu|new', {}],
      ['plugin:updater|check', {}],
      ['not a request name', {}],
    ];
    const results = [];
    for (const [name, payload] of requests) results.push(await outcome(request(name, payload)));
    report('results', { results });
  )JS";
  const int code = t.run([&](fw::App) {
    auto got = t.inbox.wait("box", "results");
    ASSERT_TRUE(got);
    const json& r = (*got)["results"];
    EXPECT_EQ(r[0]["error"], "Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(r[1]["error"], "Command plugin:window|maximize not allowed by ACL");
    EXPECT_EQ(r[2]["value"], "Test");
    EXPECT_EQ(r[3]["value"], "1.2.3");
    EXPECT_EQ(r[4]["value"], false);
    EXPECT_EQ(r[5]["value"], json::parse(R"(["box"])"));
    EXPECT_EQ(r[6]["error"], "Request plugin:menu|new is not supported on this platform");
    EXPECT_EQ(r[7]["error"], "Updates are not offered on this platform");
    // A name without the plugin form gets no special treatment: it is not in the allowed set, so
    // it is refused like the others.
    EXPECT_EQ(r[8]["error"], "Command not a request name not allowed by ACL");
  });
  // The page asked for an exit with code 3. Code 0 is the one the harness uses when the driver is
  // done, so the refused request had no effect.
  EXPECT_EQ(code, 0);
  std::lock_guard lock(checked_mutex);
  ASSERT_FALSE(checked.empty());
  // The first entry belongs to the first request of the page and joins request, window label and
  // page origin in the order the hook receives them.
  EXPECT_EQ(checked.front(), "plugin:process|exit box quivo://localhost");
}

TEST(Channel, EventsReachTheListeningPagesOfEveryWindow) {
  TestApp t;
  t.windows = {TestApp::window("a"), TestApp::window("b"), TestApp::window("c")};
  t.allowed = {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"};
  // "ready" is reported only once both listen requests are answered, so events sent after it find
  // a listener. "check" is sent last and makes the page report what it has seen so far; this
  // relies on events reaching a page in the order they were sent.
  const std::string listener = R"JS(
    const seen = [];
    await listen('ping', (payload) => seen.push(payload));
    await listen('check', () => report('seen', { seen }));
    report('ready');
  )JS";
  t.pages["a"] = listener;
  t.pages["b"] = listener;
  // c registers a page handler without listening: the framework sends it nothing.
  t.pages["c"] = R"JS(
    const seen = [];
    q.on('ping', (payload) => seen.push(payload));
    await listen('check', () => report('seen', { seen }));
    const id = await request('plugin:event|listen', { event: 'gone' });
    await request('plugin:event|unlisten', { event: 'gone', eventId: id });
    q.on('gone', () => report('gone'));
    // Two parts of the page listen; one stops (no id): the other still hears the event.
    await request('plugin:event|listen', { event: 'twice' });
    await request('plugin:event|listen', { event: 'twice' });
    await request('plugin:event|unlisten', { event: 'twice' });
    q.on('twice', () => report('twice'));
    await listen('go', async () => {
      await request('plugin:event|emit', { event: 'ping', payload: 'from c' });
      report('emitted');
    });
    report('ready');
  )JS";
  t.run([&](fw::App app) {
    // All three pages must be listening before the first event goes out, otherwise the lists
    // compared below would depend on loading times.
    for (const char* label : {"a", "b", "c"}) ASSERT_TRUE(t.inbox.wait(label, "ready")) << label;
    // Has page c emit a ping of its own. Waiting for "emitted" puts 'from c' ahead of the native
    // pings and so fixes the order in the expected lists.
    ASSERT_TRUE(app.emit_to("c", "go"));
    ASSERT_TRUE(t.inbox.wait("c", "emitted"));
    ASSERT_TRUE(app.emit("ping", R"({"n":1,"text":"易跃"})"));
    // Sent to b alone, which is why b ends with three entries and a with two.
    ASSERT_TRUE(app.emit_to("b", "ping", "2"));
    ASSERT_TRUE(app.emit("gone"));
    // The payload must be valid JSON: emit reports failure and no page gets an entry for it.
    EXPECT_FALSE(app.emit("ping", "{not json"));
    ASSERT_TRUE(app.emit("check"));
    auto a = t.inbox.wait("a", "seen");
    auto b = t.inbox.wait("b", "seen");
    auto c = t.inbox.wait("c", "seen");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ((*a)["seen"], json::parse(R"(["from c",{"n":1,"text":"易跃"}])"));
    EXPECT_EQ((*b)["seen"], json::parse(R"(["from c",{"n":1,"text":"易跃"},2])"));
    EXPECT_EQ((*c)["seen"], json::array());
    // "gone" was sent before "check", and c has already answered "check", so a short wait is
    // enough to catch a report that should not come.
    EXPECT_FALSE(t.inbox.wait("c", "gone", 100ms));
    ASSERT_TRUE(app.emit_to("c", "twice"));
    EXPECT_TRUE(t.inbox.wait("c", "twice"));
  });
}

TEST(Channel, AnEventSentWhileThePageLoadsWaitsUntilItListens) {
  TestApp t;
  t.windows = {TestApp::window("a"), TestApp::window("b")};
  t.allowed = {"plugin:event|listen"};
  // Both pages listen only once their script runs, well after the loop is ready.
  t.pages["a"] = R"JS(
    const seen = [];
    await listen('early', (payload) => seen.push(payload));
    await listen('check', () => report('seen', { seen }));
    report('ready');
  )JS";
  // q.on alone sets a handler inside the page. Without the listen request for 'early' the
  // framework has no listener to deliver the 3 to, although a handler stands ready.
  t.pages["b"] = R"JS(
    const seen = [];
    q.on('early', (payload) => seen.push(payload));
    await listen('check', () => report('seen', { seen }));
    report('ready');
  )JS";
  t.run([&](fw::App app) {
    // Sent before either page has loaded: the latest payload waits for a listener.
    ASSERT_TRUE(app.emit_to("a", "early", "1"));
    // Takes the place of the waiting 1, hence [2] below and not [1,2].
    ASSERT_TRUE(app.emit_to("a", "early", "2"));
    ASSERT_TRUE(app.emit_to("b", "early", "3"));
    for (const char* label : {"a", "b"}) ASSERT_TRUE(t.inbox.wait(label, "ready")) << label;
    // Both pages have reported "ready" by now, so their listeners for "check" exist and this event
    // needs no waiting.
    ASSERT_TRUE(app.emit("check"));
    auto a = t.inbox.wait("a", "seen");
    auto b = t.inbox.wait("b", "seen");
    ASSERT_TRUE(a && b);
    EXPECT_EQ((*a)["seen"], json::parse("[2]"));
    // A page that never listened for the event gets nothing.
    EXPECT_EQ((*b)["seen"], json::array());
  });
}

TEST(Channel, FocusAndBlurReachThePage) {
  TestApp t;
  t.windows = {TestApp::window("a"), TestApp::window("b")};
  t.allowed = {"plugin:event|listen"};
  std::mutex events_mutex;
  std::vector<std::string> window_events;
  t.window_events = [&](const fw::Window& w, fw::WindowEvent& e) {
    std::lock_guard lock(events_mutex);
    // Other kinds of window events are left out, so that the list can be compared as a whole at
    // the end.
    if (e.kind() == fw::WindowEventKind::Focused) window_events.push_back(w.label() + " focused");
    if (e.kind() == fw::WindowEventKind::Blurred) window_events.push_back(w.label() + " blurred");
  };
  const std::string page = R"JS(
    await listen('window-focus', (p) => report('focus', { payload: p }));
    await listen('window-blur', (p) => report('blur', { payload: p }));
    report('ready');
  )JS";
  t.pages["a"] = page;
  t.pages["b"] = page;
  t.run([&](fw::App app) {
    ASSERT_TRUE(t.inbox.wait("a", "ready"));
    ASSERT_TRUE(t.inbox.wait("b", "ready"));
    auto a = app.window("a");
    auto b = app.window("b");
    // X gives the input focus only to a viewable window, so each window is shown before it is
    // focused.
    ASSERT_TRUE(a->show());
    ASSERT_TRUE(a->set_focus());
    // Waiting here, before b is shown, makes sure that "a focused" is recorded before the focus
    // moves on.
    auto focus = t.inbox.wait("a", "focus");
    ASSERT_TRUE(focus);
    EXPECT_EQ((*focus)["payload"], true);
    ASSERT_TRUE(b->show());
    // Nothing blurs a directly: it loses the focus because b takes it.
    ASSERT_TRUE(b->set_focus());
    EXPECT_TRUE(t.inbox.wait("b", "focus"));
    auto blur = t.inbox.wait("a", "blur");
    ASSERT_TRUE(blur);
    EXPECT_EQ((*blur)["payload"], false);
    std::lock_guard lock(events_mutex);
    // The old window's blur comes before the new window's focus. The exact list also fails on an
    // event recorded twice.
    const std::vector<std::string> expected{"a focused", "a blurred", "b focused"};
    EXPECT_EQ(window_events, expected);
  });
}

TEST(Channel, CloseRequestsCanBeVetoed) {
  TestApp t;
  t.windows = {TestApp::window("box"), TestApp::window("settings")};
  t.allowed = {"plugin:window|close", "plugin:window|hide"};
  std::mutex events_mutex;
  std::vector<std::string> events;
  // The box vetoes its closing and hides instead; the settings window does not object, so its
  // request leads on to Destroyed. The test compares these two outcomes of the same page script.
  t.window_events = [&](const fw::Window& w, fw::WindowEvent& e) {
    std::lock_guard lock(events_mutex);
    if (e.kind() == fw::WindowEventKind::CloseRequested) {
      events.push_back(w.label() + " close requested");
      if (w.label() == "box") {
        e.prevent_close();
        EXPECT_TRUE(w.hide());  // what the launcher does with its box
      }
    } else if (e.kind() == fw::WindowEventKind::Destroyed) {
      events.push_back(w.label() + " destroyed");
    }
  };
  // The settings page cannot report after its window is gone: its answer is the Destroyed event.
  const std::string page = R"JS(
    report('closing');
    report('closed', await outcome(request('plugin:window|close', {})));
  )JS";
  t.pages["box"] = page;
  t.pages["settings"] = page;
  t.run([&](fw::App app) {
    ASSERT_TRUE(app.window("box")->show());
    // A vetoed close is still answered, and the page lives on to report it.
    ASSERT_TRUE(t.inbox.wait("box", "closed"));
    ASSERT_TRUE(t.inbox.wait("settings", "closing"));
    // The window goes away some time after the request; app.window then gives null for its label.
    ASSERT_TRUE(eventually([&] { return !app.window("settings"); }));
    auto box = app.window("box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->is_visible().value(), false);
    // A close request from native code takes the same road.
    ASSERT_TRUE(box->close());
    EXPECT_TRUE(app.window("box"));
    // That the label is gone does not prove that the hook has recorded the event, so the list is
    // polled as well. The lock is held only inside each try, which lets the hook append between
    // them.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(events_mutex);
      return std::find(events.begin(), events.end(), "settings destroyed") != events.end();
    }));
    std::lock_guard lock(events_mutex);
    // One request came from the page and one from box->close(): both pass through the hook and
    // both are vetoed.
    EXPECT_EQ(std::count(events.begin(), events.end(), "box close requested"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "settings close requested"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "box destroyed"), 0);
  });
}

// A payload that is not a JSON object (an array among them) names nothing: every framework
// request, the framework's own groups and the services alike, reads it as an empty object.
TEST(Channel, PayloadsThatAreNotObjectsNameNothing) {
  // Shared between the service and the test, so the addresses can be read after the service has
  // been handed over.
  auto recorder = std::make_shared<RecordingOpener>();
  TestApp t;
  // Were the label in the array read, is_visible would answer for the shown window.
  t.windows = {TestApp::window("box"), TestApp::window("other", true)};
  t.allowed = {"plugin:event|listen", "plugin:event|emit_to", "plugin:window|is_visible",
               "plugin:window|set_always_on_top", "plugin:opener|open_url"};
  // This predicate accepts every address, so even an empty one gets through to the recorder.
  t.services.push_back(fw::opener_service(recorder, [](std::string_view) { return true; }));
  // None of the seven payloads is an object. [named] holds an object with valid names inside an
  // array: if it were looked into, the page would start listening, the other window would be set
  // on top and an address would be opened.
  t.pages["box"] = R"JS(
    const named = { event: 'x', label: 'other', value: true, url: 'https://example.invalid/' };
    const payloads = [[], [named], ['other'], 'other', 7, true, null];
    const results = [];
    for (const payload of payloads) {
      results.push({
        listen: await outcome(request('plugin:event|listen', payload)),
        visible: await outcome(request('plugin:window|is_visible', payload)),
        onTop: await outcome(request('plugin:window|set_always_on_top', payload)),
        open: await outcome(request('plugin:opener|open_url', payload)),
      });
    }
    const target = await outcome(request('plugin:event|emit_to', { event: 'x', target: ['other'] }));
    report('results', { results, target });
  )JS";
  t.run([&](fw::App) {
    auto got = t.inbox.wait("box", "results");
    ASSERT_TRUE(got);
    // One expectation serves all seven payloads. With no label, is_visible answers for the calling
    // box, which is hidden. open_url succeeds because the recorder accepts any text, so the
    // missing address shows up only as seven empty strings in the recorder.
    const json expected = json::parse(R"({
      "listen": {"ok": false, "error": "plugin:event|listen needs an event name"},
      "visible": {"ok": true, "value": false},
      "onTop": {"ok": false, "error": "plugin:window|set_always_on_top needs a boolean value"},
      "open": {"ok": true, "value": null}
    })");
    ASSERT_EQ((*got)["results"].size(), 7u);
    for (const json& result : (*got)["results"]) EXPECT_EQ(result, expected);
    // Here the payload is an object and only its target is an array; that does not count as a
    // label either.
    EXPECT_EQ((*got)["target"]["error"], "plugin:event|emit_to needs a target window label");
    // open_url locks the same mutex when it appends.
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->urls, std::vector<std::string>(7, ""));
  });
}

// Every request of the window group, on the calling window, on another one by label and on one
// that does not exist.
TEST(Channel, WindowRequestsAnswerForTheWindowTheyName) {
  TestApp t;
  // Differs from the other window in visibility, decorations and resizing, so that an answer given
  // for the wrong window shows up in the comparisons.
  fw::WindowDefinition box = TestApp::window("box", true);
  box.decorations = false;
  box.resizable = false;
  t.windows = {box, TestApp::window("other")};
  // The page sends these one after another, so the order matters: the getters run before
  // set_always_on_top, show and hide, and therefore report the state from the window's definition.
  const std::vector<std::string> requests{"get_all_windows",
                                          "is_visible",
                                          "is_focused",
                                          "is_decorated",
                                          "is_resizable",
                                          "is_always_on_top",
                                          "is_closable",
                                          "is_maximizable",
                                          "is_minimizable",
                                          "is_enabled",
                                          "is_maximized",
                                          "is_minimized",
                                          "is_fullscreen",
                                          "title",
                                          "inner_size",
                                          "outer_size",
                                          "scale_factor",
                                          "set_always_on_top",
                                          "center",
                                          "set_focus",
                                          "show",
                                          "hide",
                                          "close",
                                          "maximize"};
  // maximize is allowed too, so that it fails for want of platform support and not at the
  // permission check.
  for (const std::string& request : requests) t.allowed.insert("plugin:window|" + request);
  // A JSON array of strings is also a valid JavaScript literal, so the list is spliced straight
  // into the script. ask() without a label sends no label and addresses the page's own window,
  // which is spared show and hide. close is held back in every round and sent once at the end, for
  // 'other', because later requests would find that window gone.
  t.pages["box"] = R"JS(
    const names = )JS" +
                   json(requests).dump() + R"JS(;
    const ask = async (label) => {
      const answers = {};
      for (const name of names) {
        if (name === 'close' || (label === undefined && (name === 'hide' || name === 'show'))) {
          continue;
        }
        const payload = label === undefined ? {} : { label };
        if (name === 'set_always_on_top') payload.value = true;
        answers[name] = await outcome(request('plugin:window|' + name, payload));
      }
      return answers;
    };
    const own = await ask();
    const other = await ask('other');
    const missing = await ask('missing');
    const closed = await outcome(request('plugin:window|close', { label: 'other' }));
    report('answers', { own, other, missing, closed });
  )JS";
  t.run([&](fw::App app) {
    auto got = t.inbox.wait("box", "answers");
    ASSERT_TRUE(got);
    // The shape that outcome() in the page prelude gives to a fulfilled promise; requests that
    // answer with nothing appear as null.
    const auto value = [](const json& v) { return json{{"ok", true}, {"value", v}}; };
    const json all = json::array({"box", "other"});
    // A copy, because is_focused is checked for its type and then taken out before the whole
    // object is compared.
    json own = (*got)["own"];
    ASSERT_TRUE(own["is_focused"]["value"].is_boolean()) << own["is_focused"];
    own.erase("is_focused");  // the X server's say, not the request's
    // Compared as a whole, so a missing or additional answer fails as well. Of the 24 names, show,
    // hide and close are not sent for the own window and is_focused was erased, which leaves these
    // 20.
    const json expected_own{{"get_all_windows", value(all)},
                            {"is_visible", value(true)},
                            {"is_decorated", value(false)},
                            {"is_resizable", value(false)},
                            {"is_always_on_top", value(false)},
                            {"is_closable", value(true)},
                            {"is_maximizable", value(true)},
                            {"is_minimizable", value(true)},
                            {"is_enabled", value(true)},
                            {"is_maximized", value(false)},
                            {"is_minimized", value(false)},
                            {"is_fullscreen", value(false)},
                            {"title", value("test box")},
                            {"inner_size", value({{"width", 320}, {"height", 240}})},
                            {"outer_size", value({{"width", 320}, {"height", 240}})},
                            {"scale_factor", value(1)},
                            {"set_always_on_top", value(nullptr)},
                            {"center", value(nullptr)},
                            {"set_focus", value(nullptr)},
                            {"maximize",
                             {{"ok", false},
                              {"error",
                               "Request plugin:window|maximize is not "
                               "supported on this platform"}}}};
    EXPECT_EQ(own, expected_own);
    // The hidden window, shown and hidden again by the page; set_always_on_top stuck.
    const json& other = (*got)["other"];
    EXPECT_EQ(other["get_all_windows"], value(all));
    // Asked before the page showed the window, so this is the hidden state it was created with.
    EXPECT_EQ(other["is_visible"], value(false));
    EXPECT_EQ(other["title"], value("test other"));
    EXPECT_EQ(other["is_decorated"], value(true));
    EXPECT_EQ(other["is_always_on_top"], value(false));  // asked before it was set
    EXPECT_EQ(other["set_focus"], value(nullptr));
    EXPECT_EQ(other["show"], value(nullptr));
    EXPECT_EQ(other["hide"], value(nullptr));
    // get_all_windows does not depend on a label, so it succeeds even for a window that does not
    // exist. maximize fails with or without a window, and its wording is not fixed here. The
    // remaining requests must name the missing window in their error.
    for (const auto& [name, answer] : (*got)["missing"].items()) {
      if (name == "get_all_windows") {
        EXPECT_EQ(answer, value(all));
      } else if (name == "maximize") {
        EXPECT_EQ(answer["ok"], false);
      } else {
        EXPECT_EQ(answer, json({{"ok", false}, {"error", "window missing does not exist"}}))
            << name;
      }
    }
    // No window event hook is set in this test, so nothing vetoes the closing. The request came
    // from box, which must still be there and visible when the other window has gone.
    EXPECT_EQ((*got)["closed"], value(nullptr));
    ASSERT_TRUE(eventually([&] { return !app.window("other"); }));
    EXPECT_EQ(app.window("box")->is_visible().value(), true);
  });
}

}  // namespace
}  // namespace fwtest
