import type { ReactNode, Ref } from 'react';
import type { StoreApp } from '../frame/answer_schemas';
import { picture_url } from '../frame/pictures';
import { useCountries } from '../frame/context';
import { error_text } from '../frame/bridge';
import { Avatar, Flag, Skeleton } from '../kit/small';
import { Icon, type IconName } from '../kit/Icon';
import { Button } from '../kit/Button';
import { show_toast } from '../kit/Toasts';

export function Page({
  title,
  sub,
  back,
  icon,
  left,
  right,
  tabs,
  aside,
  asideLabel,
  copy,
  children,
}: {
  title: ReactNode;
  sub?: ReactNode;
  // A way back (a button), first in the header, before the icon and the title.
  back?: ReactNode;
  icon?: ReactNode;
  left?: ReactNode;
  right?: ReactNode;
  tabs?: ReactNode;
  aside?: ReactNode;
  asideLabel?: string;
  copy?: { title?: string; sub?: string };
  children?: ReactNode;
}) {
  return (
    <div className={'d-page' + (aside ? ' d-page--aside' : '')}>
      <header className="d-page__head" data-drag-region="">
        <div className="d-page__row">
          {back ? <div className="d-page__back">{back}</div> : null}
          {icon ? <div className="d-page__icon">{icon}</div> : null}
          <div className="d-page__titles">
            <h1 className="t-h3" title={typeof title === 'string' && !copy?.title ? title : undefined}>
              {copy?.title ? <CopyText text={copy.title} shown={title} /> : title}
            </h1>
            {sub ? <div className="d-page__sub">{copy?.sub ? <CopyText text={copy.sub} shown={sub} /> : sub}</div> : null}
          </div>
          {left ? <div className="d-page__left">{left}</div> : null}
          <div className="d-page__right">{right}</div>
        </div>
        {tabs ? <div className="d-page__tabs">{tabs}</div> : null}
      </header>
      <div className="d-page__body">
        <div className="d-page__main">{children}</div>
        {aside ? (
          // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- it scrolls on its own: it takes the focus, so that the keys scroll it too
          <aside className="d-page__aside" tabIndex={0} aria-label={asideLabel}>
            {aside}
          </aside>
        ) : null}
      </div>
    </div>
  );
}

export function Section({ title, count, right, children }: { title: ReactNode; count?: number; right?: ReactNode; children?: ReactNode }) {
  return (
    <section className="d-section">
      <h2 className="d-section__head t-h5">
        <span>{title}</span>
        {count !== undefined ? <span className="d-section__count">{count}</span> : null}
        {right ? <span className="d-section__right">{right}</span> : null}
      </h2>
      {children}
    </section>
  );
}

export function AppIcon({ app, size = 24 }: { app: Pick<StoreApp, 'icon' | 'name'> | null | undefined; size?: number }) {
  return <Avatar src={picture_url(app?.icon, size)} name={app?.name ?? ''} size={size} />;
}

// The flag and the country's name; `after` continues the name's text (", iPhone").
export function CountryLabel({ code, height = 14, after = '' }: { code: string; height?: number; after?: string }) {
  const c = useCountries();
  return (
    <span className="d-country">
      <Flag code={code} height={height} />
      <span>{c.name(code) + after}</span>
    </span>
  );
}

export function Stars({ value, size = 13 }: { value: number; size?: number }) {
  const filled = Math.round(value);
  return (
    <span className="d-stars" role="img" aria-label={`${value} of 5 stars`}>
      {[0, 1, 2, 3, 4].map((i) => (
        <Icon key={i} name={i < filled ? 'star-fill' : 'star'} size={size} />
      ))}
    </span>
  );
}

// The tooltip holds the whole shown text too, for where it is cut.
export function CopyText({ text, shown }: { text: string; shown?: ReactNode }) {
  return (
    <button
      type="button"
      className="d-copytext"
      title={typeof shown === 'string' && shown !== text ? `${shown}\nCopy “${text}”` : `Copy “${text}”`}
      onClick={() => {
        void navigator.clipboard?.writeText(text).catch(() => {});
        show_toast({ text: `Copied “${text}”`, icon: 'copy' });
      }}
    >
      {shown ?? text}
    </button>
  );
}

const BAR_WIDTHS = ['34%', '22%', '41%', '27%', '36%', '19%', '30%', '25%', '38%'];

export function TableSkeleton({ rows = 9, label = 'Loading', ref }: { rows?: number; label?: string; ref?: Ref<HTMLDivElement> }) {
  return (
    <div ref={ref} className="d-table-skeleton" role="status" aria-label={label}>
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="d-table-skeleton__row">
          <Skeleton width={24} height={24} radius={6} />
          <Skeleton width={BAR_WIDTHS[i % BAR_WIDTHS.length]} />
          <Skeleton width={40} />
          <Skeleton width={40} />
          <Skeleton width={40} />
        </div>
      ))}
    </div>
  );
}

export function LoadError({ error, again }: { error: unknown; again?: () => void }) {
  return (
    <div className="d-load-error" role="alert">
      <Icon name="warning-circle" size={28} />
      <h2 className="t-h4">{error_text(error)}</h2>
      {again ? (
        <Button icon="arrows-clockwise" onClick={again}>
          Try again
        </Button>
      ) : null}
    </div>
  );
}

export function Metric({ value, label, sub }: { value: ReactNode; label: ReactNode; sub?: ReactNode }) {
  return (
    <div className="d-metric">
      <div className="t-metric-lg">{value}</div>
      <div className="d-metric__label">{label}</div>
      {sub ? <div className="d-metric__sub">{sub}</div> : null}
    </div>
  );
}

export function IconText({ icon, children }: { icon: IconName; children: ReactNode }) {
  return (
    <span className="d-icon-text">
      <Icon name={icon} size={15} />
      {children}
    </span>
  );
}
