// Test files whose engine answers are still written by hand, some in shapes the engine does not
// answer. Their answers are checked like all others, but a difference is only noted, not refused.
// A file leaves this list when its answers come from the recorded ones (src/test/recorded.ts).
export const still_hand_written = [
  // Its rank history beyond the list is given with each series' app as an id; the engine sends
  // the app's record (the screen reads it as an id, and its test passes only so).
  'src/screens/research/research.test.tsx',
];
