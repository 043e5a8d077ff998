// The schema of each engine answer the UI reads, one per operation, and the types the UI reads
// them in, taken from the schemas. The engine writes every member of its records (an absent value
// as null); a schema lists the members with the form the engine gives them, so an answer read in
// another form fails where it differs. Development builds and tests hold every answer to its
// schema (answer_check); production builds take only the types from here.
import * as v from 'valibot';
import { bool, count, either, int, keyed, list, nothing, nullable, num, pair, record, tag_case, tagged, text, word } from './schema_parts';

const day = text;
const points = list(nullable(int));

const store_app = record({ id: int, store: word('ios', 'play'), key: text, name: text, developer: text, icon: nullable(text), category: nullable(text) });

const category = record({ id: text, name: text });

const app_info = record({
  store: word('ios', 'play'),
  key: text,
  name: text,
  subtitle: nullable(text),
  developer: text,
  developerId: nullable(text),
  icon: nullable(text),
  url: nullable(text),
  price: nullable(text),
  rating: nullable(num),
  ratings: nullable(count),
  stars: nullable(list(count)),
  categories: list(category),
  tags: list(text),
  version: nullable(text),
  updated: nullable(text),
  released: nullable(text),
  description: nullable(text),
  whatsNew: nullable(text),
  screenshots: list(text),
  ipadScreenshots: list(text),
  languages: list(text),
  sizeBytes: nullable(count),
  installs: nullable(text),
  bundleId: nullable(text),
  minOs: nullable(text),
  age: nullable(text),
  iap: nullable(bool),
});

const store_page = record({ app: store_app, country: text, at: int, info: app_info, similar: list(store_app), byDeveloper: list(store_app) });

const popularity = tagged('state', [tag_case('state', 'known', { value: int }), tag_case('state', 'none', {}), tag_case('state', 'not_covered', {}), tag_case('state', 'waiting', {})]);

const rank_state = tagged('state', [
  tag_case('state', 'ranked', { rank: count, total: count }),
  tag_case('state', 'not_in_results', { total: count }),
  tag_case('state', 'failed', { last: nullable(count) }),
  tag_case('state', 'never_checked', {}),
]);

const difficulty = record({ value: int, fromRatings: num, fromNames: num });

const platform = word('iphone', 'ipad', 'mac');

const top_app = record({ app: store_app, rank: int, rating: nullable(num), ratings: nullable(int), inName: bool, fromRatings: num, fromName: num });

const rival = record({ id: int, name: text, ios: nullable(store_app), play: nullable(store_app) });

const product = record({
  id: int,
  kind: word('app', 'unreleased', 'idea'),
  name: text,
  tagline: text,
  note: text,
  folderId: nullable(int),
  paused: bool,
  countries: list(text),
  keywords: count,
  ios: nullable(store_app),
  play: nullable(store_app),
  rivals: list(rival),
});

const library = record({ products: list(product), folders: list(record({ id: int, name: text })) });

const status = record({
  progress: record({ running: bool, total: int, done: int, failed: int, shared: int, waitingPages: int, started: nullable(int), finished: nullable(int) }),
  left: int,
  paused: bool,
  online: bool,
  onBattery: bool,
  slowed: list(record({ source: text, until: nullable(int) })),
  nextCheck: int,
  broken: list(text),
  diskFull: bool,
});

// Where Apple suggests a keyword as it is typed: after how many letters, at which place.
const suggestion = record({ letters: nullable(int), place: nullable(int), before: nullable(int), day: int });

const keyword_row = record({
  id: int,
  queryId: int,
  keywordId: int,
  text: text,
  country: text,
  platform,
  note: text,
  translation: nullable(text),
  tags: list(int),
  addedBy: text,
  popularity,
  difficulty: nullable(difficulty),
  rank: rank_state,
  change: nullable(int),
  total: nullable(int),
  checkedAt: nullable(int),
  source: nullable(text),
  trend: points,
  top: list(int),
  checking: bool,
  failure: nullable(text),
  suggested: nullable(suggestion),
});

const tag = record({ id: int, name: text, count: count });

