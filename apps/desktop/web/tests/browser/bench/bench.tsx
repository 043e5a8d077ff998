// Test-only page: measures the kit's virtual table with 5,000 rows in a real browser.
import { useLayoutEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/styles/tokens.css';
import '../../../src/styles/kit.css';
import { DataTable, type Column } from '../../../src/kit/DataTable';
import { Sparkline } from '../../../src/kit/charts';
import { ChangeBadge, Meter } from '../../../src/kit/small';

type Row = { id: string; text: string; rank: number; change: number; popularity: number; trend: number[] };

const columns: Column<Row>[] = [
  { id: 'text', header: 'Keyword', width: 'minmax(200px,1.2fr)', cell: (r) => r.text, sortable: true },
  { id: 'rank', header: 'Rank', width: '80px', cell: (r) => r.rank, align: 'end', sortable: true },
  { id: 'change', header: 'Change', width: '80px', cell: (r) => <ChangeBadge value={r.change} /> },
  { id: 'popularity', header: 'Popularity', width: '116px', cell: (r) => <Meter value={r.popularity} /> },
  { id: 'trend', header: 'Trend', width: '170px', cell: (r) => <Sparkline values={r.trend} /> },
];

function make_rows(n: number): Row[] {
  return Array.from({ length: n }, (_, i) => ({
    id: 'k' + i,
    text: `keyword number ${i}`,
    rank: (i * 7) % 200,
    change: ((i * 13) % 21) - 10,
    popularity: (i * 11) % 100,
    trend: Array.from({ length: 30 }, (_, d) => 1 + ((i + d * 3) % 40)),
  }));
}

// Rows of plain text cells in given column tracks, with the pick column: another table drawn by
// the kit alone, as a floor beside it.
type Cells = { headers: string[]; widths: string[]; rows: string[][] };

function CellsTable({ cells }: { cells: Cells }) {
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const plain: Column<string[]>[] = cells.headers.map((header, i) => ({ id: String(i), header, width: cells.widths[i], cell: (r) => r[i] }));
  return <DataTable rows={cells.rows} rowKey={(r) => r[0]} label="Keywords" columns={plain} onOpen={() => {}} picked={picked} onPick={setPicked} />;
}

function Bench() {
  const [rows, setRows] = useState<Row[] | null>(null);
  const [cells, setCells] = useState<Cells | null>(null);
  const on = window as unknown as { __answer: (n: number) => void; __answer_cells: (c: Cells) => void };
  on.__answer = (n) => {
    const r = make_rows(n);
    performance.mark('answer');
    setRows(r);
  };
  on.__answer_cells = setCells;
  useLayoutEffect(() => {
    if (!rows) return;
    requestAnimationFrame(() => {
      performance.mark('rendered');
      performance.measure('first-render', 'answer', 'rendered');
    });
  }, [rows]);
  if (cells) return <CellsTable cells={cells} />;
  return rows ? <DataTable rows={rows} rowKey={(r) => r.id} label="Keywords" columns={columns} onOpen={() => {}} /> : <p>waiting</p>;
}

createRoot(document.getElementById('root')!).render(<Bench />);
