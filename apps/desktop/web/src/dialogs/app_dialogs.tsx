import { useState } from 'react';
import type { Product } from '../frame/answer_schemas';
import { useCountries, useLibrary, useNavigate, useSettings } from '../frame/context';
import { call_engine, error_text } from '../frame/bridge';
import { refresh_now, run_action, useEngineQuery, show_error } from '../frame/query';
import { useBusy } from '../kit/busy';
import { close_dialog, open_dialog, type DialogRequest } from '../frame/dialog_store';
import { picture_url } from '../frame/pictures';
import { Dialog } from '../kit/Dialog';
import { Button } from '../kit/Button';
import { Segmented, TextArea, TextInput, Field } from '../kit/forms';
import { Select } from '../kit/Select';
import { Avatar } from '../kit/small';
import { show_toast } from '../kit/Toasts';
import { AppFinder, pick_one_per_store, type Hit } from './AppFinder';

import { in_library, product_add_args } from './product_args';

export { in_library, name_and_tagline, product_add_args } from './product_args';

export function useCountryOptions() {
  const c = useCountries();
  return c.all.map((x) => ({ value: x.code, label: x.name, flag: x.code }));
}

export function AddAppDialog({ start }: { start: DialogRequest }) {
  const settings = useSettings();
  const lib = useLibrary();
  const navigate = useNavigate();
  const options = useCountryOptions();
  const [mode, setMode] = useState<'store' | 'idea' | 'unreleased'>(start.kind ?? 'store');
  const [text, setText] = useState(start.text ?? '');
  const [picked, setPicked] = useState<Hit[]>([]);
  const [country, setCountry] = useState(settings.country ?? 'us');
  const [name, setName] = useState('');
  const [about, setAbout] = useState('');
  const [busy, during] = useBusy();
  const idea = mode === 'idea';
  const can = mode === 'store' ? picked.length > 0 : name.trim() !== '';
  const submit = async () => {
    if (busy || !can) return;
    const args =
      mode === 'store'
        ? product_add_args(picked, country)
        : { kind: mode, name: name.trim(), ...(idea ? { note: about.trim() } : { tagline: about.trim() }), countries: [country] };
    await during(async () => {
      try {
        const p = await call_engine('product.add', args);
        close_dialog();
        refresh_now(['library']);
        show_toast({ text: p.kind === 'idea' ? 'Idea saved' : `${p.name} added` });
        if (p.kind === 'idea') navigate(`/ideas/${p.id}`);
        else {
          navigate(`/app/${p.id}/keywords`);
          open_dialog({ what: 'add-keywords', product: p.id });
        }
      } catch (e) {
        show_error(e);
      }
    });
  };
  return (
    <Dialog
      open
      onClose={close_dialog}
      title={idea ? 'New idea' : 'Add an app'}
      width={720}
      footer={
        <>
          {mode === 'store' ? <Select label="Country" value={country} options={options} onChange={setCountry} search="Search countries" width={260} size="sm" /> : null}
          <span className="d-foot-hint">{mode === 'store' ? 'More countries can be added later' : idea ? 'Ideas stay on this computer' : 'Connect it to the store when it is out'}</span>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" icon={idea ? undefined : 'plus'} disabled={!can} loading={busy} onClick={() => void submit()}>
            {idea ? 'Save the idea' : 'Add app'}
          </Button>
        </>
      }
    >
      {idea ? null : (
        <Segmented
          label="Where the app is"
          value={mode}
          onChange={(m) => setMode(m as 'store' | 'unreleased')}
          items={[
            { id: 'store', label: 'On the store' },
            { id: 'unreleased', label: 'Not released yet' },
          ]}
        />
      )}
      {mode === 'store' ? (
        <AppFinder
          value={text}
          onChange={setText}
          country={country}
          picked={picked}
          onPick={(h) => setPicked((p) => pick_one_per_store(p, h))}
          note={(h) => (in_library(lib, h.app) ? 'In My apps' : null)}
        />
      ) : (
        <form
          className="d-form"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <TextInput label="Name" size="lg" icon="note-pencil" maxLength={80} autoFocus data-autofocus placeholder={idea ? 'Any name you will recognise' : 'Calmling'} value={name} onChange={(e) => setName(e.target.value)} />
          {idea ? (
            <TextArea label="What is it about?" maxLength={500} placeholder="Who is it for, and what does it do better?" value={about} onChange={(e) => setAbout(e.target.value)} />
          ) : (
            <TextInput label="What is it about?" size="lg" icon="lightbulb" maxLength={120} placeholder="A virtual pet that breathes with you" value={about} onChange={(e) => setAbout(e.target.value)} />
          )}
          <Field label={idea ? 'Country to look at first' : 'Where will it be released first?'} id="d-first-country">
            <Select label="Country" value={country} options={options} onChange={setCountry} search="Search countries" width={300} />
          </Field>
          <button type="submit" hidden />
        </form>
      )}
    </Dialog>
  );
}

