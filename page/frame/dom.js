// Small DOM helpers of the frame. User texts always go in as text nodes.

export const byId = (id) => document.getElementById(id);

// h('div', { className: 'x', title: '…' }, 'text', childNode, …): an element whose
// children are text (strings, numbers) or nodes; null and false children are skipped.
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v == null || v === false) continue;
    if (k === 'className') el.className = v;
    else if (k === 'dataset') Object.assign(el.dataset, v);
    else if (k in el && typeof v !== 'string') el[k] = v;
    else el.setAttribute(k, v);
  }
  for (const c of children.flat()) {
    if (c == null || c === false) continue;
    el.appendChild(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return el;
}

// Sets an element's text when it exists (ids of later features may be missing).
export function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}

// Is the keyboard focus in a control that takes typed keys (any input, text area,
// drop-down list or editable element)?
export function focusInFormControl(doc = document) {
  const a = doc.activeElement;
  if (!a || a === doc.body) return false;
  return a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || a.isContentEditable;
}
