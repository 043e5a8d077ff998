// Test files whose engine answers are still written by hand, some in shapes the engine does not
// answer. Their answers are checked like all others, but a difference is only noted, not refused.
// A file leaves this list when its answers come from the recorded ones (src/test/recorded.ts).
export const still_hand_written = [
  'src/screens/app/discover/discover.test.tsx',
  'src/screens/research/research.test.tsx',
  'src/screens/settings/data.test.tsx',
];
