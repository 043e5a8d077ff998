import { createHashHistory, createRootRoute, createRoute, createRouter, Outlet, redirect, type RouterHistory } from '@tanstack/react-router';
import { AppLayout } from '../layout/AppLayout';
import { ErrorScreen } from './ErrorScreen';
import * as S from '../screens/placeholders';
import { OverviewScreen } from '../screens/overview/OverviewScreen';
import { ResearchScreen } from '../screens/research/ResearchScreen';
import { ChartsScreen } from '../screens/charts/ChartsScreen';
import { AlertsScreen } from '../screens/alerts/AlertsScreen';
import { SupportScreen } from '../screens/support/SupportScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';

export const APP_TAB_IDS = ['tessary', 'summary', 'charts', 'ratings', 'reviews', 'competitors', 'keywords', 'discover', 'copy'] as const;

function Root() {
  return (
    <AppLayout>
      <Outlet />
    </AppLayout>
  );
}

const root = createRootRoute({ component: Root, notFoundComponent: OverviewScreen });
const index = createRoute({
  getParentRoute: () => root,
  path: '/',
  beforeLoad: () => {
    throw redirect({ href: '/overview' });
  },
});
const r = (path: string, component: () => React.ReactNode) => createRoute({ getParentRoute: () => root, path, component });

const tree = root.addChildren([
  index,
  r('/overview', OverviewScreen),
  r('/research', ResearchScreen),
  r('/charts', ChartsScreen),
  r('/ideas', S.IdeasScreen),
  r('/ideas/$id', S.IdeaScreen),
  r('/alerts', AlertsScreen),
  r('/app/$id/keyword/$query', S.KeywordScreen),
  r('/app/$id/rival/$rival', S.RivalScreen),
  r('/app/$id/$tab', S.AppScreen),
  r('/settings/$page', SettingsScreen),
  r('/support', SupportScreen),
  r('/support/$id', SupportScreen),
]);

// Every search parameter stays a text.
function parse_search(s: string): Record<string, string> {
  return Object.fromEntries(new URLSearchParams(s.startsWith('?') ? s.slice(1) : s));
}
function stringify_search(o: Record<string, unknown>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(o)) if (v !== undefined && v !== null) q.set(k, String(v));
  const t = q.toString();
  return t ? '?' + t : '';
}

export function make_router(history: RouterHistory = createHashHistory()) {
  return createRouter({
    routeTree: tree,
    history,
    defaultPreload: false,
    scrollRestoration: false,
    defaultErrorComponent: ({ error, reset }) => <ErrorScreen error={error} reset={reset} />,
    parseSearch: parse_search,
    stringifySearch: stringify_search,
  });
}

export const router = make_router();

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}
