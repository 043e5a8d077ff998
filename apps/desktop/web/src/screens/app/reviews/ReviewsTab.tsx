// The Reviews tab: the product's own written reviews, or the topic table against its competitors.
import { useState } from 'react';
import { useSearch } from '@tanstack/react-router';
import type { Product, StoreApp } from '../../../frame/answer_schemas';
import { useCountries, useNavigate } from '../../../frame/context';
import { Segmented } from '../../../kit/forms';
import { BrandIcon } from '../../../kit/Icon';
import { ProductPage } from '../../../parts/ProductPage';
import { ReviewCards, ReviewControls, ReviewFilterBar, ReviewNumbers, review_place, useReviewList } from './ReviewList';
import { TopicMatrix } from './TopicMatrix';
import './reviews.css';

function StoreMark({ brand, text }: { brand: 'app-store' | 'google-play'; text: string }) {
  return (
    <span className="rv-mark">
      <BrandIcon name={brand} size={14} />
      {text}
    </span>
  );
}

function WhoseReviews({ product, value }: { product: Product; value: 'own' | 'rivals' }) {
  const navigate = useNavigate();
  return (
    <Segmented
      label="Whose reviews"
      size="sm"
      value={value}
      onChange={(v) => navigate(v === 'rivals' ? `/app/${product.id}/reviews?whose=rivals` : `/app/${product.id}/reviews`, true)}
      items={[
        { id: 'own', label: 'Your reviews' },
        { id: 'rivals', label: 'Competitors' },
      ]}
    />
  );
}

function OwnList({ product, app, q, head }: { product: Product; app: StoreApp; q?: string; head: React.ReactNode }) {
  const countries = useCountries();
  const list = useReviewList(app, q);
  const place = review_place(list, countries.name);
  const right = <ReviewControls list={list} codes={product.countries} />;
  const page = list.answer.data;
  return (
    <ProductPage
      product={product}
      tab="reviews"
      noCountry
      right={right}
      aside={page && page.total > 0 ? <ReviewNumbers list={list} place={place} /> : undefined}
      asideLabel="Numbers"
    >
      <div className="rv-tab">
        <div className="rv-toolbar">{head}</div>
        <ReviewFilterBar list={list} />
        <ReviewCards list={list} />
      </div>
    </ProductPage>
  );
}

function OwnReviews({ product, q, whose }: { product: Product; q?: string; whose: React.ReactNode }) {
  const both = !!product.ios && !!product.play;
  const [store, setStore] = useState<'ios' | 'play'>(product.ios ? 'ios' : 'play');
  const app = (store === 'ios' ? product.ios : product.play) ?? product.ios ?? product.play;
  if (!app) return null;
  const head = (
    <>
      {both ? (
        <Segmented
          label="Store"
          size="sm"
          value={store}
          onChange={(s) => setStore(s as 'ios' | 'play')}
          items={[
            { id: 'ios', label: <StoreMark brand="app-store" text="App Store" /> },
            { id: 'play', label: <StoreMark brand="google-play" text="Google Play" /> },
          ]}
        />
      ) : null}
      {whose}
    </>
  );
  // Keyed by the app, so another store starts with its own filters.
  return <OwnList key={String(app.id)} product={product} app={app} q={q} head={head} />;
}

export function ReviewsTab({ product }: { product: Product }) {
  const search: { whose?: string; q?: string } = useSearch({ strict: false });
  const whose = search.whose === 'rivals' ? 'rivals' : 'own';
  if (!product.ios && !product.play) return <ProductPage product={product} tab="reviews" noCountry />;
  const control = <WhoseReviews product={product} value={whose} />;
  if (whose === 'rivals') return <TopicMatrix product={product} whose={control} />;
  return <OwnReviews product={product} q={search.q === undefined ? undefined : String(search.q)} whose={control} />;
}
