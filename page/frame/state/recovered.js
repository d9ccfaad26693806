// After the engine's page process died the host starts the page again with "?recovered=…"
// (crash or memory): the start-up has restored the last save; the user is told why the map
// started anew. The mark is taken off the address so a later start does not repeat it.
import { showToast } from '../toast.js';

const REASONS = { crash: 'после сбоя', memory: 'после нехватки памяти' };

export function announceRecovery(loc = location) {
  const why = new URLSearchParams(loc.search).get('recovered');
  if (!why) return false;
  showToast(`⚠ Страница программы перезапущена ${REASONS[why] || 'после сбоя'}; восстановлено последнее сохранение`, 'error');
  try {
    history.replaceState(history.state, '', loc.pathname);
  } catch { /* the address stays; harmless */ }
  return true;
}
