// Marks the document while it is hidden (the window closed to the tray, minimised), so that the
// style sheet pauses every animation; answers a function that stops following it.
export function pause_when_hidden(doc: Document = document): () => void {
  const mark = () => {
    if (doc.visibilityState === 'hidden') doc.documentElement.dataset.hidden = '';
    else delete doc.documentElement.dataset.hidden;
  };
  mark();
  doc.addEventListener('visibilitychange', mark);
  return () => doc.removeEventListener('visibilitychange', mark);
}
