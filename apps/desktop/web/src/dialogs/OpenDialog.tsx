import { useLibrary } from '../frame/context';
import { useDialog } from '../frame/dialog_store';
import { AddAppDialog, AddRivalDialog, LinkStoreDialog, RenameDialog } from './app_dialogs';
import { AddKeywordsDialog, ImportDialog, NoteDialog } from './keyword_dialogs';
import { KeepRunningAsk } from './asks';

// The dialog asked for by name (the dialog store's request), if any.
export function OpenDialog() {
  const req = useDialog();
  const lib = useLibrary();
  if (!req) return null;
  const product = req.product !== undefined ? lib.products.find((p) => String(p.id) === String(req.product)) : undefined;
  const key = JSON.stringify(req);
  switch (req.what) {
    case 'add-app':
      return <AddAppDialog key={key} start={req} />;
    case 'close':
      return <KeepRunningAsk key={key} />;
  }
  if (!product) return null;
  switch (req.what) {
    case 'add-rival':
      return <AddRivalDialog key={key} product={product} link={req.link} />;
    case 'add-keywords':
      return <AddKeywordsDialog key={key} product={product} start={req} />;
    case 'note':
      return <NoteDialog key={key} product={product} start={req} />;
    case 'import':
      return <ImportDialog key={key} product={product} />;
    case 'link-app':
      return <LinkStoreDialog key={key} product={product} store={req.store ?? 'ios'} />;
    case 'rename':
      return <RenameDialog key={key} product={product} />;
    default:
      return null;
  }
}
