/*
 * Drives the router, the request context and the JSON answer helper in memory, with no network
 * involved. Requests come from Req, and Answer makes handlers whose body shows which route ran and
 * with which path parameters. Matching and step order are checked through Router::Serve, which
 * finds the route and runs the chain, while Find and Routes are checked on the route table alone.
 * The last two tests build a Context directly and need no router.
 */
#include "core/http/http.h"

#include <gtest/gtest.h>

namespace norvessa::http {
namespace {

HttpRequest Req(std::string method, std::string path) {
  HttpRequest r;
  r.method = std::move(method);
  // The path is copied before the next line moves it away, so the order matters. Both fields get
  // the same text because these requests carry no query.
  r.path = path;
  r.target = std::move(path);
  return r;
}

// The name is captured by value because the handler outlives this call. The parameters come from a
// sorted map, so a route with several would list them by name and not by position in the path.
Handler Answer(std::string name) {
  return [name](Context& c) {
    std::string body = name;
    for (const auto& [k, v] : c.params()) body += " " + k + "=" + v;
    c.response().body = body;
    c.Status(200);
  };
}

TEST(RouterTest, MatchesPerMethodStaticBeforeParamWithBacktracking) {
  Router r;
  r.GET("/images/:filename", {Answer("image")});
  r.GET("/api/v1/images/list", {Answer("list")});
  // Registered for DELETE alone, so a GET for /api/v1/images/other must not find this parameter,
  // while DELETE takes even "list" as a file name.
  r.Handle("DELETE", "/api/v1/images/:filename", {Answer("delete")});
  // For /a/b/d the static "b" leads only to "c", so the search has to go back and take ":x" as "b"
  // to reach "d".
  r.GET("/a/b/c", {Answer("abc")});
  r.GET("/a/:x/d", {Answer("axd")});
  r.GET("/api/v1/auth/login", {Answer("login")});

  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/images/x.jpg", 200, "image filename=x.jpg"},
      {"GET", "/api/v1/images/list", 200, "list"},
      {"GET", "/api/v1/images/other", 404, nullptr},  // only DELETE has the parameter
      {"DELETE", "/api/v1/images/list", 200, "delete filename=list"},
      {"GET", "/a/b/d", 200, "axd x=b"},  // static "b" fails further down, param takes it
      {"GET", "/a/b/c", 200, "abc"},
      {"GET", "/api/v1/auth/login/", 404, nullptr},  // trailing slash is exact, no redirect
      {"GET", "/images/", 404, nullptr},             // a parameter is never empty
      {"POST", "/a/b/c", 404, nullptr},
      {"GET", "/nowhere", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    HttpResponse res = r.Serve(Req(c.method, c.path));
    EXPECT_EQ(res.status, c.status);
    // A null body in the table leaves the not-found text unchecked.
    if (c.body != nullptr) {
      EXPECT_EQ(res.body, c.body);
    }
  }
}

TEST(RouterTest, GlobalStepsRunOnUnmatchedAndGroupStepsInOrder) {
  Router r;
  std::string trace;
  r.Use([&](Context& c) {
    trace += "g";
    c.Next();
    // Added once Next returns, so a capital G in the trace shows that control came back through
    // the wrapping step.
    trace += "G";
  });
  auto api = r.Group("/api/v1", {[&](Context& c) {
                       trace += "1";
                       c.Next();
                     }});
  // This step returns without calling Next, yet the first trace still has "h": the chain moves on
  // by itself unless a step aborts it.
  auto sub = api.Group("/x", {[&](Context& c) {
                         trace += "2";
                         if (c.request().Header("stop") == "yes") c.AbortWithError(401, "no");
                       }});
  sub.GET("/y", {[&](Context& c) {
            trace += "h";
            c.Status(204);
          }});

  EXPECT_EQ(r.Serve(Req("GET", "/api/v1/x/y")).status, 204);
  EXPECT_EQ(trace, "g12hG");
  trace.clear();
  auto req = Req("GET", "/api/v1/x/y");
  // Sent as "Stop" and looked up as "stop", so the step also depends on header names ignoring
  // case.
  req.headers.emplace_back("Stop", "yes");
  HttpResponse res = r.Serve(req);
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(res.body, R"({"success":false,"error":"no"})");
  // The abort keeps "h" out, but the global step has already called Next and still finishes with
  // its "G".
  EXPECT_EQ(trace, "g12G");
  trace.clear();
  EXPECT_EQ(r.Serve(Req("GET", "/missing")).status, 404);
  EXPECT_EQ(trace, "gG");
}

TEST(RouterTest, FindTellsWhichRoutesMayRunOnTheNetworkThread) {
  Router r;
  r.Handle("GET", "/ping", {Answer("ping")}, /*non_blocking=*/true);
  // Registered without the flag, so it takes the default and belongs to the worker pool.
  r.Group("/api/v1").GET("/patients/:uuid", {Answer("patient")});
  auto ping = r.Find("GET", "/ping");
  ASSERT_NE(ping.route, nullptr);
  EXPECT_TRUE(ping.route->non_blocking);
  auto patient = r.Find("GET", "/api/v1/patients/p1");
  ASSERT_NE(patient.route, nullptr);
  EXPECT_FALSE(patient.route->non_blocking);
  ASSERT_EQ(patient.params.size(), 1u);
  EXPECT_EQ(patient.params[0].second, "p1");
  EXPECT_EQ(r.Find("PUT", "/ping").route, nullptr);
}

TEST(RouterTest, RoutesListsEveryRouteWithItsParameterNames) {
  Router r;
  r.Handle("GET", "/", {Answer("root")});
  auto g = r.Group("/api/v1");
  g.GET("/patients/:uuid", {Answer("patient")});
  g.GET("/patients/list", {Answer("list")});
  g.DELETE("/patients/:uuid", {Answer("gone")});
  g.GET("/patients/:uuid/visits/", {Answer("visits")});
  // Plain text order: "DELETE" precedes "GET", ":" sorts before letters, so ":uuid" comes before
  // "list", and a path precedes the longer ones that begin with it.
  EXPECT_EQ(r.Routes(), (std::vector<std::string>{
                            "DELETE /api/v1/patients/:uuid",
                            "GET /",
                            "GET /api/v1/patients/:uuid",
                            "GET /api/v1/patients/:uuid/visits/",
                            "GET /api/v1/patients/list",
                        }));
}

TEST(RouterTest, WriteJSONSendsTwoKeysOnFailure) {
  Json envelope = {{"success", false}, {"message", "m"}, {"data", nullptr}, {"error", "e"}};
  Context c(Req("GET", "/"));
  // The error passed in replaces the envelope's "e", and "message" and "data" are dropped.
  WriteJSON(c, envelope, false, "Not found", 404);
  EXPECT_EQ(c.response().status, 404);
  EXPECT_EQ(c.response().body, R"({"success":false,"error":"Not found"})");
  Context ok(Req("GET", "/"));
  // The failure status of 400 has no effect here because `ok` is true.
  WriteJSON(ok, envelope, true, "", 400);
  EXPECT_EQ(ok.response().status, 200);
  EXPECT_EQ(Json::parse(ok.response().body), envelope);
}

TEST(ContextTest, ValuesOfTheWrongTypeReadAsAbsent) {
  Context c(Req("GET", "/"));
  // Wrapped in std::string on purpose: a bare literal would put a const char* into the std::any,
  // which is a different type.
  c.Set("account_id", std::string("acc"));
  c.Set("n", 5);
  EXPECT_EQ(c.GetString("account_id"), "acc");
  EXPECT_EQ(c.GetString("n"), "");
  EXPECT_EQ(c.GetString("missing"), "");
  EXPECT_EQ(FindHeader({{"X-User-Token", "t"}}, "x-user-token"), "t");
}

}  // namespace
}  // namespace norvessa::http
