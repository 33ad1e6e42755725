import { QueryClient } from "@tanstack/react-query";

// Server state of the window. The request client never throws, so queries do not retry.
export const queryClient = new QueryClient({
  defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false, staleTime: Infinity } },
});
