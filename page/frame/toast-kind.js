// The look of a toast from its text: "✓…" success, "⚠…" warning, "❌…" or "ошибка…"
// (any letter case) error, anything else plain. An explicit type wins when it is one
// of the three.

const TOAST_TYPES = Object.freeze(['success', 'warning', 'error']);

export function toastKind(message, type) {
  if (TOAST_TYPES.includes(type)) return type;
  const text = message == null ? '' : String(message);
  if (text.startsWith('✓')) return 'success';
  if (text.startsWith('⚠')) return 'warning';
  if (text.startsWith('❌') || text.slice(0, 6).toLowerCase() === 'ошибка') return 'error';
  return '';
}
