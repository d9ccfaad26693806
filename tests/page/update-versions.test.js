import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizeVersion, compareVersions, pickReleaseAsset, formatPublishedDate, getErrorMessage,
} from '../../page/frame/update-versions.js';

test('compareVersions: order of release tags', () => {
  const cases = [
    ['v0.9.0', '0.8.2', 1], ['0.8.2-rc1', '0.8.2', 0], ['v1.2', '1.2.0', 0], ['1.2.0-beta', '1.2.0', 0],
    ['0.8.10', '0.8.9', 1], ['0.8.2', '0.9', -1], ['V2', '1.99.99', 1], [' v0.8.2 build7', '0.8.2', 0],
    ['0.x.1', '0.0.1', 0], ['', '0', 0], [null, '0.0', 0], ['1.0.0.1', '1', 1], ['1.2a', '1.0', 0],
  ];
  for (const [a, b, want] of cases) {
    assert.equal(compareVersions(a, b), want, `${a} vs ${b}`);
    assert.equal(compareVersions(b, a), -want || 0, `${b} vs ${a}`);
  }
  assert.equal(normalizeVersion('  v0.9.0 (beta)'), '0.9.0');
  assert.equal(normalizeVersion(undefined), '');
  assert.equal(normalizeVersion(12), '12');
});

test('pickReleaseAsset: preferred endings per system, then the first downloadable', () => {
  const linux = 'Mozilla/5.0 (X11; Linux x86_64)';
  const win = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';
  const assets = [
    { name: 'notes.txt' }, { name: 'k.rpm', browser_download_url: 'u/rpm' }, { name: 'k_amd64.DEB' },
    { name: 'k.msi' }, { name: 'k-setup.EXE' }, { name: 'K.AppImage' },
  ];
  assert.equal(pickReleaseAsset(assets, linux).name, 'K.AppImage');
  assert.equal(pickReleaseAsset(assets.slice(0, 5), linux).name, 'k_amd64.DEB');
  assert.equal(pickReleaseAsset(assets, win).name, 'k-setup.EXE');
  assert.equal(pickReleaseAsset(assets.slice(0, 4), win).name, 'k.msi');
  assert.equal(pickReleaseAsset([{ name: 'a.zip' }, { name: 'b.tar', browser_download_url: 'u/b' }], linux).name, 'b.tar');
  assert.equal(pickReleaseAsset([{ name: 'a.zip' }], linux), null);
  assert.equal(pickReleaseAsset(undefined, linux), null);
});

test('formatPublishedDate and getErrorMessage', () => {
  assert.equal(formatPublishedDate('2025-03-05T10:00:00Z'), '05.03.2025');
  for (const v of ['', null, undefined, 'вчера']) assert.equal(formatPublishedDate(v), null, String(v));
  assert.equal(getErrorMessage('Нет связи'), 'Нет связи');
  assert.equal(getErrorMessage(new Error('Пакет обновления не скачан: сервер ответил 404 (не найдено)'), 'x'), 'Пакет обновления не скачан: сервер ответил 404 (не найдено)');
  assert.equal(getErrorMessage('   ', 'Ошибка проверки обновлений'), 'Ошибка проверки обновлений');
  assert.equal(getErrorMessage({ message: '' }), 'Ошибка обновления');
  assert.equal(getErrorMessage(null), 'Ошибка обновления');
});