const keyword_move = record({ trackedId: int, productId: int, queryId: int, text: text, country: text, platform, before: nullable(int), now: nullable(int), change: nullable(int), trend: points });

const spread_row = record({ productId: int, keywords: count, countries: count, first: count, top: count, ranked: count, out: count, waiting: count });

const chart_places = { free: nullable(int), grossing: nullable(int), paid: nullable(int) };

const chart_move = record({ app: store_app, now: nullable(int), before: nullable(int), released: nullable(text) });

const chart_list = record({ kind: word('free', 'paid', 'grossing'), country: text, category: text, at: int, median: nullable(int), apps: list(record({ app: store_app, rank: int, ratings: nullable(int) })) });

const query_info = record({
  queryId: int,
  text: text,
  country: text,
  platform,
  checkedAt: nullable(int),
  source: nullable(text),
  total: nullable(int),
  difficulty: nullable(difficulty),
  popularity,
  top: list(top_app),
  countries: list(record({ country: text, rank: rank_state, popularity, difficulty: nullable(int) })),
  note: text,
  trackedId: nullable(int),
});

const review_row = record({ id: int, appId: int, country: text, stars: int, title: text, body: text, version: nullable(text), at: int, lang: text, topics: list(text), isNew: bool });

const topic_count = record({ id: text, name: text, count: count, own: bool });

const alert_rule = record({ computer: bool, email: bool, telegram: bool, value: num });

const settings = record({
  onboarded: bool,
  sharedResults: bool,
  country: text,
  checkAt: text,
  keepRunning: bool,
  closeAsked: bool,
  crashReports: bool,
  playRanks: text,
  playProxy: nullable(text),
  playConsent: nullable(record({ kind: text, version: int, at: text })),
  backupFolder: nullable(text),
  backupDaily: bool,
  alerts: record({ rules: keyed(alert_rule), when: text }),
  remoteAlerts: bool,
  appsEvery: count,
  rivalsEvery: count,
  ideasEvery: count,
  catchUp: bool,
  onBattery: bool,
  startWithComputer: bool,
  autoUpdate: bool,
  translateWithAi: bool,
  aiOn: bool,
  aiPort: count,
  aiRead: bool,
  aiWrite: bool,
  aiRemove: bool,
});

// A change that logged an undo entry; one that added a row with its id.
const undo = record({ undo: int });
const added = record({ id: int });

const track_result = record({ tracked: list(int), already: list(text), queries: list(int), undo: nullable(int) });

const csv_file = record({ name: text, text: text });

const developer = record({ id: text, name: text, productId: nullable(int), apps: count, checkedAt: nullable(int) });

// The support tickets as the online service lists them, passed on by the engine unread.
const tickets = record({
  tickets: list(
    record({
      id: text,
      subject: text,
      status: text,
      unread: bool,
      updatedAt: either(text, int),
      messages: list(record({ id: either(text, int), from: text, at: either(text, int), body: text })),
    }),
  ),
});

const ticket_sent = record({ sent: bool, tickets: nullable(tickets) });

const channel = record({ id: text, kind: text, label: text, confirmed: bool });

// The online service's signed settings for every copy of the app, as it last sent them (null
// before it has): the engine reads its own members out of it; the UI reads these two.
const service_config = nullable(
  v.looseObject({
    minVersion: v.optional(text),
    notice: v.optional(v.looseObject({ title: text, text: text, url: v.optional(text) })),
  }),
);

