import { useEffect, useRef, useState } from 'react';
import { useLocation, useParams } from '@tanstack/react-router';
import { useLibrary, useNavigate } from '../frame/context';
import { ui_store } from '../frame/ui_store';
import { open_dialog } from '../frame/dialog_store';
import { refresh_now, run_action, useEngineQuery, show_error } from '../frame/query';
import { call_engine } from '../frame/bridge';
import { is_mac } from '../frame/host';
import type { Folder, Library, Product, Rival } from '../frame/answer_schemas';
import { store_url } from '../frame/helpers';
import { picture_url } from '../frame/pictures';
import { SENSOR_TOWER } from '../frame/links';
import { shell_api } from '../frame/bridge';
import { APP_TAB_IDS } from '../frame/app_tabs';
import { NAV_ITEMS, command_key_hint } from './commands';
import { StatusBar } from './StatusBar';
import { Icon, type IconName } from '../kit/Icon';
import { IconButton } from '../kit/Button';
import { Avatar, Badge, Kbd, LogoMark } from '../kit/small';
import { Menu, type MenuItem } from '../kit/Menu';
import { show_toast } from '../kit/Toasts';

const DRAG_TYPE = 'text/velmora';

// Where dropping a dragged app lands it; nothing when it is dropped on itself.
export function drop_move(dragged: string, target: { app?: Product; folder?: Folder }): Record<string, unknown> | null {
  if (target.app) {
    if (String(target.app.id) === dragged) return null;
    return { id: dragged, folder: target.app.folderId, before: target.app.id };
  }
  if (target.folder) return { id: dragged, folder: target.folder.id, before: null };
  return null;
}

function move(args: Record<string, unknown> | null) {
  if (args) void run_action('product.move', args, { refresh: ['library'] });
}

// A place a dragged product can be dropped on: `over` while one is held above it, and the handlers
// that move it there.
function useDropTarget(target: { app?: Product; folder?: Folder }) {
  const [over, setOver] = useState(false);
  const handlers = {
    onDragOver: (e: React.DragEvent) => {
      if (e.dataTransfer.types.includes(DRAG_TYPE)) {
        e.preventDefault();
        setOver(true);
      }
    },
    onDragLeave: () => setOver(false),
    onDrop: (e: React.DragEvent) => {
      e.preventDefault();
      setOver(false);
      move(drop_move(e.dataTransfer.getData(DRAG_TYPE), target));
    },
  };
  return { over, handlers };
}

function product_menu(p: Product, lib: Library, ctx: { active: boolean; navigate: (to: string) => void; renameFolder: (id: string) => void }): MenuItem[] {
  const mac = is_mac();
  const country = p.countries[0] ?? 'us';
  const items: MenuItem[] = [
    { label: 'Check now', icon: 'arrows-clockwise', hint: ctx.active ? (mac ? '⌘ R' : 'Ctrl R') : undefined, onSelect: () => void run_action('check.product', { product: p.id }, { done: `${p.name} will be checked now` }) },
    p.paused
      ? { label: 'Go on checking', icon: 'play', onSelect: () => void run_action('product.pause', { id: p.id, on: false }, { refresh: ['library'], done: `Checks of ${p.name} go on` }) }
      : { label: 'Pause checks', icon: 'pause', onSelect: () => void run_action('product.pause', { id: p.id, on: true }, { refresh: ['library'], done: `Checks of ${p.name} are paused` }) },
    { label: 'Rename', icon: 'pencil-simple', separator: true, onSelect: () => open_dialog({ what: 'rename', product: p.id }) },
  ];
  for (const f of lib.folders) if (f.id !== p.folderId) items.push({ label: `Move to ${f.name}`, icon: 'folder', onSelect: () => move({ id: p.id, folder: f.id, before: null }) });
  if (p.folderId !== null && p.folderId !== undefined) items.push({ label: 'Take out of the folder', icon: 'folder-open', onSelect: () => move({ id: p.id, folder: null, before: null }) });
  items.push({
    label: 'Move to a new folder',
    icon: 'folder-plus',
    onSelect: () =>
      void (async () => {
        try {
          const f = await call_engine('folder.add', { name: 'New folder' });
          await call_engine('product.move', { id: p.id, folder: f.id, before: null });
          refresh_now(['library']);
          ctx.renameFolder(String(f.id));
        } catch (e) {
          show_error(e);
        }
      })(),
  });
  const inFolder = lib.products.filter((x) => x.kind !== 'idea' && (x.folderId ?? null) === (p.folderId ?? null));
  if (inFolder[0] && inFolder[0].id !== p.id) items.push({ label: 'Keep at the top', icon: 'push-pin', onSelect: () => move({ id: p.id, folder: p.folderId, before: inFolder[0].id }) });
  let first = true;
  const sep = () => {
    const s = first;
    first = false;
    return s;
  };
  if (p.ios) items.push({ label: 'Open in the App Store', brand: 'app-store', separator: sep(), onSelect: () => void shell_api.open(store_url(p.ios!, country)) });
  else items.push({ label: 'Link the App Store page', brand: 'app-store', separator: sep(), onSelect: () => open_dialog({ what: 'link-app', product: p.id, store: 'ios' }) });
  if (p.play) items.push({ label: 'Open in Google Play', brand: 'google-play', onSelect: () => void shell_api.open(store_url(p.play!, country)) });
  else items.push({ label: 'Link the Google Play page', brand: 'google-play', onSelect: () => open_dialog({ what: 'link-app', product: p.id, store: 'play' }) });
  const app = p.ios ?? p.play;
  if (app)
    items.push({
      label: 'Downloads on Sensor Tower',
      brand: 'sensor-tower',
      onSelect: () => void shell_api.open(`${SENSOR_TOWER}/overview/${encodeURIComponent(app.key)}?country=${(p.countries[0] ?? 'us').toUpperCase()}`),
    });
  items.push({
    label: 'Copy the store link',
    icon: 'link',
    disabled: !app,
    onSelect: () => {
      if (!app) return;
      void navigator.clipboard?.writeText(store_url(app, country)).catch(() => {});
      show_toast({ text: 'Link copied', icon: 'copy' });
    },
  });
  items.push({
    label: 'Remove from Velmora',
    icon: 'trash',
    danger: true,
    separator: true,
    onSelect: () => void run_action('product.delete', { id: p.id }, { refresh: ['library'], done: `${p.name} removed`, onDone: () => ctx.navigate('/overview') }),
  });
  return items;
}

