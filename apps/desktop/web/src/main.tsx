import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider } from '@tanstack/react-router';
import './styles/font.css';
import './styles/tokens.css';
import './styles/kit.css';
import './styles/app.css';
import { query_client, report_crash } from './frame/query';
import { Toasts } from './kit/Toasts';
import { pause_when_hidden } from './kit/motion';
import { BootGate } from './frame/BootGate';
import { router } from './frame/routes';
import { FirstSteps } from './onboarding/FirstSteps';
import { show_shell_toasts } from './frame/shell_toasts';

window.addEventListener('error', (e) => report_crash(e.error ?? e.message));
pause_when_hidden();
show_shell_toasts();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={query_client}>
      <Toasts />
      <BootGate app={() => <RouterProvider router={router} />} onboarding={() => <FirstSteps />} />
    </QueryClientProvider>
  </StrictMode>,
);
