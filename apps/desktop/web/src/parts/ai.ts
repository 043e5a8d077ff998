import type { BrandName } from '../kit/Icon';
import { shell_api } from '../frame/bridge';
import { show_toast } from '../kit/Toasts';

export const AI_SITES: { name: string; brand: BrandName; url: string }[] = [
  { name: 'ChatGPT', brand: 'openai', url: 'https://chatgpt.com/' },
  { name: 'Claude', brand: 'claude', url: 'https://claude.ai/new' },
  { name: 'Gemini', brand: 'gemini', url: 'https://gemini.google.com/app' },
];

export function ai_question_for_apps(names: string[], urls: string[], summary: boolean): string {
  if (summary)
    return (
      "Look at this app's public store page and summarize it for an app maker: what it promises, who it is for, what the screenshots show first, and what the newest reviews praise and complain about. " +
      names.join(', ') +
      ': ' +
      urls.join(' ')
    );
  return (
    'Compare these apps from their public store pages: what each one promises in its name and subtitle, what the first screenshots show, the price, and what people complain about. ' +
    names.map((n, i) => `${n}: ${urls[i] ?? ''}`).join(' ; ')
  );
}

export async function open_ai_site(site: (typeof AI_SITES)[number], question: string): Promise<void> {
  try {
    await navigator.clipboard?.writeText(question);
  } catch {
    /* copying is a help only */
  }
  await shell_api.open(`${site.url}?q=${encodeURIComponent(question)}`).catch(() => {});
  show_toast({ text: `Opening ${site.name}. The question is copied too: paste it if the page opens empty.`, icon: 'copy' });
}

export type PromptCounts = { tracked: number; ranked: number };

export function ai_prompts_for(page: string, app: string, country: string, rival: string | undefined, counts?: PromptCounts): string[] {
  const r = rival ?? 'my competitors';
  const each = rival ?? 'each competitor';
  switch (page) {
    case 'keywords':
      if (counts && counts.tracked === 0)
        return [
          `Suggest keywords for ${app} in ${country} from the words my competitors rank for, with popularity and difficulty, and add the ones I pick.`,
          `Which keyword starters for ${app} are worth tracking in ${country}?`,
        ];
      if (counts && counts.ranked === 0)
        return [
          `${app} has no rank in ${country} for any keyword I track. Which apps hold the top places for them, and which words do their names and subtitles share?`,
          `Which of my keywords in ${country} are the easiest to get into, by difficulty and popularity?`,
          `Write a name and subtitle for ${app} that use my keywords for ${country}, within the limits.`,
        ];
      return [
        `Group the keywords of ${app} in ${country} by rank (top 10, 11 to 30, further) and tell me which ones moved this week.`,
        `Which keywords of ${app} in ${country} have high popularity and low difficulty but no rank yet?`,
        `Write three subtitles under 30 characters for ${app} using my best keywords in ${country}.`,
      ];
    case 'discover':
      return [
        `Find words ${r} rank for in ${country} and ${app} does not. Show popularity and difficulty.`,
        `Which keyword starters for ${app} are worth tracking in ${country}?`,
        `Look at the top charts of my category in ${country} and list words their names share.`,
      ];
    case 'competitors':
    case 'rival':
      return [
        `Compare the store pages of ${app} and ${r} in ${country}: name, subtitle, first screenshots and price.`,
        `What did ${r} change on the store page lately, and did their ranks move after it?`,
        `Where does ${each} rank in ${country} that ${app} does not?`,
      ];
    case 'reviews':
      return [
        `What do people complain about in the reviews of ${app} and ${r}? Compare by topic.`,
        `Which complaints about ${r} could ${app} answer in its store text?`,
        `Read the newest reviews of ${app} in ${country} and sort them by what they ask for.`,
      ];
    case 'ratings':
      return [`How did the ratings of ${app} change by country this month?`, `Which competitor gained the most ratings in ${country} this month?`];
    case 'charts':
      return [`Where does ${app} stand in the charts of its category in ${country}, and who is around it?`, `Did the last version of ${app} move its chart places?`];
    case 'copy':
      return [
        `Do ASO work for ${app} in ${country} with Velmora: draft a new name, subtitle and keyword field within the limits from my ranks, and save the one I pick as a draft.`,
        `Check my draft for ${app}: which tracked keywords does it miss and which words repeat?`,
      ];
    case 'history':
      return [`What happened to the ranks of ${app} in ${country} this week, and who passed me?`, `Which keywords of ${app} dropped out of the top 10 lately, and when?`];
    default:
      return [
        `What changed for ${app} this week in ${country}?`,
        `Which keywords of ${app} dropped this week in ${country}, and who passed me?`,
        `Which competitor of ${app} gained the most ratings this month?`,
        `Write three subtitles under 30 characters for ${app} using my best keywords.`,
      ];
  }
}
