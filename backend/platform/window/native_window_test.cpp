#include "platform/window/native_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>

namespace norvessa::platform {
namespace {

// The start page sends itself to a route of the page; loaded there, it reports where it is
// and as what it was shown. Served with a type the view cannot show, the route would be
// handed to the download machinery and never report.
constexpr std::string_view kStartPage = R"(<!doctype html><title>Norvessa</title><script>
if (location.pathname === "/index.html") {
  location.replace("/manager/patients?tab=visits");
} else {
  window.webkit.messageHandlers.norvessa.postMessage(JSON.stringify(
      {id: 1, method: "Report", args: [location.pathname, document.contentType]}));
}
</script>)";

// As the embedded interface answers: a path that names no file gets the start page.
std::optional<bridge::InterfaceFile> Lookup(std::string_view path) {
  static const auto* files = new std::map<std::string, std::string, std::less<>>{
      {"index.html", std::string(kStartPage)},
      {"assets/app.js", "export {};"},
  };
  auto it = files->find(path);
  if (it == files->end()) it = files->find("index.html");
  return bridge::InterfaceFile{it->first, it->second};
}

struct Reported {
  GMainLoop* loop = nullptr;
  std::string path;
  std::string type;
};

TEST(NativeWindow, ARouteOfThePageLoadsAsTheStartPage) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  Reported reported;
  reported.loop = g_main_loop_new(nullptr, FALSE);
  bridge::Dispatcher dispatcher{1};
  bridge::EventEmitter events;
  ASSERT_TRUE(dispatcher.Bind("Report", [&reported](std::string path, std::string type) {
    // Back on the main loop, where the test reads it.
    auto* copy = new std::pair<Reported*, std::pair<std::string, std::string>>(
        &reported, {std::move(path), std::move(type)});
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<std::pair<Reported*, std::pair<std::string, std::string>>*>(data);
          p->first->path = p->second.first;
          p->first->type = p->second.second;
          g_main_loop_quit(p->first->loop);
          delete p;
          return G_SOURCE_REMOVE;
        },
        copy);
  }));
  WindowOptions options;
  options.files = Lookup;
  NativeWindow window(dispatcher, events, options);
  ASSERT_TRUE(window.Create());
  g_timeout_add_seconds(
      20,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      reported.loop);
  g_main_loop_run(reported.loop);
  dispatcher.Shutdown();
  g_main_loop_unref(reported.loop);

  EXPECT_EQ(reported.path, "/manager/patients");
  EXPECT_EQ(reported.type, "text/html");
}

}  // namespace
}  // namespace norvessa::platform