export function AddRivalDialog({ product, link }: { product: Product; link?: number | string }) {
  const settings = useSettings();
  const rival = link !== undefined ? product.rivals.find((r) => String(r.id) === String(link)) : undefined;
  const country = product.countries[0] ?? settings.country ?? 'us';
  const [text, setText] = useState('');
  const [picked, setPicked] = useState<Hit[]>([]);
  const [busy, during] = useBusy();
  const [error, setError] = useState<string | null>(null);
  const linkStore: 'ios' | 'play' | undefined = rival ? (rival.ios ? 'play' : 'ios') : undefined;
  const idea = useEngineQuery('idea', { id: product.id, country }, { enabled: !rival && text.trim() === '' && product.keywords > 0 });
  const taken = new Set([product.ios?.id, ...product.rivals.map((r) => r.ios?.id)].filter((x) => x !== undefined && x !== null).map(String));
  const meet = (idea.data?.meet ?? []).filter((m) => !taken.has(String(m.app.id))).slice(0, 6);
  const submit = () =>
    during(async () => {
      setError(null);
      try {
        for (const h of picked) {
          if (rival) await call_engine('rival.link', { id: rival.id, app: h.app.id });
          else await call_engine('rival.add', { product: product.id, app: h.app.id });
        }
        refresh_now(['library', 'sides']);
        close_dialog();
      } catch (e) {
        setError(error_text(e));
        refresh_now(['library', 'sides']);
      }
    });
  return (
    <Dialog
      open
      onClose={close_dialog}
      width={720}
      title={rival ? `Link the other store page of ${rival.name}` : `Add competitors to ${product.name}`}
      footer={
        <>
          {error ? (
            <span className="d-foot-hint d-danger" role="alert">
              {error}
            </span>
          ) : (
            <span className="d-foot-hint">Search by name or paste a store link</span>
          )}
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" icon="plus" disabled={picked.length === 0} loading={busy} onClick={() => void submit()}>
            {rival ? 'Link' : picked.length > 1 ? `Add ${picked.length} competitors` : 'Add competitor'}
          </Button>
        </>
      }
    >
      <AppFinder
        value={text}
        onChange={setText}
        country={country}
        product={product.id}
        store={linkStore}
        picked={picked}
        filter={linkStore ? (h) => h.app.store === linkStore : undefined}
        onPick={(h) => setPicked((p) => (rival ? (p.some((x) => x.app.id === h.app.id) ? [] : [h]) : p.some((x) => x.app.id === h.app.id) ? p.filter((x) => x.app.id !== h.app.id) : [...p, h]))}
        note={(h) =>
          product.rivals.some((r) => r.ios?.id === h.app.id || r.play?.id === h.app.id) ? 'Added' : product.ios?.id === h.app.id || product.play?.id === h.app.id ? 'Your app' : null
        }
      />
      {meet.length && !rival && text.trim() === '' ? (
        <div className="d-meet">
          <div className="t-label-sm">They rank for the most of your keywords</div>
          {meet.map((m) => (
            <button key={String(m.app.id)} type="button" className="d-meet__row" onClick={() => setText(m.app.name)}>
              <Avatar src={picture_url(m.app.icon, 32)} name={m.app.name} size={32} />
              <span>
                <span className="d-finder__name">{m.app.name}</span>
                <span className="d-muted"> {m.app.developer}</span>
              </span>
              <span className="d-muted">In the top 10 for {m.keywords}</span>
            </button>
          ))}
        </div>
      ) : null}
    </Dialog>
  );
}

export function LinkStoreDialog({ product, store }: { product: Product; store: 'ios' | 'play' }) {
  const play = store === 'play';
  const [text, setText] = useState(play ? '' : product.name);
  const [picked, setPicked] = useState<Hit[]>([]);
  const [busy, during] = useBusy();
  const submit = () =>
    during(async () => {
      await run_action('product.link', { id: product.id, app: picked[0].app.id }, { refresh: ['library'], done: `${product.name} is linked to its store page`, onDone: () => close_dialog() });
    });
  return (
    <Dialog
      open
      onClose={close_dialog}
      width={720}
      title={play ? 'Link the Google Play page' : 'Link the App Store page'}
      description={play ? 'Google Play cannot be searched by name, so paste its link or package name.' : `Ranks and ratings of ${product.name} start with the next check.`}
      footer={
        <>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" icon="link" disabled={picked.length === 0} loading={busy} onClick={() => void submit()}>
            Link
          </Button>
        </>
      }
    >
      <AppFinder
        value={text}
        onChange={setText}
        country={product.countries[0] ?? 'us'}
        store={store}
        placeholder={play ? 'Paste the Google Play link or the package name' : undefined}
        filter={(h) => h.app.store === store}
        picked={picked}
        onPick={(h) => setPicked((p) => (p[0]?.app.id === h.app.id ? [] : [h]))}
      />
    </Dialog>
  );
}

export function RenameDialog({ product }: { product: Product }) {
  const [name, setName] = useState(product.name);
  const [tagline, setTagline] = useState(product.tagline ?? '');
  const [busy, during] = useBusy();
  const submit = async () => {
    if (!name.trim()) return;
    await during(() => run_action('product.rename', { id: product.id, name: name.trim(), tagline: tagline.trim(), note: product.note ?? '' }, { refresh: ['library'], onDone: () => close_dialog() }));
  };
  return (
    <Dialog
      open
      onClose={close_dialog}
      width={480}
      title={`Rename ${product.name}`}
      description="Only in Velmora. The store keeps its own name."
      footer={
        <>
          <Button onClick={close_dialog}>Cancel</Button>
          <Button kind="main" disabled={!name.trim()} loading={busy} onClick={() => void submit()}>
            Save
          </Button>
        </>
      }
    >
      <form
        className="d-form"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <TextInput label="Name" maxLength={80} data-autofocus value={name} onChange={(e) => setName(e.target.value)} />
        <TextInput label="Short line under it" maxLength={120} value={tagline} onChange={(e) => setTagline(e.target.value)} />
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
