// The ideas list: which idea is shown and the small line under each name.
import type { Answer, Product } from '../../frame/answer_schemas';
import { plural } from '../../kit/fmt';

export type IdeaAnswer = Answer<'idea'>;
export type IdeaRow = IdeaAnswer['rows'][number];
export type IdeaMeet = IdeaAnswer['meet'][number];

export function ideas_of(products: Product[]): Product[] {
  return products.filter((p) => p.kind === 'idea');
}

// The idea the route names, else the first idea; an id of another kind of product is no idea.
export function selected_idea(ideas: Product[], id: string | undefined): Product | undefined {
  return (id === undefined ? undefined : ideas.find((p) => String(p.id) === id)) ?? ideas[0];
}

export function idea_line(idea: Pick<Product, 'keywords' | 'countries'>, country_name: (code: string) => string): string {
  const where = idea.countries.length === 1 ? country_name(idea.countries[0]) : plural(idea.countries.length, 'country', 'countries');
  return `${plural(idea.keywords, 'keyword')}, ${where}`;
}

// The trimmed name and tagline to save, or null when the name is blank.
export function rename_args(name: string, tagline: string): { name: string; tagline: string } | null {
  const n = name.trim();
  return n ? { name: n, tagline: tagline.trim() } : null;
}

export const TOP_PICTURES = 5;
export const MEET_SHOWN = 10;
