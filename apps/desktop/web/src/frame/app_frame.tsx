// The app's frame once onboarding is done: the router with the layout and its screens.
import type { ComponentType } from 'react';
import { RouterProvider } from '@tanstack/react-router';
import { router } from './routes';

function AppFrame() {
  return <RouterProvider router={router} />;
}

// The frame, once the router has matched the address and loaded the files of its screen.
export async function ready_app_frame(): Promise<ComponentType> {
  await router.load();
  return AppFrame;
}