export const answer_schemas = {
  boot: record({ version: text, os: text, settings, library, status, countries: list(record({ code: text, name: text })), config: service_config, dataPath: text, startNotice: nullable(text) }),
  library,
  status,
  keywords: record({ rows: list(keyword_row), apps: keyed(store_app), tags: list(tag) }),
  'keyword.detail': query_info,
  'keyword.history': record({
    from: day,
    to: day,
    firstDay: nullable(day),
    best: nullable(record({ day: day, rank: int })),
    series: list(record({ app: store_app, points })),
    markers: list(record({ id: nullable(int), day: day, kind: word('note', 'version', 'gap'), text: text, by: nullable(text), rankBefore: nullable(int), rankAfter: nullable(int) })),
  }),
  overview: record({
    entered: list(keyword_move),
    up: list(keyword_move),
    down: list(keyword_move),
    gone: list(keyword_move),
    leftTop: list(keyword_move),
    spread: list(spread_row),
    charts: list(record({ productId: int, country: text, ...chart_places })),
    rivals: list(record({ productId: int, rivalId: int, app: store_app, what: text, text: text, day: day })),
    from: day,
  }),
  page: nullable(store_page),
  sides: list(
    record({
      app: store_app,
      rivalId: nullable(int),
      page: nullable(store_page),
      play: nullable(store_page),
      ratingsMonth: nullable(int),
      ratingsYear: nullable(int),
      releases: count,
      watchedDays: count,
      charts: list(record({ category: text, name: text, ...chart_places, checked: bool, median: nullable(int) })),
      shared: count,
      ahead: count,
    }),
  ),
  idea: record({
    product,
    meet: list(record({ app: store_app, keywords: count, ratings: nullable(int) })),
    rows: list(record({ trackedId: int, queryId: int, text: text, popularity, difficulty: nullable(int), total: nullable(int), median: nullable(int), top: list(store_app), checking: bool })),
  }),
  charts: record({ country: text, category: text, free: nullable(chart_list), paid: nullable(chart_list), grossing: nullable(chart_list), waiting: bool }),
  'app.charts': nullable(
    record({
      category: text,
      categoryName: text,
      categories: list(category),
      country: text,
      from: day,
      median: nullable(int),
      paidApp: bool,
      countries: list(record({ country: text, checked: bool, ...chart_places, freeChange: nullable(int), grossingChange: nullable(int), paidChange: nullable(int) })),
      lines: list(record({ kind: word('free', 'paid', 'grossing'), checked: bool, now: nullable(int), points })),
      around: list(record({ app: store_app, rank: int, ratings: nullable(int) })),
    }),
  ),
  'app.reviews': record({
    rows: list(review_row),
    total: count,
    average: nullable(num),
    stars: list(count),
    since: nullable(day),
    versions: list(record({ version: text, count: count, average: num })),
    topics: list(topic_count),
  }),
  spread: list(spread_row),
  shared: list(record({ queryId: int, text: text, country: text, mine: int, theirs: int, tracked: bool, popularity, difficulty: nullable(int) })),
  tags: list(tag),
  'page.changes': list(record({ id: int, country: text, day: day, what: text, before: nullable(text), after: nullable(text) })),
  'status.countries': list(record({ country: text, total: count, done: count, failed: count, waiting: count })),
  changes: list(record({ id: int, at: int, by: text, label: text })),
  // The alerts sent, newest first.
  events: list(record({ at: int, title: text, body: text })),
  'checks.coverage': record({ searches: count, perMinute: num, left: int }),
  find: list(record({ app: store_app, info: app_info, mine: bool })),
  starters: list(record({ text: text, from: text })),
  hints: list(text),
  research: record({ detail: query_info, suggestions: list(text), fresh: bool }),
  compare: list(record({ country: text, queryId: int, waiting: bool, detail: nullable(query_info) })),
  discover: record({
    apps: list(store_app),
    reading: bool,
    rows: list(record({ queryId: nullable(int), text: text, popularity, difficulty: nullable(int), places: list(nullable(int)), why: list(text) })),
  }),
  topics: record({ lang: text, hasTopics: bool, topics: list(topic_count), apps: list(record({ app: store_app, read: count, low: count, counts: list(count) })) }),
  'topics.langs': list(text),
  // The ids of the apps the query's latest search found, in their places.
  'keyword.results': list(int),
  'keyword.day': record({ day: day, total: nullable(int), apps: list(store_app) }),
  // The service's list as it last answered it (null for an answer without a body).
  channels: nullable(list(channel)),
  'status.sources': list(record({ source: text, label: text, perMinute: num, waiting: count, until: nullable(int) })),
  outbox: record({ waiting: count }),
  // Without a stored list (the service not reached yet) neither its source nor its cover is known.
  // Each row a keyword and its popularity.
  popular: record({ country: text, covered: nullable(bool), source: nullable(text), week: nullable(day), rows: list(pair(text, int)) }),
  search: list(record({ kind: word('app', 'idea', 'rival', 'keyword', 'note', 'review'), title: text, detail: text, productId: nullable(int), id: nullable(int), app: nullable(store_app), country: nullable(text), rank: nullable(rank_state) })),
  draft: record({
    draft: record({ store: text, lang: text, fields: keyed(text), savedAt: nullable(int) }),
    // The store and language of each draft the product has.
    langs: list(pair(text, text)),
    versions: list(record({ id: int, at: int, by: text, state: text, reason: text, fields: keyed(text) })),
  }),
  'charts.movers': list(record({ kind: word('free', 'paid', 'grossing'), from: nullable(day), to: nullable(day), daysRead: count, up: list(chart_move), down: list(chart_move), new: list(chart_move), gone: list(chart_move) })),
  'suggest.brands': list(record({ name: text, own: bool, rivalId: nullable(int), suggested: nullable(suggestion), at: nullable(int), after: list(text) })),
  'suggest.tail': list(record({ keyword: text, at: nullable(int), searches: list(record({ text: text, place: int, tracked: bool })) })),
  'suggest.trends': record({
    from: day,
    seasonFrom: nullable(day),
    moves: list(record({ start: text, text: text, kind: word('entered', 'up', 'down', 'left'), before: nullable(int), now: nullable(int), day: day })),
    yearAgo: list(record({ start: text, day: day, list: list(text), now: list(text) })),
  }),
  'app.ratings': record({
    countries: list(record({ country: text, count: int, average: nullable(num), gained: nullable(int), trend: list(nullable(num)) })),
    from: day,
    newPerDay: points,
    stars: nullable(list(count)),
    total: int,
  }),
  'app.ratingDays': list(record({ day: day, average: nullable(num), count: int })),
  'app.reviewsWaiting': count,
  'checks.failed': list(record({ queryId: int, text: text, country: text, at: int, reason: text, hasOld: bool })),
  developers: list(developer),
  'play.ranks': record({ on: bool, rows: list(record({ queryId: int, rank: nullable(count), total: count, at: nullable(int), before: nullable(count), failure: nullable(text) })) }),
  happenings: list(record({ day: day, kind: word('rival', 'version', 'chart', 'rating', 'keyword'), text: text, app: nullable(store_app), country: nullable(text) })),
  'suggest.lists': list(record({ start: text, country: text, at: nullable(int), list: nullable(list(text)) })),
  'copy.check': record({
    fields: list(record({ id: text, length: count, limit: count, over: bool })),
    repeats: list(record({ word: text, fields: list(text) })),
    covered: list(text),
    missing: list(text),
  }),
  'import.preview': record({
    header: list(text),
    columns: record({ keyword: nullable(count), country: nullable(count), tags: nullable(count), note: nullable(count) }),
    sample: list(list(text)),
    rows: count,
    good: count,
    repeated: count,
    keywords: count,
    countries: list(text),
    bad: list(record({ line: count, text: text, why: text })),
  }),
  backups: record({ folder: text, size: count, list: list(record({ path: text, at: int, size: count })) }),
  deepl: record({ has: bool }),
  // `keyring`: where the AI token is kept: in the keyring, still asked of the user (the keyring's
  // prompt is waiting for its password), or for this run only.
  ai: record({ address: nullable(text), token: text, program: text, last: nullable(record({ client: text, text: text, at: int })), keyring: word('kept', 'asking', 'none') }),
  // Null when the service last answered the list without a body.
  tickets: nullable(tickets),
  crash: nullable(record({ appVersion: text, os: text, message: text, stack: text })),

  // The changes: what each answers once it is done.
  'product.add': product,
  'product.rename': nothing,
  'product.pause': nothing,
  'product.link': nothing,
  'product.countries': nothing,
  'product.removeCountry': undo,
  'product.delete': undo,
  'product.move': nothing,
  'idea.toApp': nothing,
  'folder.add': added,
  'folder.rename': nothing,
  'folder.delete': undo,
  'rival.add': record({ id: int, undo: int }),
  'rival.link': nothing,
  'rival.delete': undo,
  'developer.watch': nullable(developer),
  'developer.unwatch': nothing,
  'keywords.add': track_result,
  'keywords.copy': track_result,
  'keywords.delete': undo,
  'keyword.note': nothing,
  'tag.add': added,
  'tag.set': nothing,
  'tag.rename': nothing,
  'tag.delete': undo,
  'note.add': added,
  'note.edit': nothing,
  'note.delete': undo,
  'topic.add': added,
  'topic.delete': nothing,
  'check.all': status,
  'check.product': status,
  'check.tracked': nothing,
  'check.queries': nothing,
  undo: nothing,
  pause: status,
  'settings.set': settings,
  'play.consent': settings,
  'play.proxy': settings,
  'deepl.set': record({ has: bool }),
  'draft.save': record({ savedAt: int }),
  'draft.mark': nothing,
  'app.readReviews': nothing,
  'alerts.sample': nothing,
  // E-mail answers the channel, Telegram the link that opens the bot.
  'channel.add': either(record({ channel: record({ id: text, confirmed: bool }) }), record({ link: text })),
  'channel.confirm': channel,
  'channel.remove': nothing,
  'channel.test': nothing,
  'tickets.read': nothing,
  'ticket.new': ticket_sent,
  'ticket.reply': ticket_sent,
  'ticket.close': ticket_sent,
  'crash.note': nothing,
  'crash.answer': nothing,
  'backup.now': record({ path: text }),
  'backup.restore': nothing,
  'data.delete': nothing,
  'export.keywords': csv_file,
  'export.history': csv_file,
  'export.chart': csv_file,
  'export.rivals': csv_file,
  'import.run': record({ added: count }),
  'ai.setup': record({ file: text, backup: nullable(text) }),
  'ai.newToken': nothing,
} satisfies Record<string, v.GenericSchema>;

