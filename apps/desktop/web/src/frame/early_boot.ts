import { call_engine } from './bridge';
import type { BootAnswer } from './answer_schemas';

// The boot answer, asked for the moment the page's script starts: the entry imports this first,
// so the engine answers while the libraries load and the first render is set up, and the files
// of the first screen start loading before that render.
export const early_boot: Promise<BootAnswer> = call_engine('boot');
// Whoever takes the answer handles its failure.
early_boot.catch(() => {});
