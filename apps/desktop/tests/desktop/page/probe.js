// The desktop suite's page: it tries the bridge, the content policy and the picture scheme and
// reports each outcome as one line through the test shell's report channel.
const report = (line) => window.webkit.messageHandlers.report.postMessage(String(line));
const params = new URLSearchParams(location.search);

function loadImage(id, src) {
  return new Promise((resolve) => {
    const img = document.getElementById(id);
    img.onload = () => resolve(`loaded ${img.naturalWidth}x${img.naturalHeight}`);
    img.onerror = () => resolve('blocked');
    img.src = src;
  });
}

window.listen('engine', (event) => report('event ' + JSON.stringify(event)));

// A page full of pictures (`stall` of them, each its own address under `pic`) and, half a
// second later, one engine call and one picture of another host (`fast`, when given): the call's
// time, the other picture's, then how many pictures loaded in the end.
async function call_beside_pictures(count, source, fast) {
  const loads = [];
  for (let i = 0; i < count; i++) {
    const img = document.createElement('img');
    loads.push(new Promise((resolve) => {
      img.onload = () => resolve(true);
      img.onerror = () => resolve(false);
    }));
    img.src = 'picture://localhost/?u=' + encodeURIComponent(`${source}?n=${i}`);
    document.body.append(img);
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  const asked = performance.now();
  await window.invoke('call', { method: 'boot', args: {} });
  report(`call beside ${count} pictures ${Math.round(performance.now() - asked)} ms`);
  if (fast) {
    const shown = performance.now();
    report(`other host ${await loadImage('pic', 'picture://localhost/?u=' + encodeURIComponent(fast))} ` +
           `in ${Math.round(performance.now() - shown)} ms`);
  }
  const loaded = (await Promise.all(loads)).filter(Boolean).length;
  report(`pictures ${loaded} of ${count}`);
}

async function run() {
  if (params.get('stall')) return call_beside_pictures(Number(params.get('stall')), params.get('pic'), params.get('fast'));
  report('shim ' + typeof window.invoke + ' ' + typeof window.listen + ' ' +
         (window.__velmora && window.__velmora.invoke === window.invoke ? 'host' : 'no host'));
  try {
    report('call ok ' + JSON.stringify(await window.invoke('call', { method: 'boot', args: {} })));
  } catch (err) {
    report('call error ' + JSON.stringify(err));
  }
  try {
    await window.invoke('nope', {});
  } catch (err) {
    report('unknown command ' + JSON.stringify(err));
  }
  report('zoom ' + JSON.stringify(await window.invoke('zoom', { to: 3 })));
  report('next_page ' + JSON.stringify(await window.invoke('next_page', {})));
  report('update_ready ' + JSON.stringify(await window.invoke('update_ready', {})));
  try {
    await window.invoke('open_link', { url: 'http://example.com/' });
  } catch (err) {
    report('open_link ' + JSON.stringify(err));
  }
  const web = params.get('web');
  if (web) report('web ' + (await loadImage('web', web)));
  const pic = params.get('pic');
  if (pic) report('picture ' + (await loadImage('pic', 'picture://localhost/?u=' + encodeURIComponent(pic))));
  try {
    const r = await fetch(params.get('web') || 'https://example.com/');
    report('fetch ' + r.status);
  } catch (err) {
    report('fetch blocked');
  }
  report('done');
  // Steps the suite asks for by name.
  const steps = params.get('steps');
  if (steps) {
    for (const step of steps.split(',')) {
      report(step + ' asking');
      try {
        if (step === 'notify') report('notify ' + JSON.stringify(await window.invoke('call', { method: 'alerts.sample', args: {} })));
        if (step === 'save') report('save ' + JSON.stringify(await window.invoke('save_file', { name: 'a/b:c\\d.csv', text: '\uFEFFk,v' })));
        if (step === 'open') report('open ' + JSON.stringify(await window.invoke('open_csv', {})));
        if (step === 'folder') report('folder ' + JSON.stringify(await window.invoke('choose_folder', {})));
        if (step === 'update') report('update ' + JSON.stringify(await window.invoke('look_update', {})));
        if (step === 'ready') report('ready ' + JSON.stringify(await window.invoke('update_ready', {})));
        if (step === 'show-data') report('show-data ' + JSON.stringify(await window.invoke('show_folder', { which: 'data' })));
        if (step === 'restart') await window.invoke('restart', {});
        if (step === 'library') {
          // A product with 3,000 keywords, as a user's first library.
          const call = (method, args) => window.invoke('call', { method, args });
          const product = await call('product.add', { kind: 'idea', name: 'Kept at quit', countries: ['us'] });
          const words = Array.from({ length: 3000 }, (_, i) => `kept keyword ${i}`).join('\n');
          await call('keywords.add', { product: product.id, text: words, countries: ['us'] });
          report('library ' + product.id);
        }
      } catch (err) {
        report(step + ' error ' + JSON.stringify(err));
      }
    }
    report('steps done');
  }
  const foreign = params.get('foreign');
  if (foreign) location.href = foreign;
}
run();
