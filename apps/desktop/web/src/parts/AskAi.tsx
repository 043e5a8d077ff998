import { useRef, useState } from 'react';
import type { Product, Rival, StoreApp } from '../frame/answer_schemas';
import { useCountries, useNavigate, useProductView } from '../frame/context';
import { useEngineQuery } from '../frame/query';
import { store_url, with_app_mention } from '../frame/helpers';
import { time_ago } from '../kit/fmt';
import { Popover } from '../kit/Popover';
import { Button } from '../kit/Button';
import { BrandIcon, Icon } from '../kit/Icon';
import { show_toast } from '../kit/Toasts';
import { AI_SITES, ai_prompts_for, ai_question_for_apps, open_ai_site } from './ai';

function copy(text: string) {
  void navigator.clipboard?.writeText(text).catch(() => {});
}

function AskAiMenu({ product, rivals, page, close }: { product: Product; rivals?: Rival[]; page: string; close: () => void }) {
  const view = useProductView(product);
  const countries = useCountries();
  const navigate = useNavigate();
  const ai = useEngineQuery('ai', {});
  const kw = useEngineQuery('keywords', { product: product.id }, { enabled: page === 'keywords' });
  const [other, setOther] = useState('');
  const country = countries.name(view.country);
  const apps: { name: string; app: StoreApp }[] = rivals?.length
    ? rivals.flatMap((r) => (r.ios ?? r.play ? [{ name: r.name, app: (r.ios ?? r.play)! }] : []))
    : [product.ios, product.play].filter((a): a is StoreApp => !!a).map((a) => ({ name: product.name, app: a }));
  const counts = kw.data
    ? (() => {
        const rows = kw.data.rows.filter((r) => r.country === view.country);
        return { tracked: rows.length, ranked: rows.filter((r) => r.rank?.state === 'ranked').length };
      })()
    : undefined;
  const prompts = ai_prompts_for(page, product.name, country, rivals?.length === 1 ? rivals[0].name : undefined, counts);
  const last = ai.data?.last;
  return (
    <div className="d-askai">
      {apps.length ? (
        <div className="d-askai__part">
          <div className="t-label-md-strong">Summarize {rivals?.length ? rivals[0].name : product.name}</div>
          <div className="d-askai__sites">
            {AI_SITES.map((s) => (
              <Button
                key={s.name}
                brand={s.brand}
                size="sm"
                onClick={() => {
                  close();
                  void open_ai_site(
                    s,
                    ai_question_for_apps(
                      [rivals?.length ? rivals[0].name : product.name],
                      apps.map((a) => store_url(a.app, view.country)),
                      true,
                    ),
                  );
                }}
              >
                {s.name}
              </Button>
            ))}
          </div>
          <p className="d-muted">Opens your browser with a ready question, and copies it too. Only the public store link is in it.</p>
        </div>
      ) : null}
      <div className="d-askai__part">
        <div className="t-label-md-strong">Ask with your own numbers</div>
        <p className="d-muted">A connected AI reads your keywords, ranks and reviews. Copy a question and paste it there: it starts with “Using Velmora”, so the AI knows where to look.</p>
        {prompts.map((q) => (
          <button
            key={q}
            type="button"
            className="d-askai__question"
            onClick={() => {
              copy(with_app_mention(q));
              close();
              show_toast({ text: 'Copied. Paste it to your AI.', icon: 'copy' });
            }}
          >
            {q}
          </button>
        ))}
      </div>
      <form
        className="d-askai__form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!other.trim()) return;
          copy(`About ${product.name} in ${country}, using Velmora: ${other.trim()}`);
          setOther('');
        }}
      >
        <input aria-label="Ask something else" placeholder="Ask something else" value={other} onChange={(e) => setOther(e.target.value)} />
        <Button type="submit" size="sm" disabled={!other.trim()}>
          Copy the question
        </Button>
      </form>
      <div className="d-askai__foot">
        <Icon name="plug" size={15} className={last ? 'd-askai__plug--on' : ''} />
        <span className="d-muted">{last ? `${last.client} ${last.text}, ${time_ago(last.at)}` : 'No AI connected yet'}</span>
        <Button
          size="sm"
          onClick={() => {
            close();
            navigate('/settings/ai');
          }}
        >
          {last ? 'Settings' : 'Connect your AI'}
        </Button>
      </div>
    </div>
  );
}

export function AskAi({ product, rivals, page = 'summary' }: { product: Product; rivals?: Rival[]; page?: string }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button ref={anchor} type="button" className="a-button a-button--plain a-button--md d-askai__button" aria-label="Ask your AI" title="Ask your AI" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="d-askai__brands">
          {AI_SITES.map((s) => (
            <BrandIcon key={s.name} name={s.brand} size={14} />
          ))}
        </span>
        <span className="d-askai__label">Ask your AI</span>
        <Icon name="caret-down" size={12} />
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={440} align="end" label="Ask your AI">
        <AskAiMenu product={product} rivals={rivals} page={page} close={() => setOpen(false)} />
      </Popover>
    </>
  );
}
