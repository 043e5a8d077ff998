import { useEffect, useEffectEvent, useState, type ReactNode } from 'react';
import { useBoot, useLibrary } from '../frame/boot_context';
import { call_engine, error_text } from '../frame/bridge';
import { refresh_all, refresh_now, useEngineQuery } from '../frame/query';
import { duration_text } from '../frame/helpers';
import { useBusy } from '../kit/busy';
import type { Product } from '../frame/answer_schemas';
import { Button } from '../kit/Button';
import { Icon, type IconName } from '../kit/Icon';
import { Logo } from '../kit/small';
import { Switch } from '../kit/forms';
import { AppFinder, pick_one_per_store, type Hit } from '../dialogs/AppFinder';
import { in_library, product_add_args } from '../dialogs/product_args';
import { WordsInput, Chip, add_words } from '../dialogs/WordsInput';
import { CountryChooser } from './CountryChooser';
import { GhostPreview, SharingCards, StepMark, TilesArt } from './pictures';
import { STEP_MARK, clear_progress, country_changes, load_progress, save_progress, suggested_countries, type Progress, type Step } from './progress';

type Next = { label?: ReactNode; disabled?: boolean; loading?: boolean; onClick: () => void };

function countries_text(n: number) {
  return n === 1 ? '1 country' : `${n} countries`;
}

export function countries_hint(n: number): string {
  return `${countries_text(n)}. Ten keywords will take ${duration_text(Math.max(60, 60 * n))} to check.`;
}

export function words_hint(words: number, countries: number): string {
  if (words === 0) return 'Five to ten are a good start.';
  return `${words === 1 ? '1 keyword' : `${words} keywords`} in ${countries_text(countries)}, ${duration_text(6 * words * countries)}.`;
}

function Frame({ step, heading, lead, children, footer, error, right }: { step: Step; heading: ReactNode; lead: ReactNode; children?: ReactNode; footer: ReactNode; error: string | null; right: ReactNode }) {
  const mark = STEP_MARK[step];
  return (
    <div className="d-first">
      <div className="d-first__left" data-drag-region="">
        <div className="d-first__section" key={step}>
          {mark ? <StepMark n={mark} /> : <Logo size={30} />}
          <h1 className={step === 'welcome' ? 'd-first__welcome' : 't-h2'}>{heading}</h1>
          <p className="d-first__lead">{lead}</p>
          <div className="d-first__content">{children}</div>
          {error ? (
            <p className="d-danger" role="alert">
              {error}
            </p>
          ) : null}
          <div className="d-first__foot">{footer}</div>
        </div>
      </div>
      <div className="d-first__right" data-drag-region="">
        {right}
      </div>
    </div>
  );
}

const GOALS: { id: Progress['goal']; icon: IconName; title: string; text: string }[] = [
  { id: 'app', icon: 'device-mobile', title: 'I have an app', text: 'Follow its rank, find new keywords, watch your competitors.' },
  { id: 'rival', icon: 'binoculars', title: 'I am researching a competitor', text: 'See which keywords an app ranks for and what changed.' },
  { id: 'idea', icon: 'lightbulb', title: 'I only have an idea', text: 'Check demand and difficulty before you build anything.' },
];