function ProductItem({ p, lib, active, tab, narrow, renameFolder }: { p: Product; lib: Library; active: boolean; tab: string; narrow: boolean; renameFolder: (id: string) => void }) {
  const navigate = useNavigate();
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const drop = useDropTarget({ app: p });
  const app = p.ios ?? p.play;
  return (
    <li className="d-side__item-wrap">
      <button
        ref={anchor}
        type="button"
        draggable
        className={'d-side__item' + (active ? ' d-side__item--active' : '') + (p.paused ? ' d-side__item--paused' : '') + (drop.over ? ' d-side__item--drop' : '')}
        aria-current={active ? 'page' : undefined}
        title={narrow ? p.name : undefined}
        onClick={() => navigate(`/app/${p.id}/${tab}`)}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu(true);
        }}
        onDragStart={(e) => e.dataTransfer.setData(DRAG_TYPE, String(p.id))}
        {...drop.handlers}
      >
        <Avatar src={picture_url(app?.icon, 20)} name={p.name} size={20} />
        {narrow ? null : <span className="d-side__label">{p.name}</span>}
        {p.paused && !narrow ? <Icon name="pause" size={12} label="Paused" /> : null}
      </button>
      <Menu open={menu} onOpenChange={setMenu} anchorRef={anchor} items={product_menu(p, lib, { active, navigate, renameFolder })} label={p.name} width={240} align="start" />
    </li>
  );
}

