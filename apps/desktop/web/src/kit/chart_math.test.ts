import { describe, expect, it } from 'vitest';
import { curve_paths, grid_levels, marker_lanes, shown_labels, sparkline_points, value_range } from './chart_math';

const s = (values: (number | null)[]) => [{ id: 'a', label: 'A', values }];

describe('chart ranges', () => {
  it.each([
    ['a rank chart of all 7s spans 7 to 10', s([7, 7, 7]), true, [7, 10]],
    ['a value chart of all 0s spans 0 to 1', s([0, 0]), false, [0, 1]],
    ['a value chart of all 5s spans 4 to 6', s([5, 5]), false, [4, 6]],
    ['a rank chart never starts above 1', s([0, 2]), true, [1, 4]],
    ['a chart without values spans 0 to 1', s([null, null]), false, [0, 1]],
    ['a wide rank range stays as it is', s([3, 40]), true, [3, 40]],
  ])('%s', (_, series, invert, want) => expect(value_range(series, invert)).toEqual(want));

  it('labels four grid levels and drops repeats', () => {
    expect(grid_levels(7, 10, true)).toEqual([7, 8, 9, 10]);
    expect(grid_levels(1, 2, true)).toEqual([1, 2]);
    expect(grid_levels(0, 30, false)).toEqual([30, 20, 10, 0]);
  });
});

describe('chart drawing', () => {
  it('breaks curves at missing values and draws lone points as dots', () => {
    const { runs, dots } = curve_paths([{ x: 0, y: 0 }, { x: 10, y: 10 }, null, { x: 30, y: 5 }]);
    expect(runs).toEqual(['M0.00,0.00 C5.00,0.00 5.00,10.00 10.00,10.00']);
    expect(dots).toEqual([{ x: 30, y: 5 }]);
  });
  it('shows every step-th label and always the last', () => {
    expect(shown_labels(30, 330)).toEqual([0, 10, 20, 29]);
    expect(shown_labels(3, 1000)).toEqual([0, 1, 2]);
  });
  it('puts markers into at most three lanes', () => {
    const x = (i: number) => i * 10;
    const markers = [0, 1, 2, 3, 4].map((i) => ({ index: i, label: 'Version 2.0' }));
    const { lanes, placed } = marker_lanes(markers, x);
    expect(lanes).toBe(3);
    expect(placed.map((p) => p.lane)).toEqual([0, 1, 2, 2, 2]);
  });
  it('draws no sparkline with fewer than two values', () => {
    expect(sparkline_points([5], 150, 18, true)).toEqual([]);
    const pts = sparkline_points([1, 3], 150, 18, true);
    expect(pts[0]).toEqual({ x: 0, y: 1 });
    expect(pts[1]).toEqual({ x: 150, y: 17 });
  });
  it('leaves a gap for a day without a value and scales on the known values', () => {
    const pts = sparkline_points([1, NaN, 3], 100, 18, true);
    expect(pts).toEqual([{ x: 0, y: 1 }, null, { x: 100, y: 17 }]);
    expect(curve_paths(pts).dots).toEqual([{ x: 0, y: 1 }, { x: 100, y: 17 }]);
    expect(sparkline_points([NaN, NaN], 100, 18, true)).toEqual([]);
  });
});
