import { createHashHistory, createRootRoute, createRoute, createRouter, lazyRouteComponent, Outlet, redirect, type RouteComponent, type RouterHistory } from '@tanstack/react-router';
import { AppLayout } from '../layout/AppLayout';
import { ErrorScreen } from './ErrorScreen';
import { prefetch_on_load, prefetch_tab_answer } from './tab_prefetch';
import { plain_order } from './sorting';
import { load_dialogs } from '../dialogs/DialogHost';

// Each screen is a file of its own in the build, loaded when its route is first shown, so the
// window's first screen loads only what it shows.
const placeholders = () => import('../screens/placeholders');
const OverviewScreen = lazyRouteComponent(() => import('../screens/overview/OverviewScreen'), 'OverviewScreen');
const ResearchScreen = lazyRouteComponent(() => import('../screens/research/ResearchScreen'), 'ResearchScreen');
const ChartsScreen = lazyRouteComponent(() => import('../screens/charts/ChartsScreen'), 'ChartsScreen');
const AlertsScreen = lazyRouteComponent(() => import('../screens/alerts/AlertsScreen'), 'AlertsScreen');
const SupportScreen = lazyRouteComponent(() => import('../screens/support/SupportScreen'), 'SupportScreen');
const SettingsScreen = lazyRouteComponent(() => import('../screens/settings/SettingsScreen'), 'SettingsScreen');
const S = {
  IdeasScreen: lazyRouteComponent(placeholders, 'IdeasScreen'),
  IdeaScreen: lazyRouteComponent(placeholders, 'IdeaScreen'),
  KeywordScreen: lazyRouteComponent(placeholders, 'KeywordScreen'),
  RivalScreen: lazyRouteComponent(placeholders, 'RivalScreen'),
  AppScreen: lazyRouteComponent(placeholders, 'AppScreen'),
};

// Made ready once the first screen has shown and the page is quiet, so the first app page or
// dialog opened does not wait for them: the files of the app pages and of the dialogs (loading
// and running them takes a few dozen milliseconds, in which the page's answer would wait behind
// them) and the collator's order of plain texts, which the tables' first sort by a text asks for.
export function warm_app_pages(): void {
  for (const load of [placeholders, load_dialogs])
    void load().catch(() => {
      /* loaded again when it is needed, and said so if it fails then */
    });
  plain_order();
}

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
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- the router takes a redirect thrown, not an Error
    throw redirect({ href: '/overview' });
  },
});
const r = (path: string, component: RouteComponent) => createRoute({ getParentRoute: () => root, path, component });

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
  createRoute({
    getParentRoute: () => root,
    path: '/app/$id/$tab',
    component: S.AppScreen,
    // Not awaited: the tab shows as soon as its code is there, the answer joins it there.
    loader: ({ params }: { params: { id: string; tab: string } }) => prefetch_tab_answer(params.id, params.tab),
  }),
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
  for (const [k, v] of Object.entries(o)) if (v !== undefined && v !== null) q.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  const t = q.toString();
  return t ? '?' + t : '';
}

export function make_router(history: RouterHistory = createHashHistory()) {
  const made = createRouter({
    routeTree: tree,
    history,
    defaultPreload: false,
    scrollRestoration: false,
    defaultErrorComponent: ({ error, reset }) => <ErrorScreen error={error} reset={reset} />,
    parseSearch: parse_search,
    stringifySearch: stringify_search,
  });
  prefetch_on_load(made);
  return made;
}

export const router = make_router();

declare module '@tanstack/react-router' {
  interface Register {
    router: typeof router;
  }
}