function FolderGroup({ folder, children, count, renaming, onRenamed, narrow }: { folder: Folder; children: React.ReactNode; count: number; renaming: boolean; onRenamed: () => void; narrow: boolean }) {
  const [open, setOpen] = useState(true);
  const drop = useDropTarget({ folder });
  const [editing, setEditing] = useState(renaming);
  const [name, setName] = useState(folder.name);
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (renaming) {
      setEditing(true);
      setName(folder.name);
    }
  }, [renaming, folder.name]);
  const save = () => {
    const t = name.trim();
    setEditing(false);
    onRenamed();
    if (t && t !== folder.name) void run_action('folder.rename', { id: folder.id, name: t }, { refresh: ['library'] });
  };
  return (
    <li className="d-side__folder">
      <div
        ref={anchor}
        className={'d-side__folder-row' + (drop.over ? ' d-side__item--drop' : '')}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu(true);
        }}
        {...drop.handlers}
      >
        {editing ? (
          <input
            className="d-side__folder-input"
            aria-label="Folder name"
            autoFocus
            value={name}
            onFocus={(e) => e.target.select()}
            onChange={(e) => setName(e.target.value)}
            onBlur={save}
            onKeyDown={(e) => {
              if (e.key === 'Enter') save();
              if (e.key === 'Escape') {
                e.stopPropagation();
                setEditing(false);
                setName(folder.name);
                onRenamed();
              }
            }}
          />
        ) : (
          <button type="button" className="d-side__item d-side__item--folder" aria-expanded={open} onClick={() => setOpen((o) => !o)} title={narrow ? folder.name : undefined}>
            <Icon name={open ? 'caret-down' : 'caret-right'} size={11} />
            <Icon name={open ? 'folder-open' : 'folder'} size={16} />
            {narrow ? null : <span className="d-side__label">{folder.name}</span>}
            {narrow ? null : <Badge>{count}</Badge>}
          </button>
        )}
      </div>
      <Menu
        open={menu}
        onOpenChange={setMenu}
        anchorRef={anchor}
        label={folder.name}
        align="start"
        items={[
          { label: 'Rename', icon: 'pencil-simple', onSelect: () => setEditing(true) },
          {
            label: 'Delete folder',
            icon: 'trash',
            danger: true,
            onSelect: () => void run_action('folder.delete', { id: folder.id }, { refresh: ['library'], done: `Folder "${folder.name}" deleted. Its apps are still here.` }),
          },
        ]}
      />
      {open ? <ul className="d-side__list">{children}</ul> : null}
    </li>
  );
}

function RivalItem({ r, product, active, narrow }: { r: Rival; product: Product; active: boolean; narrow: boolean }) {
  const navigate = useNavigate();
  const country = product.countries[0] ?? 'us';
  const app = r.ios ?? r.play;
  const items: MenuItem[] = [
    r.ios
      ? { label: 'Open in the App Store', brand: 'app-store', onSelect: () => void shell_api.open(store_url(r.ios!, country)) }
      : { label: 'Link the App Store page', brand: 'app-store', onSelect: () => open_dialog({ what: 'add-rival', product: product.id, link: r.id }) },
    r.play
      ? { label: 'Open in Google Play', brand: 'google-play', onSelect: () => void shell_api.open(store_url(r.play!, country)) }
      : { label: 'Link the Google Play page', brand: 'google-play', onSelect: () => open_dialog({ what: 'add-rival', product: product.id, link: r.id }) },
    {
      label: 'Remove competitor',
      icon: 'trash',
      danger: true,
      separator: true,
      onSelect: () =>
        void run_action('rival.delete', { id: r.id }, { refresh: ['library', 'sides'], done: `${r.name} is no longer a competitor`, onDone: () => navigate(`/app/${product.id}/competitors`) }),
    },
  ];
  return (
    <li className="d-side__item-wrap">
      <button type="button" className={'d-side__item' + (active ? ' d-side__item--active' : '')} aria-current={active ? 'page' : undefined} onClick={() => navigate(`/app/${product.id}/rival/${r.id}`)} title={narrow ? r.name : undefined}>
        <Avatar src={picture_url(app?.icon, 20)} name={r.name} size={20} />
        {narrow ? null : <span className="d-side__label">{r.name}</span>}
      </button>
      {narrow ? null : <Menu trigger={<IconButton label={`More for ${r.name}`} icon="dots-three" size="sm" className="d-side__more" />} items={items} label={r.name} />}
    </li>
  );
}

function SupportLink({ narrow, active }: { narrow: boolean; active: boolean }) {
  const navigate = useNavigate();
  const tickets = useEngineQuery('tickets', { fresh: false }, { refetchInterval: 600_000, retry: false });
  const unread = tickets.data?.tickets?.some((t) => t.unread);
  return (
    <button type="button" className={'d-side__item' + (active ? ' d-side__item--active' : '')} onClick={() => navigate('/support')} title={narrow ? 'Support' : undefined}>
      <Icon name="lifebuoy" size={17} />
      {narrow ? null : <span className="d-side__label">Support</span>}
      {unread ? <span className="d-dot" role="img" aria-label="New answer" /> : null}
    </button>
  );
}

