// The page shown while the full web UI has not been built: it opens the engine and, when the
// data file could not be opened, offers the backups to restore.
const state = document.getElementById('state');
const list = document.getElementById('backups');

async function start() {
  try {
    const boot = await window.invoke('call', { method: 'boot', args: {} });
    state.textContent = 'Velmora ' + (boot && boot.version ? boot.version : '') + ' is running.';
  } catch (err) {
    if (err && err.code === 'DATA_DAMAGED') {
      state.textContent = 'Your data could not be opened. Restore a backup: ' + err.message;
      document.body.dataset.screen = 'rescue';
      try {
        const backups = await window.invoke('rescue', {});
        for (const b of backups) {
          const li = document.createElement('li');
          li.textContent = b.path;
          list.appendChild(li);
        }
      } catch (e) { /* no backups to show */ }
    } else {
      state.textContent = 'The engine answered: ' + (err && err.message ? err.message : String(err));
    }
  }
}

window.listen('engine', (event) => {
  if (event && event.type === 'ask-close') {
    state.textContent = 'Keep Velmora running in the tray?';
  }
});
start();
