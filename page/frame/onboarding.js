// The first-start introduction. It shows at every start until its button has been
// pressed once; nothing else (not Escape, not the veil) closes it.
import { byId, h } from './dom.js';

const ONBOARDING_KEY = 'qvl-onboarding-done';
const EMBLEM = '🧭';

function onboardingDone() {
  try {
    return localStorage.getItem(ONBOARDING_KEY) !== null;
  } catch {
    return false;
  }
}

function line(emoji, ...content) {
  return h('div', { className: 'intro-line' }, h('span', { className: 'intro-emoji' }, emoji), h('span', {}, ...content));
}

export function showOnboarding() {
  if (onboardingDone() || byId('onboarding')) return;
  const start = h('button', { className: 'btn-primary intro-start', id: 'onboarding-start' }, 'Начать работу');
  const box = h('div', { className: 'intro-box' },
    h('div', { className: 'intro-emblem' }, EMBLEM),
    h('div', { className: 'intro-title' }, 'Kestrune Desktop'),
    h('div', { className: 'intro-subtitle' }, 'Навигация для off-road рейдов и экспедиций'),
    h('div', { className: 'intro-lines' },
      line('📍', h('b', {}, 'W'), ' — добавить точку на карту'),
      line('〜', h('b', {}, 'T'), ' — нарисовать трек'),
      line('⚑', h('b', {}, 'R'), ' — создать маршрут по точкам'),
      line('📥', 'Перетащите GPX-файл на карту для импорта'),
      line('🗺', 'Переключайте карты кнопкой в тулбаре'),
      line('❓', 'Нажмите', h('span', { className: 'key-cap' }, '?'), 'для списка горячих клавиш')),
    start);
  const veil = h('div', { className: 'veil veil-intro', id: 'onboarding' }, box);
  start.addEventListener('click', () => {
    try {
      localStorage.setItem(ONBOARDING_KEY, '1');
    } catch (e) {
      console.warn('Introduction state not stored:', e);
    }
    veil.remove();
  });
  document.body.appendChild(veil);
}