export function Sidebar() {
  const lib = useLibrary();
  const narrow = ui_store((s) => s.narrow);
  const lastApp = ui_store((s) => s.lastApp);
  const navigate = useNavigate();
  const path = useLocation({ select: (l) => l.pathname });
  const params: { id?: string; tab?: string; rival?: string } = useParams({ strict: false });
  const [renameFolder, setRenameFolder] = useState<string | null>(null);
  const onApp = path.startsWith('/app/');
  const routeApp = onApp ? params.id : undefined;
  useEffect(() => {
    if (routeApp !== undefined && String(lastApp) !== routeApp) ui_store.getState().set({ lastApp: /^\d+$/.test(routeApp) ? Number(routeApp) : routeApp });
  }, [routeApp, lastApp]);
  const tab = onApp && params.tab && (APP_TAB_IDS as readonly string[]).includes(params.tab) ? params.tab : 'keywords';
  const apps = lib.products.filter((p) => p.kind !== 'idea');
  const ideas = lib.products.filter((p) => p.kind === 'idea').length;
  const currentId = routeApp ?? (lastApp !== null ? String(lastApp) : undefined);
  const current = currentId !== undefined ? lib.products.find((p) => String(p.id) === currentId && p.kind !== 'idea') : undefined;
  const mac = is_mac();
  const item = (p: Product) => <ProductItem key={p.id} p={p} lib={lib} active={onApp && routeApp === String(p.id)} tab={tab} narrow={narrow} renameFolder={setRenameFolder} />;
  return (
    <nav className="d-side" aria-label="Sidebar">
      <div className="d-side__top" data-drag-region="">
        {!mac && !narrow ? (
          <span className="d-side__brand">
            <LogoMark size={16} />
            <span>Velmora</span>
          </span>
        ) : null}
        <IconButton label={narrow ? 'Show the sidebar' : 'Hide the sidebar'} icon="sidebar-simple" size="sm" onClick={() => ui_store.getState().set({ narrow: !narrow })} />
      </div>
      <button type="button" className="d-side__search" onClick={() => open_dialog({ what: 'search' })} title={narrow ? 'Search' : undefined}>
        <Icon name="magnifying-glass" size={15} />
        {narrow ? null : (
          <>
            <span className="d-side__label">Search</span>
            <Kbd>{command_key_hint(mac, 'K')}</Kbd>
          </>
        )}
      </button>
      <ul className="d-side__list d-side__nav">
        {NAV_ITEMS.map((n) => {
          const active = path.startsWith(n.to);
          return (
            <li key={n.to}>
              <button type="button" className={'d-side__item' + (active ? ' d-side__item--active' : '')} aria-current={active ? 'page' : undefined} onClick={() => navigate(n.to)} title={narrow ? n.label : undefined}>
                <Icon name={n.icon as IconName} size={17} />
                {narrow ? null : <span className="d-side__label">{n.label}</span>}
                {n.to === '/ideas' && ideas > 0 && !narrow ? <Badge>{ideas}</Badge> : null}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="d-side__scroll">
        <div className="d-side__heading">
          {narrow ? null : (
            <>
              <span>My apps</span>
              <Badge>{apps.length}</Badge>
            </>
          )}
          <IconButton label="Add an app" icon="plus" size="sm" onClick={() => open_dialog({ what: 'add-app' })} />
        </div>
        <ul className="d-side__list">
          {lib.folders.map((f) => {
            const inside = apps.filter((p) => p.folderId === f.id);
            return (
              <FolderGroup key={f.id} folder={f} count={inside.length} narrow={narrow} renaming={renameFolder === String(f.id)} onRenamed={() => setRenameFolder(null)}>
                {inside.map(item)}
              </FolderGroup>
            );
          })}
          {apps.filter((p) => p.folderId === null || p.folderId === undefined || !lib.folders.some((f) => f.id === p.folderId)).map(item)}
        </ul>
        {apps.length === 0 && !narrow ? (
          <button type="button" className="d-side__first" onClick={() => open_dialog({ what: 'add-app' })}>
            <Icon name="plus" size={15} /> Add your first app
          </button>
        ) : null}
        {current ? (
          <>
            <div className="d-side__heading">
              {narrow ? null : (
                <>
                  <span>Competitors</span>
                  <Badge>{current.rivals.length}</Badge>
                </>
              )}
              <IconButton label={`Add a competitor to ${current.name}`} icon="plus" size="sm" onClick={() => open_dialog({ what: 'add-rival', product: current.id })} />
            </div>
            {current.rivals.length === 0 ? (
              narrow ? null : <p className="d-side__none">None yet for {current.name}</p>
            ) : (
              <ul className="d-side__list">
                {current.rivals.map((r) => (
                  <RivalItem key={r.id} r={r} product={current} narrow={narrow} active={onApp && params.rival === String(r.id)} />
                ))}
              </ul>
            )}
          </>
        ) : null}
      </div>
      <div className="d-side__bottom">
        <SupportLink narrow={narrow} active={path.startsWith('/support')} />
        <StatusBar narrow={narrow} />
      </div>
    </nav>
  );
}

