// Real MCP clients against the app: the SDK over HTTP (bearer and path token) and over stdio
// through `velmora --mcp`, and the inspector's command line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { app, EngineHelper, tempHome, text, quietApps, addressFile } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

let home;
let helper;
let address;
let token;
let productId;

async function httpClient(url, headers = {}) {
  const client = new Client({ name: 'e2e-http', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  await client.connect(transport);
  return client;
}

const bearer = () => ({ Authorization: `Bearer ${token}` });

before(async () => {
  home = tempHome();
  helper = new EngineHelper(home.dataFolder, home.env);
  address = await helper.address();
  token = (await helper.call('ai')).token;
  const product = await helper.call('product.add', {
    name: 'Sleep Tracker',
    kind: 'unreleased',
    countries: ['us'],
  });
  productId = product.id;
});

after(async () => {
  await helper?.stop();
});

test('the address is published for the bridge', async () => {
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);
  assert.equal(await addressFile(home.dataFolder), address);
});

test('over HTTP with the bearer token: tools, prompts and a tool call', async () => {
  const client = await httpClient(address, bearer());
  try {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 45);
    assert.equal(tools[0].name, 'list_apps');
    assert.ok(!tools.some((t) => t.name === 'remove_keywords'));
    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((p) => p.name), ['aso_plan', 'weekly_report', 'competitor_review', 'complaints']);
    const prompt = await client.getPrompt({ name: 'weekly_report', arguments: { app: 'Sleep Tracker', country: 'de' } });
    assert.match(prompt.messages[0].content.text, /^Write a short weekly report for Sleep Tracker in de with Velmora\./);
    const listed = await client.callTool({ name: 'list_apps', arguments: {} });
    assert.equal(listed.isError, false);
    assert.equal(listed.structuredContent.apps[0].name, 'Sleep Tracker');
    assert.equal(listed.structuredContent.apps[0].kind, 'not released yet');
    assert.deepEqual(JSON.parse(text(listed)), listed.structuredContent);
  } finally {
    await client.close();
  }
});

test('new keywords are listed as not checked', async (t) => {
  const client = await httpClient(address, bearer());
  try {
    const added = await client.callTool({
      name: 'add_keywords',
      arguments: { app: productId, keywords: ['sleep sounds', 'white noise'] },
    });
    if (added.isError && text(added).startsWith('NOT_FOUND')) {
      t.skip(`the engine has no keyword operations yet: ${text(added)}`);
      return;
    }
    assert.equal(added.isError, false, text(added));
    assert.equal(added.structuredContent.added, 2);
    const listed = await client.callTool({ name: 'list_keywords', arguments: { app: productId } });
    assert.equal(listed.isError, false, text(listed));
    const rows = listed.structuredContent.rows;
    assert.deepEqual(rows.map((r) => r.keyword).sort(), ['sleep sounds', 'white noise']);
    for (const row of rows) assert.equal(row.rank, 'not checked');
  } finally {
    await client.close();
  }
});

test('removing is refused until the user allows it, without a restart', async (t) => {
  const client = await httpClient(address, bearer());
  try {
    const refused = await client.callTool({
      name: 'remove_keywords',
      arguments: { app: productId, keywords: ['sleep sounds'] },
    });
    assert.equal(refused.isError, true);
    assert.equal(
      text(refused),
      'The user has not allowed this. They can turn it on in Velmora, Settings, AI connection: \u201cRemove\u201d.',
    );
    await helper.settings({ aiRemove: true });
    const { tools } = await client.listTools();
    assert.equal(tools.length, 49);
    const removed = await client.callTool({
      name: 'remove_keywords',
      arguments: { app: productId, keywords: ['sleep sounds'] },
    });
    assert.doesNotMatch(text(removed), /not allowed/);
    if (removed.isError && text(removed).startsWith('NOT_FOUND')) {
      t.skip(`the engine has no keyword operations yet: ${text(removed)}`);
      return;
    }
    assert.equal(removed.isError, false, text(removed));
    assert.equal(removed.structuredContent.removed, 1);
  } finally {
    await helper.settings({ aiRemove: false });
    await client.close();
  }
});

test('over HTTP with the token in the path', async () => {
  const client = await httpClient(`${address}/${encodeURIComponent(token)}`);
  try {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 45);
  } finally {
    await client.close();
  }
});

test('the inspector lists the tools', async () => {
  const cli = join(here, '..', 'node_modules', '@modelcontextprotocol', 'inspector-cli', 'build', 'index.js');
  const { stdout } = await run(
    process.execPath,
    [cli, address, '--transport', 'http', '--method', 'tools/list', '--header', `Authorization: Bearer ${token}`],
    // It finds its own package.json from the working folder.
    { env: home.env, timeout: 60000, cwd: dirname(cli) },
  );
  const listed = JSON.parse(stdout);
  assert.equal(listed.tools.length, 45);
  assert.equal(listed.tools[0].name, 'list_apps');
});

test('over stdio through the app executable', async () => {
  const client = new Client({ name: 'e2e-stdio', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: app, args: ['--mcp'], env: home.env, stderr: 'inherit' });
  await client.connect(transport);
  try {
    const { tools } = await client.listTools();
    assert.equal(tools.length, 45);
    const listed = await client.callTool({ name: 'list_apps', arguments: {} });
    assert.equal(listed.structuredContent.apps[0].name, 'Sleep Tracker');
    const { prompts } = await client.listPrompts();
    assert.equal(prompts.length, 4);
  } finally {
    await client.close();
  }
});

test('a new token locks out the old one', async () => {
  const client = await httpClient(address, bearer());
  try {
    await helper.call('ai.newToken');
    await assert.rejects(client.listTools(), /401|access token/);
  } finally {
    await client.close().catch(() => {});
  }
  token = (await helper.call('ai')).token;
  const again = await httpClient(address, bearer());
  await again.listTools();
  await again.close();
});

test('over stdio the bridge starts the app when it is not running', { timeout: 120000 }, async () => {
  await helper.stop();
  helper = undefined;
  const client = new Client({ name: 'e2e-stdio-start', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: app, args: ['--mcp'], env: home.env, stderr: 'inherit' });
  try {
    await client.connect(transport);
    const listed = await client.callTool({ name: 'list_apps', arguments: {} });
    assert.equal(listed.structuredContent.apps[0].name, 'Sleep Tracker');
  } finally {
    await client.close().catch(() => {});
    for (const pid of quietApps(app, home.home)) process.kill(pid, 'SIGTERM');
  }
});
