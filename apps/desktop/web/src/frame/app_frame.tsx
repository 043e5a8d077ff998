// The app's frame once onboarding is done: the router with the layout and its screens.
import { useEffect, type ComponentType } from 'react';
import { RouterProvider } from '@tanstack/react-router';
import { router, warm_app_pages } from './routes';
import { query_client } from './query';
import { when_quiet } from './when_quiet';

function AppFrame() {
  useEffect(() => when_quiet(warm_app_pages, query_client), []);
  return <RouterProvider router={router} />;
}

// The frame, once the router has loaded the current address, the files of its screen among them.
// Its first drawing then shows the screen at once, where a router loaded as it is shown draws a
// pass without it and then moves to it. An address changed meanwhile is loaded again as the frame
// is shown, and a file that fails to load fails the frame, which can then be tried again.
export async function ready_app_frame(): Promise<ComponentType> {
  // The start address is the overview's own, so the router's first load goes straight there
  // rather than through the start route's redirect.
  if (router.history.location.pathname === '/') router.history.replace('/overview');
  const [routes, , found] = router.getMatchedRoutes(router.history.location.pathname);
  await Promise.all([...routes.map((route) => router.loadRouteChunk(route)), found ? undefined : router.loadRouteChunk(router.routeTree, 'notFoundComponent'), router.load()]);
  return AppFrame;
}