export function FirstSteps() {
  const boot = useBoot();
  const lib = useLibrary();
  const [p, setP] = useState<Progress>(() => load_progress(boot.settings.country ?? 'us'));
  const [share, setShare] = useState(!!boot.settings.sharedResults);
  const [search, setSearch] = useState('');
  const [picked, setPicked] = useState<Hit[]>([]);
  const [name, setName] = useState('');
  const [about, setAbout] = useState('');
  const [busy, during] = useBusy();
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>(p.countries);
  useEffect(() => save_progress(p), [p]);
  const update = (patch: Partial<Progress>) => setP((x) => ({ ...x, ...patch }));
  const go = (step: Step) => {
    setError(null);
    update({ step });
  };
  const product: Product | undefined = p.product !== null ? lib.products.find((x) => String(x.id) === String(p.product)) : undefined;
  const starters = useEngineQuery('starters', { product: p.product }, { enabled: p.step === 'words' && p.product !== null, refetchInterval: (q) => ((q.state.data?.length ?? 0) > 0 ? false : 4000) });
  const run = (fn: () => Promise<void>) =>
    during(async () => {
      setError(null);
      try {
        await fn();
      } catch (e) {
        setError(error_text(e));
      }
    });
  // As the countries step opens (not as the library changes under it), the choice starts from
  // the product's countries.
  const start_countries = useEffectEvent(() => setChosen(product ? product.countries : p.countries));
  useEffect(() => {
    if (p.step === 'countries') start_countries();
  }, [p.step]);

  const finish = () =>
    run(async () => {
      if (product && p.words.length) await call_engine('keywords.add', { product: product.id, text: p.words.join(','), countries: p.countries });
      await call_engine('settings.set', { onboarded: true, sharedResults: share });
      clear_progress();
      const to = product ? (product.kind === 'idea' ? `/ideas/${product.id}` : `/app/${product.id}/keywords`) : '/overview';
      // The app's frame is loaded with its router only once it is needed.
      const { router } = await import('../frame/routes');
      void router.navigate({ href: to, replace: true });
      refresh_all();
    });

  const back = (to: Step) => (
    <Button kind="ghost" onClick={() => go(to)}>
      Back
    </Button>
  );
  const skip = (
    <Button kind="ghost" onClick={() => go('how')}>
      Skip for now
    </Button>
  );
  const right = (step: Step) =>
    step === 'welcome' ? <TilesArt /> : step === 'how' ? <SharingCards country={boot.countries.find((c) => c.code === p.countries[0])?.name ?? (p.countries[0] ?? 'us').toUpperCase()} word={p.words[0]} ownApp={!!product?.ios} /> : <GhostPreview product={product} idea={p.goal === 'idea'} words={step === 'words' ? p.words : undefined} />;
  // One step: its texts, the main button of its foot (Continue unless named) and what follows it.
  const frame = (step: Step, { heading, lead, next, after }: { heading: ReactNode; lead: ReactNode; next: Next; after: ReactNode }, children?: ReactNode) => (
    <Frame
      step={step}
      error={error}
      right={right(step)}
      heading={heading}
      lead={lead}
      footer={
        <>
          <Button kind="main" size="lg" disabled={next.disabled} loading={next.loading} onClick={next.onClick}>
            {next.label ?? 'Continue'}
          </Button>
          {after}
        </>
      }
    >
      {children}
    </Frame>
  );
  // The product the app or about step made (or found) is the one the next steps set up.
  const chosen_product = (made: Product) => {
    refresh_now(['library']);
    update({ product: made.id, countries: made.countries?.length ? made.countries : p.countries, step: 'countries' });
  };

  switch (p.step) {
    case 'welcome':
      return frame('welcome', {
        heading: 'Real ranks, straight from the App Store',
        lead: 'Velmora asks the App Store from your own computer and shows what comes back. No made-up numbers.',
        next: { label: 'Get started', onClick: () => go('goal') },
        after: <span className="d-muted">Takes about two minutes. You can change everything later.</span>,
      });
    case 'goal':
      return frame(
        'goal',
        {
          heading: 'What brings you here?',
          lead: 'This only decides where we start. You can do all three later.',
          next: { onClick: () => go(p.goal === 'idea' ? 'about' : 'app') },
          after: back('welcome'),
        },
        <div className="d-goals" role="radiogroup" aria-label="What brings you here?">
          {GOALS.map((g) => (
            <button key={g.id} type="button" role="radio" aria-checked={p.goal === g.id} className={'d-goal' + (p.goal === g.id ? ' d-goal--on' : '')} onClick={() => update({ goal: g.id })}>
              <Icon name={g.icon} size={22} />
              <span>
                <span className="t-label-lg">{g.title}</span>
                <span className="d-muted">{g.text}</span>
              </span>
            </button>
          ))}
        </div>,
      );
    case 'app':
      return frame(
        'app',
        {
          heading: p.goal === 'rival' ? 'Which app do you want to follow?' : 'Add your app',
          lead: 'Search by name, or paste an App Store link.',
          next: {
            disabled: picked.length === 0,
            loading: busy,
            onClick: () =>
              void run(async () => {
                const existing = picked.map((h) => in_library(lib, h.app)).find((x) => x);
                chosen_product(existing ?? (await call_engine('product.add', { ...product_add_args(picked, p.countries[0] ?? 'us'), countries: p.countries })));
              }),
          },
          after: (
            <>
              {back('goal')}
              {skip}
            </>
          ),
        },
        <>
          <AppFinder value={search} onChange={setSearch} country={boot.settings.country ?? 'us'} picked={picked} onPick={(h) => setPicked((x) => pick_one_per_store(x, h))} />
          {p.goal === 'app' ? (
            <button type="button" className="d-link d-link--wide" onClick={() => go('about')}>
              My app is not in the store yet
            </button>
          ) : null}
        </>,
      );
    case 'about': {
      const idea = p.goal === 'idea';
      const cont = () =>
        void run(async () => {
          chosen_product(await call_engine('product.add', { kind: idea ? 'idea' : 'unreleased', name: name.trim(), ...(idea ? { note: about.trim() } : { tagline: about.trim() }), countries: p.countries }));
        });
      const field = (label: string, value: string, set: (v: string) => void, input: { maxLength: number; placeholder: string; autoFocus?: boolean }) => (
        <label className="a-field">
          <span className="a-field__label">{label}</span>
          <span className="a-input a-input--lg">
            <input
              {...input}
              value={value}
              onChange={(e) => set(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && name.trim()) cont();
              }}
            />
          </span>
        </label>
      );
      return frame(
        'about',
        {
          heading: `Tell us about ${idea ? 'your idea' : 'your app'}`,
          lead: idea ? 'It stays on this computer.' : 'Connect it to the store when it is out. Everything you collect stays.',
          next: { disabled: !name.trim(), loading: busy, onClick: cont },
          after: (
            <>
              {back(idea ? 'goal' : 'app')}
              {skip}
            </>
          ),
        },
        <div className="d-about">
          <span className="d-about__tile" aria-hidden="true">
            {name.trim() ? [...name.trim()][0].toLocaleUpperCase() : '?'}
          </span>
          <div className="d-form">
            {field('Name', name, setName, { autoFocus: true, maxLength: 80, placeholder: 'Any name you will recognise' })}
            {field('What is it about?', about, setAbout, { maxLength: 120, placeholder: 'A virtual pet that breathes with you' })}
          </div>
        </div>,
      );
    }
    case 'countries':
      return frame(
        'countries',
        {
          heading: 'Pick your countries',
          lead: 'Every country has its own ranking for the same keyword.',
          next: {
            disabled: chosen.length === 0,
            loading: busy,
            onClick: () =>
              void run(async () => {
                if (product) {
                  const { add, remove } = country_changes(product.countries, chosen);
                  if (add.length) await call_engine('product.countries', { id: product.id, add });
                  for (const c of remove) await call_engine('product.removeCountry', { id: product.id, country: c });
                  refresh_now(['library']);
                }
                update({ countries: chosen, step: 'words' });
              }),
          },
          after: back(product && (product.ios || product.play) ? 'app' : 'about'),
        },
        <>
          <CountryChooser value={chosen} onChange={setChosen} suggested={suggested_countries(boot.settings.country)} />
          <p className="d-muted">{countries_hint(chosen.length)}</p>
        </>,
      );
    case 'words': {
      const list = starters.data ?? [];
      const fromName = list.filter((s) => s.from !== 'store').slice(0, 24);
      const fromStore = list.filter((s) => s.from === 'store').slice(0, 24);
      const lowerStarters = new Set(list.map((s) => s.text.toLocaleLowerCase()));
      const mine = p.words.filter((w) => !lowerStarters.has(w.toLocaleLowerCase())).slice(0, 24);
      const has = (w: string) => p.words.some((x) => x.toLocaleLowerCase() === w.toLocaleLowerCase());
      const flip = (w: string) => update({ words: has(w) ? p.words.filter((x) => x.toLocaleLowerCase() !== w.toLocaleLowerCase()) : add_words(p.words, w) });
      const group = (title: string, items: string[]) =>
        items.length ? (
          <div className="d-dialog-section">
            <div className="t-label-sm">{title}</div>
            <div className="d-chips">
              {items.map((w) => (
                <Chip key={w} on={has(w)} onClick={() => flip(w)}>
                  {w}
                </Chip>
              ))}
            </div>
          </div>
        ) : null;
      return frame(
        'words',
        {
          heading: 'Choose your keywords',
          lead: 'Start with a few. We keep suggesting more as results come in.',
          next: { disabled: p.words.length === 0, onClick: () => go('how') },
          after: (
            <>
              {back('countries')}
              <Button kind="ghost" onClick={() => update({ words: [], step: 'how' })}>
                Skip for now
              </Button>
            </>
          ),
        },
        <>
          <WordsInput words={p.words} onChange={(w) => update({ words: w })} label="Keywords" placeholder="Type or paste keywords, separated by commas" autoFocus />
          {group('From the app’s name', fromName.map((s) => s.text))}
          {group('App Store suggestions', fromStore.map((s) => s.text))}
          {group('Added by you', mine)}
          <p className="d-muted">{words_hint(p.words.length, p.countries.length)}</p>
        </>,
      );
    }
    case 'how':
    default:
      return frame(
        'how',
        {
          heading: 'How it works',
          lead: 'Good to know before the first check.',
          next: { label: p.words.length ? 'Start checking' : 'Open Velmora', loading: busy, onClick: () => void finish() },
          after: back(product ? 'words' : 'goal'),
        },
        <>
          <ul className="d-how">
            {(
              [
                ['laptop', 'Your computer does the searching', 'Each keyword is one App Store search in one country, sent from here.'],
                ['arrows-clockwise', 'Ten searches a minute', 'Apple slows down anyone who asks too fast, so we keep a queue.'],
                ['users-three', 'Fresh results are shared', 'If someone checked the same keyword today, you get it at once.'],
              ] as [IconName, string, string][]
            ).map(([icon, title, text]) => (
              <li key={title}>
                <Icon name={icon} size={20} />
                <span>
                  <span className="t-label-lg">{title}</span>
                  <span className="d-muted">{text}</span>
                </span>
              </li>
            ))}
          </ul>
          <div className="d-share-box">
            <span>
              <span className="t-label-md-strong">Share my results too</span>
              <span className="d-muted">Without your name, device or app list.</span>
            </span>
            <Switch checked={share} onChange={setShare} label="Share my results too" />
          </div>
        </>,
      );
  }
}
