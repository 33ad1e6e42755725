import { DirectionProvider, MantineProvider, useDirection } from "@mantine/core";
import { ModalsProvider } from "@mantine/modals";
import { Notifications } from "@mantine/notifications";
import { QueryClientProvider } from "@tanstack/react-query";
import { useEffect } from "react";
import { I18nextProvider } from "react-i18next";
import { createBrowserRouter, Outlet, RouterProvider } from "react-router-dom";
import { SessionExpiredDialog } from "./components/SessionExpiredDialog";
import { SupportChat } from "./components/SupportChat";
import { UpdateDialog } from "./components/UpdateDialog";
import { TitleBar } from "./components/TitleBar";
import { directionOf, i18n, isLanguage } from "./i18n";
import { LoginPage } from "./pages/Login";
import { NotFoundPage } from "./pages/NotFound";
import { OnboardingPage } from "./pages/Onboarding";
import { areaRoutes } from "./pages/registry";
import { RoleFrame } from "./pages/RoleFrame";
import { StartPage } from "./pages/Start";
import { queryClient } from "./state/queryClient";

// Keeps Mantine's direction with the language's.
function DirectionFollower() {
  const { setDirection } = useDirection();
  useEffect(() => {
    const follow = (lng: string) => setDirection(directionOf(isLanguage(lng) ? lng : "en"));
    follow(i18n.language);
    i18n.on("languageChanged", follow);
    return () => i18n.off("languageChanged", follow);
  }, [setDirection]);
  return null;
}

function Shell() {
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
      <TitleBar />
      <div style={{ flex: 1, minHeight: 0, overflow: "auto" }}>
        <Outlet />
      </div>
      <SessionExpiredDialog />
      <UpdateDialog />
      <SupportChat />
    </div>
  );
}

const router = createBrowserRouter([
  {
    element: <Shell />,
    children: [
      { path: "/", element: <StartPage /> },
      { path: "/onboarding", element: <OnboardingPage /> },
      { path: "/auth/login", element: <LoginPage /> },
      // The pages of the role areas, in the frame of each base that has them.
      { path: "/assistant", element: <RoleFrame />, children: areaRoutes("/assistant") },
      { path: "/doctor", element: <RoleFrame />, children: areaRoutes("/doctor") },
      { path: "/manager", element: <RoleFrame />, children: areaRoutes("/manager") },
      { path: "*", element: <NotFoundPage /> },
    ],
  },
], { future: { v7_relativeSplatPath: true } });

export function App() {
  return (
    <I18nextProvider i18n={i18n}>
      <DirectionProvider initialDirection="ltr" detectDirection={false}>
        <DirectionFollower />
        <MantineProvider defaultColorScheme="light">
          <ModalsProvider>
            <Notifications position="top-center" />
            <QueryClientProvider client={queryClient}>
              <RouterProvider router={router} future={{ v7_startTransition: true }} />
            </QueryClientProvider>
          </ModalsProvider>
        </MantineProvider>
      </DirectionProvider>
    </I18nextProvider>
  );
}