// The operations with a schema, and the type of each one's answer.
export type Method = keyof typeof answer_schemas;
export type Answer<M extends Method> = v.InferOutput<(typeof answer_schemas)[M]>;


// The records the answers share, as the UI reads them.
export type StoreApp = v.InferOutput<typeof store_app>;
export type Category = v.InferOutput<typeof category>;
export type AppInfo = v.InferOutput<typeof app_info>;
export type StorePage = v.InferOutput<typeof store_page>;
export type Popularity = v.InferOutput<typeof popularity>;
export type RankState = v.InferOutput<typeof rank_state>;
export type Difficulty = v.InferOutput<typeof difficulty>;
export type Platform = v.InferOutput<typeof platform>;
export type TopApp = v.InferOutput<typeof top_app>;
export type Rival = v.InferOutput<typeof rival>;
export type Product = v.InferOutput<typeof product>;
export type Folder = Library['folders'][number];
export type Library = v.InferOutput<typeof library>;
export type Status = v.InferOutput<typeof status>;
export type KeywordRow = v.InferOutput<typeof keyword_row>;
export type Tag = v.InferOutput<typeof tag>;
export type KeywordMove = v.InferOutput<typeof keyword_move>;
export type SpreadRow = v.InferOutput<typeof spread_row>;
export type ChartMove = v.InferOutput<typeof chart_move>;
export type ChartList = v.InferOutput<typeof chart_list>;
export type QueryInfo = v.InferOutput<typeof query_info>;
export type ReviewRow = v.InferOutput<typeof review_row>;
export type TopicCount = v.InferOutput<typeof topic_count>;
export type AlertRule = v.InferOutput<typeof alert_rule>;
export type Settings = v.InferOutput<typeof settings>;
export type Developer = v.InferOutput<typeof developer>;
export type Tickets = v.InferOutput<typeof tickets>;
export type Ticket = Tickets['tickets'][number];
export type Channel = v.InferOutput<typeof channel>;
export type BootAnswer = Answer<'boot'>;
export type Country = BootAnswer['countries'][number];
