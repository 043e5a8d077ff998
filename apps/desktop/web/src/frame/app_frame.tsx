// The app's frame once onboarding is done: the router with the layout and its screens.
import type { ComponentType } from 'react';
import { RouterProvider } from '@tanstack/react-router';
import { router } from './routes';

function AppFrame() {
  return <RouterProvider router={router} />;
}

// The frame, once the files of the screen at the current address are loaded. The router itself
// loads the address as it is shown, so an address changed meanwhile is the one it shows.
export async function ready_app_frame(): Promise<ComponentType> {
  // The start address is the overview's own, so the router's first load goes straight there
  // rather than through the start route's redirect.
  if (router.history.location.pathname === '/') router.history.replace('/overview');
  const [routes, , found] = router.getMatchedRoutes(router.history.location.pathname);
  await Promise.all([...routes.map((route) => router.loadRouteChunk(route)), found ? undefined : router.loadRouteChunk(router.routeTree, 'notFoundComponent')]);
  return AppFrame;
}
