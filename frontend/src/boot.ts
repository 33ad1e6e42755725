// What runs before the interface draws anything. The window's state (the server in use,
// the session) lives in memory, so a window reloaded on any page starts again at the start
// page, which connects and opens the login; a page drawn without it would offer a login
// that cannot succeed. The router reads the address when it is made, so this runs first.
if (typeof window !== "undefined" && window.location.pathname !== "/") {
  window.history.replaceState(null, "", "/");
}

export {};
