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
  const path = router.history.location.pathname;
  const [routes, , found] = router.getMatchedRoutes(path === '/' ? '/overview' : path);
  await Promise.all([...routes.map((route) => router.loadRouteChunk(route)), found ? undefined : router.loadRouteChunk(router.routeTree, 'notFoundComponent')]);
  return AppFrame;
}
