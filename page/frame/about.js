// The about window: version, platform, and the product's site and mail from the
// installation configuration (empty means no link); the update check (update.js) runs on
// every opening and drives btn-check-update.
import { config } from '../host/config.js';
import { isHostRuntime, openUrl } from '../host/runtime.js';
import { byId, h } from './dom.js';
import { onModalOpen } from './modals.js';
import { initUpdate } from './update.js';

// A web address fit for a link: http or https only.
export function siteHref(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  if (!text) return null;
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(text) ? text : `https://${text}`);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// A contact address fit for a mailto link: one plain address.
export function mailHref(value) {
  const text = typeof value === 'string' ? value.trim() : '';
  return /^[\p{L}\p{N}._%+-]+@[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)+$/u.test(text) ? `mailto:${text}` : null;
}

const shownSite = (href) => href.replace(/^https?:\/\//, '').replace(/\/$/, '');

function link(href, text) {
  const a = h('a', { href, rel: 'noopener noreferrer', target: '_blank' }, text);
  a.addEventListener('click', (e) => {
    if (!isHostRuntime()) return;
    // Inside the host the page never navigates away: the desktop opens the address.
    e.preventDefault();
    openUrl(href).catch((err) => console.warn('Link not opened:', err));
  });
  return a;
}

export function platformName(nav = globalThis.navigator) {
  const p = nav?.userAgentData?.platform || nav?.platform || '';
  return p.trim() || 'Unknown';
}

function fillContacts() {
  const cfg = config();
  const site = siteHref(cfg.site);
  const mail = mailHref(cfg.mail);
  const siteCell = byId('about-site');
  const mailCell = byId('about-mail');
  siteCell.replaceChildren(site ? link(site, shownSite(site)) : '—');
  mailCell.replaceChildren(mail ? link(mail, mail.slice('mailto:'.length)) : '—');

  const parts = ['Kestrune Desktop'];
  if (site) parts.push(' · ', link(site, shownSite(site)));
  if (mail) parts.push(' · ', link(mail, mail.slice('mailto:'.length)));
  byId('about-footer').replaceChildren(...parts);
}

export function initAbout() {
  fillContacts();
  onModalOpen('modal-about', () => { byId('about-platform').textContent = platformName(); });
  initUpdate();
}
